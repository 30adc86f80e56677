/*
 * Carries out a whole Get or Send over a link, from opening the port to closing it and telling the
 * user what failed. Get identifies the decoder, reads its memory into buffers of its own and
 * copies them into the model only after the read has succeeded. Send is run by a Sender, which
 * identifies, reads the present settings, optionally keeps a backup, then writes the management
 * code, the settings and the users in that order. While writing it records in target_ what the
 * decoder should now hold, and the optional verification reads the decoder back against that. Each
 * step returns a LinkResult, and the first that is not LinkOk stops the later steps.
 */
#include "comm/GetSend.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "editing/GridRules.h"

namespace qel {

namespace {

constexpr int SettingWaitMs = 1000;
constexpr int ClearUsersWaitSeries3Ms = 3000;
constexpr int ClearUsersWaitSeries2Ms = 15000;
constexpr int UserWaitSeries3Ms = 1000;
constexpr int UserWaitSeries12Ms = 1200;
constexpr int FurtherByteWaitMs = 200;
constexpr int ConflictClearWaitMs = 1000;
// A decoder that keeps naming conflicting slots for the same code would hold the window
// forever; after this many the user write counts as failed.
constexpr int MaxConflictsPerSlot = 8;
// Bytes and time a series-3 user write may take to be confirmed after its first reply byte:
// a decoder sends 'F' and at most a few stray bytes in a few milliseconds.
constexpr int MaxUserReplyBytes = 256;
constexpr std::uint32_t MaxUserReplyMs = 3000;

void showFailure(Prompter &prompter, Exchange exchange, LinkResult result, const Link &link)
{
    if (auto m = FailureMessage(exchange, result, link.PortName()))
        prompter.Ask(m->Title, m->Text, "OK", 3, 1);
}

bool isSeries3(const DecoderModel &m) { return m.Settings.DecoderSeries == 2; }
bool isSeries1(const DecoderModel &m) { return m.Settings.DecoderSeries == 0; }

} // namespace

// The lower bounds differ: a time of 0 becomes 1 here and for the two-codes time, but stays 0 for
// the DOTL time.
int ClampELCTime(int s) { return std::clamp(s, 1, 255); }
int ClampDOTLTime(int s) { return std::clamp(s, 0, 9999); }
int ClampTwoCodesTime(int s) { return std::clamp(s, 1, 255); }

// ---- Get ---------------------------------------------------------------------------------

void ApplyGet(GetModel &model, const DecoderMemory &memory, const CodeImage &image,
              bool settings, bool users)
{
    const bool twoDoor = IsTwoDoor(model.Settings);
    if (settings) {
        const int doors = twoDoor ? 2 : 1;
        for (int d = 0; d < doors; ++d) {
            // Works on a copy, so the record as read stays unchanged while the model receives
            // times inside their ranges.
            DoorSettings door = memory.Record.OP[d];
            door.ELCTime = ClampELCTime(door.ELCTime);
            door.DOTLTime = ClampDOTLTime(door.DOTLTime);
            door.TwoCodesTime = ClampTwoCodesTime(door.TwoCodesTime);
            model.Settings.OP[d] = door;
        }
        if (isSeries3(model)) {
            model.Settings.DefaultCodeMode = memory.Record.DefaultCodeMode;
            model.Settings.MomentaryCodesCancelToggle = memory.Record.MomentaryCodesCancelToggle;
            model.Settings.DTAInputtoDoorControl = memory.Record.DTAInputtoDoorControl;
            model.Settings.Series2Compatibility = memory.Record.Series2Compatibility;
        }
    }
    // The management code is taken on every Get, so the next exchange logs in with it.
    const std::string code = DecodeCode(memory.ManagementCode);
    // A code that does not pass IsValidCode is replaced by the empty one, and the bytes are
    // encoded from that result, so text and bytes in the model agree.
    model.Settings.ManagementCode = IsValidCode(code) ? code : std::string();
    model.ManagementCodeBytes = EncodeCode(model.Settings.ManagementCode);
    model.LoginCodeBytes.reset();
    if (settings) {
        // Called after the door settings and the management code are in place, so whatever it
        // triggers sees the new values.
        model.SettingsDecoded();
        if (isSeries3(model))
            model.TypeSeriesChanged();
    }
    if (users) {
        // The limit keeps both the slot index and the offset into the image within MaxUsers
        // records.
        const int count = std::min(model.Users.ActiveUserCount, MaxUsers);
        model.NamesCleared = 0;
        for (int i = 0; i < count; ++i) {
            UserSlot &slot = model.Users[i];
            // The old code must be saved before the record is decoded over it, as the comparison
            // below decides whether the name still belongs to the slot.
            const std::string before = slot.code;
            DecodeUserRecord(image.data() + i * UserRecordSize, twoDoor, slot);
            // A name belongs to the code it was given with.
            if (slot.code != before && !slot.name.empty()) {
                slot.name.clear();
                ++model.NamesCleared;
            }
        }
    }
}

LinkResult GetFromDecoder(Link &link, Progress &progress, Prompter &prompter, GetModel &model,
                          bool settings, bool users,
                          const std::function<bool(const DecoderModel &)> &beforeRead)
{
    // The maximum starts at the largest case and is cut once the decoder is known. With users it
    // ends at 4050 for a two-door series-3 decoder, 3050 for a one-door one and 2050 for the
    // earlier series.
    progress.SetMaximum(50 + (users ? 4000 : 0));
    progress.SetPosition(0);

    LinkResult result = LinkOk;
    DecoderMemory memory;
    // Erased memory: slots the decoder does not send read as empty.
    auto image = std::make_unique<CodeImage>();
    image->fill(0xFF);

    if (!link.Open()) {
        result = LinkPortNotOpened;
    } else {
        result = IdentifyDecoder(link, progress, model);
    }
    // The caller can look at the identified decoder here and stop the Get before its memory is
    // read. Returning false counts as a cancel.
    if (result == LinkOk && beforeRead && !beforeRead(model))
        result = LinkCancelled;
    if (result == LinkOk) {
        if (users) {
            if (!isSeries3(model))
                progress.AddToMaximum(-2000);
            else if (!IsTwoDoor(model.Settings))
                progress.AddToMaximum(-1000);
        }
        // The read fills memory and image, not the model. If it breaks off half way, the user
        // table and door settings are not left partly replaced.
        result = ReadDecoderMemory(link, progress, model.LoginCode(),
                                   model.Settings.DecoderType, model.Settings.DecoderSeries,
                                   memory, users ? image.get() : nullptr);
    }
    if (result == LinkOk)
        ApplyGet(model, memory, *image, settings, users);
    else
        showFailure(prompter, Exchange::Get, result, link);

    progress.SetPosition(0);
    // Reached on failure as well, so a port that was opened is closed on every path through this
    // function.
    if (link.IsOpen())
        link.Close();
    return result;
}

// ---- Send --------------------------------------------------------------------------------

namespace {

class Sender {
public:
    Sender(Link &link, Progress &progress, Prompter &prompter, DecoderModel &model,
           const SendSafety &safety, SendReport &report, SendOptions *options)
        : link_(link), progress_(progress), prompter_(prompter), m_(model), safety_(safety),
          report_(report), options_(options)
    {
        // The frame buffer keeps its bytes from one command to the next for the whole Send.
        buf_.fill(0);
        for (int i = 0; i < 7; ++i)
            buf_[static_cast<std::size_t>(i)] = 0xFF;
        buf_[6] = CmdLogin;
    }

    LinkResult Run(bool settings, bool users);

private:
    bool twoDoor() const { return IsTwoDoor(m_.Settings); }
    bool revisionIs(std::initializer_list<const char *> captions) const
    {
        for (const char *c : captions)
            if (m_.Revision == c)
                return true;
        return false;
    }
    // Moves the bar one place and pumps the link. The loops call it for skipped items too, so the
    // bar advances by the same amount whether or not a value had to be sent.
    void step()
    {
        progress_.Add(1);
        link_.Pump();
    }
    // Checked before each frame that changes the decoder, so the frame in flight completes.
    bool stopRequested() const { return safety_.StopRequested && safety_.StopRequested(); }
    // Answer 1 is the first button, Retry.
    bool askProgramMode()
    {
        return prompter_.Ask(ErrorSendingSettingsTitle, ProgramModeQuestionText, "Retry\r\nCancel",
                             2, 1) == 1;
    }
    // Flush, send, one reply byte; -1 when none came.
    int writeSetting(std::uint8_t *from, std::size_t n)
    {
        FlushInput(link_);
        SendFrame(link_, from, n);
        std::uint8_t reply;
        return ReadByte(link_, reply) ? reply : -1;
    }

    LinkResult updateManagementCode();
    LinkResult optionLoop();
    LinkResult doorLoop(int door);
    LinkResult usersSeries3();
    LinkResult usersSeries12();
    LinkResult awaitUserDone();
    LinkResult readBeforeWriting();
    LinkResult verify();
    void expectUser(int slot);

    Link &link_;
    Progress &progress_;
    Prompter &prompter_;
    DecoderModel &m_;
    const SendSafety &safety_;
    SendReport &report_;
    // What the decoder should hold after the Send, collected step by step. Settings are entered
    // when they are considered, users only once the decoder has confirmed them.
    SendTarget target_;
    std::unique_ptr<CodeImage> before_; // the whole memory, when a backup is taken
    SendOptions *options_;
    FrameBuffer buf_{};
    // The decoder's settings as they were before the first write; the loops compare with these to
    // skip values that are already right.
    DecoderMemory read_;
    // Set once the decoder has confirmed a setting. From then on a refusal is no longer answered
    // with the program mode question.
    bool accepted_ = false;
    // Makes the next door setting go out even if the decoder already holds its value; doorLoop
    // clears it after one write.
    bool forced_ = false;
    // The code the decoder holds: the login code until the update has set the new one.
    CodeBytes auth_{};
    // The set-code frame went out, replacing codeBefore_.
    bool codeSent_ = false;
    CodeBytes codeBefore_{};
};

LinkResult Sender::Run(bool settings, bool users)
{
    LinkResult result = LinkOk;
    progress_.SetPosition(0);
    // Each group of ten covers one loop over ten locations: door 1, door 2 and the series-3
    // options. The 800 for users is a placeholder, corrected once the decoder has been identified.
    int maximum = 51;
    if (settings) {
        maximum += 10;
        if (twoDoor())
            maximum += 10;
        if (isSeries3(m_))
            maximum += 10;
    }
    if (users)
        maximum += 800;
    progress_.SetMaximum(maximum);

    if (!link_.Open())
        result = LinkPortNotOpened;
    else
        result = IdentifyDecoder(link_, progress_, m_);

    // A series-1 decoder gets no settings. If users were asked for as well, the user may go on
    // with those alone; otherwise the Send ends with its own result code.
    if (result == LinkOk && isSeries1(m_) && settings) {
        if (!users) {
            result = LinkSeries1Settings;
        } else if (prompter_.Ask(ErrorSendingSettingsTitle, Series1QuestionText, "Yes\r\nNo", 2,
                                 1) == 1) {
            settings = false;
        } else {
            result = LinkCancelled;
        }
    }
    // Asked before the backup read, so a Send declined here has only identified the decoder.
    if (result == LinkOk && options_ && options_->BeforeWrite && !options_->BeforeWrite(m_))
        result = LinkCancelled;
    if (result == LinkOk) {
        // Replaces the placeholder by the real count: with 120 active users the maximum drops by
        // 680.
        if (users)
            progress_.AddToMaximum(m_.Users.ActiveUserCount - 800);
        result = readBeforeWriting();
    }
    // The last point at which a stop leaves the decoder unwritten; later stops are checked before
    // the individual writes.
    if (result == LinkOk && stopRequested()) {
        report_.Failure = SendReport::Stop::Interrupted;
        result = LinkCancelled;
    }
    auth_ = m_.LoginCode();
    if (result == LinkOk) {
        step();
        if (!isSeries1(m_)) {
            result = updateManagementCode();
            // Taken after the update, because KeepCodeWhenEmpty may have put the decoder's own
            // code into ManagementCodeBytes. Later frames and the verification log in with this
            // value.
            auth_ = m_.ManagementCodeBytes;
            target_.CheckManagementCode = true;
            target_.ManagementCode = m_.ManagementCodeBytes;
        }
    }
    if (result == LinkOk && settings) {
        link_.SetReadTotalConstant(SettingWaitMs);
        // Applies to two-door series-3 decoders whose revision is empty, 'a' or 'b'. Their first
        // door setting is sent even when nothing differs.
        forced_ = twoDoor() && isSeries3(m_) && revisionIs({"", "'a'", "'b'"});
        if (isSeries3(m_))
            result = optionLoop();
        if (!isSeries1(m_)) {
            for (int door = 1; door <= (twoDoor() ? 2 : 1) && result == LinkOk; ++door)
                result = doorLoop(door);
        }
    }
    if (result == LinkOk && users) {
        // Starts with every slot empty, so slots that are skipped for lack of a code are expected
        // to read back as erased.
        target_.Users.fill(0xFF);
        target_.UserCount = std::min(m_.Users.ActiveUserCount, MaxUsers);
        target_.TwoDoor = twoDoor();
        result = isSeries3(m_) ? usersSeries3() : usersSeries12();
    }
    // The steps return LinkCancelled both for a requested stop and for a Cancel in the program
    // mode question. Asking again here marks the first kind as interrupted.
    if (result == LinkCancelled && report_.Failure == SendReport::Stop::None && stopRequested())
        report_.Failure = SendReport::Stop::Interrupted;
    // Must come before the port is closed, since it identifies and reads the decoder over the same
    // link.
    if (result == LinkOk && safety_.Verify && report_.Failure == SendReport::Stop::None)
        result = verify();

    if (link_.IsOpen())
        link_.Close();
    progress_.SetPosition(0);
    // Covers every failure that has no cause of its own yet, a Cancel by the user included.
    if (result != LinkOk && report_.Failure == SendReport::Stop::None)
        report_.Failure = SendReport::Stop::LinkFailed;
    showFailure(prompter_, Exchange::Send, result, link_);
    // At most one of these messages is shown. Blanked users are mentioned only when the Send
    // succeeded and no backup or verification problem takes precedence.
    if (report_.Failure == SendReport::Stop::BackupNotSaved)
        prompter_.Ask(BackupErrorTitle, BackupNotSavedText(report_.BackupName, report_.BackupProblem), "OK", 3, 1);
    else if (report_.Failure == SendReport::Stop::VerifyFailed && report_.Verify.CodeNotChanged)
        prompter_.Ask(CodeNotChangedTitle, CodeNotChangedText(report_.Verify), "OK", 3, 1);
    else if (report_.Failure == SendReport::Stop::VerifyFailed)
        prompter_.Ask(VerifyErrorTitle, VerifyFailedText(report_.Verify), "OK", 3, 1);
    else if (result == LinkOk && !report_.UsersBlanked.empty())
        prompter_.Ask(CodeErrorTitle, UsersBlankedText(report_.UsersBlanked), "OK", 3, 1);
    return result;
}

// The Send's read of the decoder's settings. With a backup wanted it goes on through the
// user blocks (on series 1 too, which otherwise reads nothing here), and the backup is kept
// before the first frame that changes anything.
LinkResult Sender::readBeforeWriting()
{
    // Without a backup only the settings block is needed, for comparison with the new values.
    // Series 1 takes neither settings nor a management code here, so its read is skipped and the
    // bar shortened by 49.
    if (!safety_.Backup) {
        if (isSeries1(m_)) {
            progress_.AddToMaximum(-49);
            return LinkOk;
        }
        return ReadDecoderMemory(link_, progress_, m_.LoginCode(), m_.Settings.DecoderType,
                                 m_.Settings.DecoderSeries, read_, nullptr);
    }
    before_ = std::make_unique<CodeImage>();
    // Slots the decoder does not send then count as erased in the backup.
    before_->fill(0xFF);
    progress_.AddToMaximum(CodeBlockCount(m_.Settings.DecoderType, m_.Settings.DecoderSeries) *
                           CodeBlockSize);
    const LinkResult r = ReadDecoderMemory(link_, progress_, m_.LoginCode(),
                                           m_.Settings.DecoderType, m_.Settings.DecoderSeries,
                                           read_, before_.get());
    if (r != LinkOk)
        return r;
    const std::string bytes = BackupSettingsFile(m_.Settings.DecoderType,
                                                 m_.Settings.DecoderSeries, read_, *before_);
    // A backup that could not be saved ends the Send here, before anything has been changed. The
    // cause is kept in the report, from which Run makes its message.
    if (!safety_.Backup->Save(bytes, m_.Settings.DecoderType, m_.Settings.DecoderSeries,
                              report_.BackupName)) {
        report_.Failure = SendReport::Stop::BackupNotSaved;
        report_.BackupProblem = safety_.Backup->Problem();
        return LinkCancelled;
    }
    report_.BackupTaken = true;
    return LinkOk;
}

// Called only after the decoder has confirmed the slot, so target_ describes what was written and
// not what was merely planned.
void Sender::expectUser(int slot)
{
    const UserRecord rec = EncodeUserRecord(m_.Users[slot], twoDoor());
    std::copy(rec.begin(), rec.end(), target_.Users.begin() + slot * UserRecordSize);
}

// Reads the decoder back, logged in afresh with the code it now holds, and compares.
LinkResult Sender::verify()
{
    // A separate model takes what identification finds, so the caller's model is not changed by
    // the check. It logs in with auth_, the code the decoder should hold by now.
    DecoderModel scratch;
    scratch.Settings = m_.Settings;
    scratch.Revision = m_.Revision;
    scratch.Users = m_.Users;
    scratch.ManagementCodeBytes = auth_;
    const int blocks = CodeBlockCount(m_.Settings.DecoderType, m_.Settings.DecoderSeries);
    progress_.SetPosition(0);
    progress_.SetMaximum(3 + SettingsBlockSize + blocks * CodeBlockSize);
    LinkResult r = IdentifyDecoder(link_, progress_, scratch);
    // A decoder that ignored the new code still takes the old one: say so, and check the
    // rest with the code it holds, rather than call the new code wrong.
    bool codeNotChanged = false;
    // A second login is tried only if a set-code frame went out and the old code differs from the
    // new one. Otherwise it would repeat the login that was just refused.
    if (r == LinkRefused && codeSent_ && codeBefore_ != auth_) {
        scratch.ManagementCodeBytes = codeBefore_;
        if (IdentifyDecoder(link_, progress_, scratch) == LinkOk) {
            r = LinkOk;
            codeNotChanged = true;
            auth_ = codeBefore_;
            // The old code is already known to be in force, so comparing it would only report the
            // same thing twice; CodeNotChanged carries that result.
            target_.CheckManagementCode = false;
        }
    }
    DecoderMemory after;
    auto image = std::make_unique<CodeImage>();
    image->fill(0xFF);
    if (r == LinkOk)
        r = ReadDecoderMemory(link_, progress_, auth_, m_.Settings.DecoderType,
                              m_.Settings.DecoderSeries, after, image.get());
    // A read that fails leaves Verified false: nothing was compared, which is different from a
    // comparison that found differences.
    if (r != LinkOk)
        return r;
    report_.Verified = true;
    report_.Verify = CompareWithTarget(target_, after, *image);
    report_.Verify.CodeNotChanged = codeNotChanged;
    // Differences are reported through Failure while the link result stays LinkOk, because the
    // communication itself worked. Run chooses the message from Failure.
    if (!report_.Verify.Ok())
        report_.Failure = SendReport::Stop::VerifyFailed;
    return LinkOk;
}

LinkResult Sender::updateManagementCode()
{
    if (options_ && options_->KeepCodeWhenEmpty && m_.ManagementCodeBytes == EncodeCode(""))
        m_.ManagementCodeBytes = read_.ManagementCode; // later frames carry the kept code
    // Nothing is sent when the decoder already holds this code, and codeSent_ stays false, so
    // verify() will not try an old code.
    if (read_.ManagementCode == m_.ManagementCodeBytes)
        return LinkOk;
    if (stopRequested())
        return LinkCancelled;
    // These marks are set before the frame leaves. Even if no reply comes back, the report then
    // says that the decoder may have been changed.
    report_.Wrote = true;
    codeSent_ = true;
    codeBefore_ = read_.ManagementCode;
    if (options_)
        options_->CodeChanged = true;
    FlushInput(link_);
    // The frame logs in with the old code in bytes 0 to 4 and carries the new one in bytes 7 to
    // 11.
    for (std::size_t i = 0; i < 5; ++i) {
        buf_[i] = read_.ManagementCode[i];
        buf_[7 + i] = m_.ManagementCodeBytes[i];
    }
    buf_[5] = 0xFF;
    buf_[6] = CmdSetManagementCode;
    // The series-3 short frame starts at byte 4, where the mark replaces the last byte of the old
    // code. The old code therefore is not part of what is sent.
    if (isSeries3(m_)) {
        buf_[4] = ShortFrameMark;
        SendFrame(link_, buf_.data() + 4, 8);
    } else {
        SendFrame(link_, buf_.data(), 12);
    }
    std::uint8_t reply; // carries no meaning the program relies on
    ReadByte(link_, reply);
    // Counted with or without a reply. Whether the code was really taken shows only in verify().
    ++report_.SettingsWritten;
    return LinkOk;
}

LinkResult Sender::optionLoop()
{
    const DecoderSettings &s = m_.Settings;
    const DecoderSettings &r = read_.Record;
    // The raw byte from the settings block, because the new mode is compared in its encoded form
    // from DefaultCodeModeValue.
    const int storedCodeMode = read_.Block[mem::DefaultCodeMode];
    // Counts down so that the compatibility setting, 99, is dealt with before the others.
    for (int location = 99; location >= 90; --location) {
        step();
        int value = 0, current = 0;
        switch (location) {
        case 99:
            value = s.Series2Compatibility;
            current = r.Series2Compatibility;
            break;
        case 98:
            current = r.DTAInputtoDoorControl;
            // On a one-door decoder the wanted value is the one it holds, so this location is
            // never sent but is still verified.
            value = twoDoor() ? s.DTAInputtoDoorControl : current;
            break;
        case 91:
            value = s.MomentaryCodesCancelToggle;
            current = r.MomentaryCodesCancelToggle;
            break;
        case 90:
            value = DefaultCodeModeValue(s.DefaultCodeMode, twoDoor());
            current = storedCodeMode;
            break;
        default:
            // Continues the for loop, not the switch, and leaves these locations out of target_.
            continue; // 92 to 97 are written with what the decoder holds: nothing to send
        }
        if (location != 99 && s.Series2Compatibility != 0)
            continue; // with compatibility on, only the compatibility setting is sent
        // Recorded before the comparison, so that a setting left unsent because it already matches
        // is verified too.
        target_.Settings.push_back({location, 0, value});
        if (value == current)
            continue;
        for (;;) {
            if (stopRequested())
                return LinkCancelled;
            report_.Wrote = true;
            buf_[0] = ShortFrameMark;
            buf_[1] = 0xFF;
            // The decimal location is written as the same two hex digits: 98 becomes 0x98.
            buf_[2] = static_cast<std::uint8_t>(0x90 + (location - 90));
            buf_[3] = 0x01;
            buf_[4] = static_cast<std::uint8_t>(value);
            // Byte 8 is overwritten at once by SendFrame, which puts the checksum of this
            // eight-byte frame there.
            for (std::size_t i = 5; i <= 8; ++i)
                buf_[i] = 0xFF;
            if (writeSetting(buf_.data(), 8) == ReplyDone) {
                accepted_ = true;
                ++report_.SettingsWritten;
                break;
            }
            // Until a first setting has been accepted, decoders of these revisions get the program
            // mode question after any reply but 'F', a missing one included. Retry builds and
            // sends the same frame again.
            if (!accepted_ && revisionIs({"'a'", ""})) {
                if (askProgramMode())
                    continue;
                return LinkCancelled;
            }
            return LinkSettingWriteFailed;
        }
    }
    return LinkOk;
}

LinkResult Sender::doorLoop(int door)
{
    const DoorSettings &w = m_.Settings.OP[static_cast<std::size_t>(door - 1)];
    const DoorSettings &r = read_.Record.OP[static_cast<std::size_t>(door - 1)];
    // Both arrays follow the location order, so index k stands for location 80 + k in each. A
    // change to one order must be made to the other.
    const int values[10] = {w.AutoRelock, w.Egress,   w.ELCType,    w.ELCTime,      w.DoorInput,
                            w.DOTLTime,   w.DoorForced, w.MinLockout, w.TwoCodesMode, w.TwoCodesTime};
    const int current[10] = {r.AutoRelock, r.Egress,   r.ELCType,    r.ELCTime,      r.DoorInput,
                             r.DOTLTime,   r.DoorForced, r.MinLockout, r.TwoCodesMode, r.TwoCodesTime};
    const bool series3 = isSeries3(m_);
    for (int k = 0; k < 10; ++k) {
        const int location = 80 + k;
        // Byte 5 is not set here: it still holds the 0xFF from the constructor, the set-code frame
        // or the option loop. Code that changes it earlier would break these frames.
        buf_[6] = static_cast<std::uint8_t>(0x80 + k);
        buf_[7] = static_cast<std::uint8_t>(door);
        step();
        target_.Settings.push_back({location, door, values[k]});
        if (!forced_ && values[k] == current[k])
            continue;
        if (stopRequested())
            return LinkCancelled;
        report_.Wrote = true;
        for (std::size_t i = 0; i < 4; ++i)
            buf_[i] = auth_[i];
        // A series-3 frame is sent from this byte on, so it holds the mark. Earlier series send
        // the whole buffer and need the fifth byte of the login code here.
        buf_[4] = series3 ? ShortFrameMark : auth_[4];
        // The DOTL time can reach 9999 and needs two bytes, high byte first: 9999 is 0x270F and
        // goes out as 0x27, 0x0F.
        if (location == 85) {
            buf_[8] = static_cast<std::uint8_t>(values[k] >> 8);
            buf_[9] = static_cast<std::uint8_t>(values[k]);
        } else {
            buf_[8] = static_cast<std::uint8_t>(values[k]);
            buf_[9] = 0;
        }
        LinkResult result = LinkOk;
        for (;;) {
            const int reply = series3 ? writeSetting(buf_.data() + 4, 8)
                                      : writeSetting(buf_.data(), 12);
            // Narrower than the test in optionLoop: only a 'B' leads to the question, while a
            // missing reply fails the write at once.
            if (reply == ReplyRefused && !accepted_ && series3 && revisionIs({"", "'a'"})) {
                if (askProgramMode())
                    continue;
                return LinkCancelled;
            }
            // Early two-door series-3 decoders refuse location 88 once settings were taken.
            const bool quirk88 = accepted_ && location == 88 && reply == ReplyRefused &&
                                 twoDoor() && series3 && revisionIs({"", "'a'", "'b'"});
            if (reply == ReplyDone || quirk88) {
                accepted_ = true;
                ++report_.SettingsWritten;
            } else
                result = LinkSettingWriteFailed;
            break;
        }
        // Only the first door setting of the Send is forced; later ones are sent only if they
        // differ.
        forced_ = false;
        // Read after a failed write as well, before the result is returned. The second read is
        // made only if the first byte came.
        if (location == 81 || location == 84) {
            // These two locations are followed by two bytes of their own; drop them.
            std::uint8_t extra;
            if (ReadByte(link_, extra))
                ReadByte(link_, extra);
        }
        if (result != LinkOk)
            return result;
    }
    return LinkOk;
}

// Waits for the 'F' that confirms a series-3 user write. The first byte may take as long as the
// caller's time-out allows, the following ones 200 ms each. The byte and time limits end the wait
// on a line that keeps sending something else.
LinkResult Sender::awaitUserDone()
{
    std::uint8_t reply = 0;
    const bool got = ReadByte(link_, reply);
    link_.SetReadTotalConstant(FurtherByteWaitMs);
    if (!got)
        return LinkUserWriteFailed;
    // Bytes other than 'F' may come first, but a line that never stops sending them is no
    // decoder confirming a write.
    const std::uint32_t start = link_.TickCount();
    for (int extra = 0; reply != ReplyDone; ++extra) {
        if (extra >= MaxUserReplyBytes || link_.TickCount() - start >= MaxUserReplyMs)
            return LinkUserWriteFailed;
        if (!ReadByte(link_, reply))
            return LinkUserWriteFailed;
    }
    return LinkOk;
}

LinkResult Sender::usersSeries3()
{
    if (stopRequested())
        return LinkCancelled;
    report_.Wrote = true;
    report_.UsersCleared = true;
    // An 'F' left over from an earlier command would otherwise be taken as proof that the codes
    // have been erased.
    FlushInput(link_);
    buf_[0] = ShortFrameMark;
    buf_[1] = 0xFF;
    buf_[2] = CmdClearUsers;
    SendFrame(link_, buf_.data(), 8);
    link_.SetReadTotalConstant(ClearUsersWaitSeries3Ms);
    std::uint8_t reply = 0;
    progress_.BeginWait();
    const bool erased = ReadByte(link_, reply);
    progress_.EndWait();
    // Only 'F' counts. Without it the Send stops before any user is written, though UsersCleared
    // is already set because the command was sent.
    if (!erased || reply != ReplyDone)
        return LinkUnexpected;
    link_.SetReadTotalConstant(UserWaitSeries3Ms);
    FlushInput(link_);

    const int count = std::min(m_.Users.ActiveUserCount, MaxUsers);
    const bool two = twoDoor();
    // Counted beforehand, so that a Send that breaks off can still report how many users were due.
    for (int i = 0; i < count; ++i)
        if (!m_.Users[i].code.empty())
            ++report_.UsersToWrite;
    for (int i = 0; i < count;) {
        step();
        if (m_.Users[i].code.empty()) {
            ++i;
            continue;
        }
        if (stopRequested())
            return LinkCancelled;
        const UserRecord first = EncodeUserRecord(m_.Users[i], two);
        std::copy(first.begin(), first.end(), buf_.begin() + 3);
        // The slot number goes out high byte first: slot 300 is sent as 0x01, 0x2C.
        buf_[1] = static_cast<std::uint8_t>(i >> 8);
        buf_[2] = static_cast<std::uint8_t>(i);
        std::size_t n = 8;
        int next = i + 1;
        // Two neighbouring slots that both have codes share a frame. With codes in slots 0, 1 and
        // 2 and none in 3, slots 0 and 1 go as a pair and slot 2 alone.
        if (i + 1 < count && !m_.Users[i + 1].code.empty()) {
            const UserRecord second = EncodeUserRecord(m_.Users[i + 1], two);
            std::copy(second.begin(), second.end(), buf_.begin() + 8);
            // The outer loop steps once per frame, so the second user of a pair needs its own step
            // for the bar to count both.
            step();
            buf_[0] = PairFrameMark;
            n = 13;
            next = i + 2;
        } else {
            buf_[0] = ShortFrameMark;
        }
        FlushInput(link_);
        // Set before sending and reset after the confirmation, so any failure in between leaves
        // the slot in the report. For a pair it names the first of the two.
        report_.FailedUser = i;
        SendFrame(link_, buf_.data(), n);
        link_.SetReadTotalConstant(UserWaitSeries3Ms);
        if (LinkResult r = awaitUserDone(); r != LinkOk)
            return r;
        report_.FailedUser = -1;
        // One 'F' confirms the whole frame, so both slots of a pair are recorded together.
        for (int done = i; done < next; ++done) {
            expectUser(done);
            ++report_.UsersWritten;
        }
        i = next;
    }
    return LinkOk;
}

LinkResult Sender::usersSeries12()
{
    if (stopRequested())
        return LinkCancelled;
    report_.Wrote = true;
    // Series 1 gets no clear command. That is why the loops below write its empty slots too, which
    // removes codes still stored there.
    if (!isSeries1(m_)) {
        report_.UsersCleared = true;
        FlushInput(link_);
        for (std::size_t i = 0; i < 5; ++i)
            buf_[i] = auth_[i];
        buf_[5] = 0xFF;
        buf_[6] = CmdClearUsers;
        SendFrame(link_, buf_.data(), 12);
        link_.SetReadTotalConstant(ClearUsersWaitSeries2Ms);
        std::uint8_t reply = 0;
        progress_.BeginWait();
        const bool erased = ReadByte(link_, reply);
        progress_.EndWait();
        if (!erased || reply != ReplyDone)
            return LinkUnexpected;
        link_.SetReadTotalConstant(UserWaitSeries3Ms);
        FlushInput(link_);
    }

    const int count = std::min(m_.Users.ActiveUserCount, MaxUsers);
    const bool two = twoDoor();
    int conflicts = 0;
    for (int i = 0; i < count; ++i)
        if (isSeries1(m_) || !m_.Users[i].code.empty())
            ++report_.UsersToWrite;
    for (int i = 0; i < count;) {
        step();
        if (!isSeries1(m_) && m_.Users[i].code.empty()) {
            ++i;
            continue;
        }
        if (stopRequested())
            return LinkCancelled;
        // The login code is put back for every user, as each of these frames carries it before the
        // slot number and the record.
        for (std::size_t b = 0; b < 5; ++b)
            buf_[b] = auth_[b];
        buf_[5] = static_cast<std::uint8_t>(i >> 8);
        buf_[6] = static_cast<std::uint8_t>(i);
        const UserRecord rec = EncodeUserRecord(m_.Users[i], two);
        std::copy(rec.begin(), rec.end(), buf_.begin() + 7);
        FlushInput(link_);
        report_.FailedUser = i;
        SendFrame(link_, buf_.data(), 12);
        link_.SetReadTotalConstant(UserWaitSeries12Ms);
        std::uint8_t reply = 0;
        const bool got = ReadByte(link_, reply);
        link_.SetReadTotalConstant(FurtherByteWaitMs);
        if (!got)
            return LinkUserWriteFailed;
        if (reply == ReplyDone) {
            report_.FailedUser = -1;
            // The limit applies to conflicts for one slot, so a confirmed write starts the count
            // afresh.
            conflicts = 0;
            expectUser(i);
            ++report_.UsersWritten;
            ++i;
            continue;
        }
        if (reply != ReplyConflict)
            return LinkUserWriteFailed;

        // The code already sits in the slot the decoder names: empty that slot, then write
        // this one again.
        std::uint8_t other[2];
        if (link_.Read(other, 2) < 2) {
            // Without the other slot's number this code cannot be written: the Send fails
            // here, like any other user write the decoder does not confirm.
            return LinkUserWriteFailed;
        }
        // Eight conflicts for the same slot are worked through; the ninth fails the write.
        if (++conflicts > MaxConflictsPerSlot)
            return LinkUserWriteFailed;
        // Built in a buffer of its own with the same login code, the slot named by the decoder and
        // an erased record of five 0xFF bytes.
        FrameBuffer clear{};
        std::copy(buf_.begin(), buf_.begin() + 5, clear.begin());
        clear[5] = other[0];
        clear[6] = other[1];
        for (std::size_t b = 7; b < 12; ++b)
            clear[b] = 0xFF;
        FlushInput(link_);
        SendFrame(link_, clear.data(), 12);
        link_.SetReadTotalConstant(ConflictClearWaitMs);
        const bool gotClear = ReadByte(link_, reply);
        link_.SetReadTotalConstant(FurtherByteWaitMs);
        if (!gotClear || reply != ReplyDone)
            return LinkUserWriteFailed;
        // The decoder sends the high byte first: 0x01, 0x2C means slot 300.
        const int cleared = (other[0] << 8) | other[1];
        // A slot number beyond the table is not recorded, which keeps the fill inside target_. A
        // later slot emptied here is entered again when its own turn comes.
        if (cleared < MaxUsers)
            std::fill_n(target_.Users.begin() + cleared * UserRecordSize, UserRecordSize, 0xFF);
        // An earlier slot of this Send that holds the same code in the table has just lost
        // it in the decoder: the user is told once the Send is over.
        if (cleared < i && !m_.Users[i].code.empty() && m_.Users[cleared].code == m_.Users[i].code &&
            std::find_if(report_.UsersBlanked.begin(), report_.UsersBlanked.end(),
                         [&](const auto &b) { return b.first == cleared; }) == report_.UsersBlanked.end())
            report_.UsersBlanked.emplace_back(cleared, i);
        // The index has not moved, so the next pass steps again for the same user. Going back one
        // place keeps the bar in line with the slots.
        progress_.Add(-1);
    }
    return LinkOk;
}

} // namespace

// With the users cleared, 3 of 5 written and one setting sent, the text is "The decoder's users
// were cleared and 3 of 5 written again; 1 setting was written."
std::string SendDoneText(const SendReport &r)
{
    if (!r.Wrote)
        return "Nothing was written to the QEL.";
    std::string text;
    const std::string users = std::to_string(r.UsersWritten) + " of " + std::to_string(r.UsersToWrite);
    if (r.UsersCleared)
        text = "The decoder's users were cleared and " + users + " written again; ";
    else if (r.UsersWritten > 0)
        text = users + " users were written; ";
    // Always adds a sentence part, so text is not empty when its first character is changed below.
    text += r.SettingsWritten == 0   ? std::string("no setting was written.")
            : r.SettingsWritten == 1 ? std::string("1 setting was written.")
                                     : std::to_string(r.SettingsWritten) + " settings were written.";
    // Needed when no user part comes first: "no setting was written." then begins with a capital.
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

SendReport SendToDecoderSafely(Link &link, Progress &progress, Prompter &prompter,
                               DecoderModel &model, bool settings, bool users,
                               const SendSafety &safety, SendOptions *options)
{
    SendReport report;
    // The Sender fills this report through a reference and serves a single Send, since its frame
    // buffer, target and login code carry over from step to step.
    Sender sender(link, progress, prompter, model, safety, report, options);
    report.Result = sender.Run(settings, users);
    return report;
}

LinkResult SendToDecoder(Link &link, Progress &progress, Prompter &prompter, DecoderModel &model,
                         bool settings, bool users, SendOptions *options)
{
    // The temporary SendSafety lives until the end of this statement, which covers the whole Send
    // although the Sender holds only a reference to it.
    return SendToDecoderSafely(link, progress, prompter, model, settings, users, SendSafety{},
                               options)
        .Result;
}

} // namespace qel
