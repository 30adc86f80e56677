// Get and Send exchanges against a scripted decoder on a virtual clock.
#include <QtTest>

#include "FakeLink.h"
#include "comm/GetSend.h"
#include "comm/TransferTexts.h"
#include "model/TypeRule.h"

using namespace qel;
using qeltest::Bytes;
using qeltest::FakeDecoder;
using qeltest::FakeLink;

// This stands at global scope because the macro specialises a Qt template, which cannot be done
// from inside the unnamed namespace below.
Q_DECLARE_METATYPE(Bytes)

namespace {

// Splits at spaces and reads each part in base 16, so "5D 01 2C" gives the three bytes 0x5D, 0x01,
// 0x2C. Repeated spaces are skipped. A part that is not a hex number becomes 0 without any
// complaint, because toUInt gets no ok pointer.
Bytes hex(const char *s)
{
    Bytes out;
    for (const QByteArray &part : QByteArray(s).split(' '))
        if (!part.isEmpty())
            out.push_back(static_cast<std::uint8_t>(part.toUInt(nullptr, 16)));
    return out;
}

// Answers questions from a list (then 1) and records every dialog.
struct RecordingPrompter : Prompter {
    // Answers are taken from the front, one per dialog, in the order the dialogs appear. Message
    // boxes consume one too, so a test that expects several dialogs must list an answer for each
    // one before the question it cares about.
    std::deque<int> answers;
    QStringList titles, texts, buttons;
    int Ask(const std::string &title, const std::string &text, const std::string &b, int,
            int) override
    {
        titles << QString::fromStdString(title);
        texts << QString::fromStdString(text);
        buttons << QString::fromStdString(b);
        if (answers.empty())
            return 1;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
};

// Keeps the furthest position reached, since a failed transfer sets the position back to 0 and the
// end state alone would not show how far it got. The comparison is >= so that a maximum changed
// without a move is still picked up at the peak.
struct PeakProgress : Progress {
    int peak = 0, maximumAtPeak = 0;
    void Changed() override
    {
        if (Position() >= peak) {
            peak = Position();
            maximumAtPeak = Maximum();
        }
    }
};

// The settings block a decoder holding these settings would send.
SettingsBlock blockFor(const DecoderSettings &s, const CodeBytes &code)
{
    SettingsBlock b;
    // Most fields below are stored inverted, so an all-ones block stands for settings of 0. A door
    // whose flag fields are all 0 gives the flag byte 0xFF, and bytes not written here stay at
    // 0xFF.
    b.fill(0xFF);
    for (int d = 0; d < 2; ++d) {
        const DoorSettings &o = s.OP[d];
        std::uint8_t f = 0;
        f |= (1 - o.DoorInput) << 0;
        f |= (1 - o.DoorForced) << 1;
        f |= (1 - o.MinLockout) << 2;
        // Egress is split over two bytes, both inverted: its low bit goes to bit 3 here and its
        // high bit to bit 0 of byte 12 + d. Egress 2 leaves bit 3 set and makes the other byte
        // 0xFE; Egress 3 clears both bits.
        f |= (1 - (o.Egress & 1)) << 3;
        f |= (1 - o.AutoRelock) << 4;
        f |= (1 - o.ELCType) << 5;
        // The two-bit mode is stored as 3 minus its value in the top bits, so mode 2 becomes 1 <<
        // 6, which is 0x40.
        f |= (3 - o.TwoCodesMode) << 6;
        b[2 + d] = f;
        b[12 + d] = static_cast<std::uint8_t>(0xFE | (1 - (o.Egress >> 1)));
        b[4 + d] = static_cast<std::uint8_t>(o.ELCTime);
        b[6 + d] = static_cast<std::uint8_t>(o.TwoCodesTime);
        // The time takes two bytes, high byte first, at 8 and 9 for the first door and 10 and 11
        // for the second. 300 is 0x012C and is stored as 01 2C.
        b[8 + 2 * d] = static_cast<std::uint8_t>(o.DOTLTime >> 8);
        b[9 + 2 * d] = static_cast<std::uint8_t>(o.DOTLTime);
    }
    // Bits 2 to 5 are held at 1 by 0x3C and the three settings go in inverted around them. With
    // compatibility 0, cancel-toggle 1 and DTA 2 the byte is 0x3C | 0x01 | 0x00 | 0x40 = 0x7D.
    b[36] = static_cast<std::uint8_t>(0x3C | (1 - s.Series2Compatibility) |
                                      (1 - s.MomentaryCodesCancelToggle) << 1 |
                                      (3 - s.DTAInputtoDoorControl) << 6);
    // The stored value also depends on IsTwoDoor(s), so the decoder type has to be set in the
    // settings before the block is built.
    b[37] = static_cast<std::uint8_t>(DefaultCodeModeValue(s.DefaultCodeMode, IsTwoDoor(s)));
    for (int i = 0; i < 5; ++i)
        b[43 + i] = code[i];
    return b;
}

struct Run {
    FakeLink link;
    FakeDecoder dec;
    PeakProgress progress;
    RecordingPrompter prompter;
    GetModel model;
    LinkResult result = LinkOk;

    Run()
    {
        // Passed by reference so that the hook, image and block a test sets later on dec are the
        // ones that answer. A copy taken here would keep the state of a freshly built decoder.
        link.respond = std::ref(dec);
        // The user count has to agree with the settings. A test that changes DecoderType and
        // relies on the count must apply the rule again, as sendFrames does.
        model.Users.ActiveUserCount = ApplyTypeRule(model.Settings);
    }
    // The decoder identifies as type (0/1) and series index with revision rev ("" = none).
    void decoder(int type, int series, const char *rev = "")
    {
        const std::uint8_t t = static_cast<std::uint8_t>(type + 1);
        // The series index counts from 0, so index 0 is what the program calls Series 1. Its
        // answer is a bare 'B' that carries no type, which is why the type argument has no effect
        // on the reply here.
        if (series == 0) {
            dec.identReply = {'B'};
        } else if (series == 1) {
            // The first answer is the same as that of a series index 2 decoder without a revision.
            // The two differ in the confirmation: this one stays silent, the other repeats its
            // identification and then refuses the revision question with 'B'.
            dec.identReply = {t, 0x22};
            dec.confirmReply = {};
        } else if (*rev) {
            dec.identReply = {t, 0x23, static_cast<std::uint8_t>(rev[0])};
        } else {
            dec.identReply = {t, 0x22};
            dec.confirmReply = {t, 0x22};
            dec.revisionReply = {'B'};
        }
        // Set from type and series, so a test that wants another number of blocks must overwrite
        // it after calling decoder(), not before.
        dec.blocksToSend = CodeBlockCount(type, series);
    }
    void get(bool s, bool u) { result = GetFromDecoder(link, progress, prompter, model, s, u); }
    void send(bool s, bool u) { result = SendToDecoder(link, progress, prompter, model, s, u); }

    // Frames after identification, the settings read and its acknowledgement.
    std::vector<Bytes> sendFrames(std::size_t identFrames) const
    {
        // identFrames is the number of frames dropped from the front: the tests pass 3 for series
        // index 1 and 2 for the others.
        std::vector<Bytes> out;
        for (std::size_t i = identFrames; i < link.frames.size(); ++i) {
            const Bytes &f = link.frames[i];
            // The settings read has FF FE where a slot write has its slot number. The highest
            // slot, 799, is 03 1F, so no user write is dropped by this test.
            if (f.size() == 13 && f[5] == 0xFF && f[6] == 0xFE)
                continue;
            // One-byte frames such as 'F' and 'B' are flow control. Leaving them out means that a
            // superfluous one does not fail a frame comparison.
            if (f.size() == 1)
                continue;
            out.push_back(f);
        }
        return out;
    }
};

// Turns the frames into one text with a line per frame, so a single comparison checks content,
// number and order, and a failure prints the bytes in readable form.
QString join(const std::vector<Bytes> &frames)
{
    QStringList l;
    for (const Bytes &f : frames)
        l << QByteArray(reinterpret_cast<const char *>(f.data()), int(f.size())).toHex(' ').toUpper();
    return l.join('\n');
}

} // namespace

class TestGetSend : public QObject {
    Q_OBJECT
private slots:
    void getFailures_data();
    void getFailures();
    void getSettingsAndUsers();
    void getUsersOnly();
    void getKeepsNamesOfUnchangedCodes();
    void getUsersOnlyUnderCompatibility();
    void sendFailures_data();
    void sendFailures();
    void sendFrames();
    void sendNothingChanged();
    void sendManagementCodeOnUsersOnly();
    void sendCompatibilityOnlyLocation99();
    void sendProgramModeRetry();
    void sendSeries1_data();
    void sendSeries1();
    void sendSlotConflict();
    void sendConflictBlanksEarlierDuplicate_data();
    void sendConflictBlanksEarlierDuplicate();
    void sendSlotConflictNumberMissing();
};

// The fault column selects which reply the hook in getFailures spoils. The texts are compared
// exactly, line breaks included, so a change of wording in the program must be made here too.
void TestGetSend::getFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("port") << "port" << 7 << "Communication Error"
                          << "Unable to open ttyFAKE3.\n\nPort may be in use by another program.";
    QTest::newRow("silent") << "silent" << 1 << "Communication Error"
                            << "No response from RUXs4 & QEL.\n\nEnsure correct COM port is selected, "
                               "RUX is setup\ncorrectly and QEL1/2 is wired correctly.";
    QTest::newRow("refused login") << "login" << 2 << "Management Code Error"
                                   << "Incorrect Management Code.\n\nIf QEL1/2 is Series 2 put in "
                                      "program mode\notherwise enter correct management code.";
    QTest::newRow("wrong header") << "header" << 3 << "Communication Error"
                                  << "An unknown communication error occured.";
    QTest::newRow("code block checksum twice") << "checksum" << 4 << "Data Error"
                                               << "Error in received data.\n\nTry again.";
}

void TestGetSend::getFailures()
{
    QFETCH(QString, fault);
    QFETCH(int, result);
    QFETCH(QString, title);
    QFETCH(QString, text);
    Run r;
    r.decoder(1, 2);
    // The model starts with values that differ from what the decoder would deliver, so that
    // anything written to it before the transfer has succeeded shows up in the comparisons at the
    // end.
    r.model.Users[3] = {"1234", Toggle, Momentary};
    r.model.Settings.OP[0].DOTLTime = 77;
    r.model.Settings.ManagementCode = "";
    // Fifty bytes are the first ten slots at five bytes each. They include slot 3, which is filled
    // in the window, so a block stored too early would overwrite it.
    for (int i = 0; i < 50; ++i)
        r.dec.image[static_cast<std::size_t>(i)] = 0x11;
    const UserTable usersBefore = r.model.Users;
    DecoderSettings settingsBefore = r.model.Settings;
    r.link.openFails = fault == "port";
    if (fault == "silent")
        r.link.respond = nullptr;
    // The hook sees each written frame first. Bytes returned from it replace the decoder's reply,
    // while nullopt lets the decoder answer as usual.
    r.dec.hook = [&](const Bytes &w) -> std::optional<Bytes> {
        if (fault == "login" && w.size() == 13 && w[6] == 0xFD)
            return Bytes{'B'};
        if (fault == "header" && w.size() == 13 && w[6] == 0xFE)
            return Bytes{0x03};
        // Blocks before number 2 arrive intact, so the failure comes when part of the data has
        // already been received. Flipping one bit of the last byte spoils the checksum.
        if (fault == "checksum" && w == Bytes{'F'} && r.dec.nextBlock == 2) {
            Bytes b = r.dec.CodeBlock(2);
            b.back() ^= 1;
            return b;
        }
        // 'B' asks for the block again. The repeat has to be spoiled as well, because one bad copy
        // followed by a good one would not end the Get.
        if (fault == "checksum" && w == Bytes{'B'}) {
            Bytes b = r.dec.CodeBlock(2);
            b.back() ^= 1;
            return b;
        }
        return std::nullopt;
    };
    r.get(true, true);
    QCOMPARE(int(r.result), result);
    QCOMPARE(r.prompter.titles, QStringList{title});
    QCOMPARE(r.prompter.texts, QStringList{text});
    QCOMPARE(r.prompter.buttons, QStringList{"OK"});
    UserTable expectedUsers = usersBefore;
    expectedUsers.ActiveUserCount = r.model.Users.ActiveUserCount; // follows identification
    QVERIFY(r.model.Users == expectedUsers);
    // Identification may have set the type and series; nothing else changes.
    settingsBefore.DecoderType = r.model.Settings.DecoderType;
    settingsBefore.DecoderSeries = r.model.Settings.DecoderSeries;
    QVERIFY(r.model.Settings == settingsBefore);
    QCOMPARE(r.link.open, false);
    // A failed Get must leave the port closed and the progress back at 0.
    QCOMPARE(r.progress.Position(), 0);
    if (fault == "port")
        QVERIFY(r.link.frames.empty());
}

void TestGetSend::getSettingsAndUsers()
{
    Run r;
    r.decoder(1, 2);
    DecoderSettings s;
    s.DecoderType = 1;
    s.OP[0].DOTLTime = 300;
    s.OP[0].Egress = 3;
    s.OP[1].ELCTime = 0; // shown within the field's range
    s.OP[1].TwoCodesMode = 2;
    s.DefaultCodeMode = 4;
    s.DTAInputtoDoorControl = 2;
    s.MomentaryCodesCancelToggle = 1;
    r.dec.block = blockFor(s, EncodeCode("2468"));
    // The flag true encodes for two doors, so the record carries both outputs. Slots 0 and 799 are
    // used because they are the two ends of the table, and a block placed one off would miss one
    // of them.
    const UserRecord u0 = EncodeUserRecord({"12345", Toggle, Momentary}, true);
    const UserRecord u799 = EncodeUserRecord({"9#*", Disabled, Toggle}, true);
    std::copy(u0.begin(), u0.end(), r.dec.image.begin());
    std::copy(u799.begin(), u799.end(), r.dec.image.begin() + 799 * 5);
    r.model.Users[5] = {"5555", Toggle, Toggle}; // the decoder has nothing there

    r.get(true, true);
    QCOMPARE(int(r.result), 0);
    QVERIFY(r.prompter.titles.isEmpty());
    // 800 slots of five bytes are 4000, and the rest of the exchange counts for 50. Peak and
    // maximum being equal means the bar reached its end.
    QCOMPARE(r.progress.maximumAtPeak, 4050);
    QCOMPARE(r.progress.peak, 4050);
    QCOMPARE(r.model.Settings.DecoderType, 1);
    QCOMPARE(r.model.Settings.OP[0].DOTLTime, 300);
    QCOMPARE(r.model.Settings.OP[0].Egress, 3);
    QCOMPARE(r.model.Settings.OP[1].ELCTime, 1);
    QCOMPARE(r.model.Settings.OP[1].TwoCodesMode, 2);
    QCOMPARE(r.model.Settings.DefaultCodeMode, 4);
    QCOMPARE(r.model.Settings.DTAInputtoDoorControl, 2);
    QCOMPARE(r.model.Settings.MomentaryCodesCancelToggle, 1);
    QCOMPARE(r.model.Settings.ManagementCode, std::string("2468"));
    // The management code is kept twice, as text in the settings and as encoded bytes in the
    // model. A Get must update both, or a later Send would compare with an old code.
    QVERIFY(r.model.ManagementCodeBytes == EncodeCode("2468"));
    QCOMPARE(r.model.Users.ActiveUserCount, 800);
    QVERIFY((r.model.Users[0] == UserSlot{"12345", Toggle, Momentary}));
    QVERIFY((r.model.Users[799] == UserSlot{"9#*", Disabled, Toggle}));
    QVERIFY((r.model.Users[5] == UserSlot{}));
}

void TestGetSend::getUsersOnly()
{
    Run r;
    r.decoder(0, 1); // series 2: 8 blocks
    DecoderSettings s;
    s.OP[0].ELCTime = 99;
    r.dec.block = blockFor(s, EncodeCode("12")); // fails the code rule: the field is emptied
    r.model.Settings.ManagementCode = "7777";
    r.model.ManagementCodeBytes = EncodeCode("7777");
    r.dec.hook = [](const Bytes &w) -> std::optional<Bytes> {
        // Refuses a login whose first byte is not 0x77, the first two digits of 7777. The Get can
        // therefore succeed only if the window's code really goes out on the wire.
        if (w.size() == 13 && w[6] == 0xFD && w[0] != 0x77)
            return Bytes{'B'};
        return std::nullopt;
    };
    const UserRecord u = EncodeUserRecord({"321", Momentary, Toggle}, false);
    // Slot 399 is the last of the eight blocks: 8 blocks of 50 slots make 400, and its record
    // starts at byte 1995.
    std::copy(u.begin(), u.end(), r.dec.image.begin() + 399 * 5);
    // The decoder's slot 10 is empty, yet this value must survive, since a one-door record says
    // nothing about the second output.
    r.model.Users[10].output2 = Toggle;

    r.get(false, true);
    QCOMPARE(int(r.result), 0);
    QCOMPARE(r.progress.maximumAtPeak, 2050);
    QCOMPARE(r.model.Settings.OP[0].ELCTime, 10); // not taken on Users Only
    QCOMPARE(r.model.Settings.ManagementCode, std::string());
    QVERIFY(r.model.ManagementCodeBytes == EncodeCode(""));
    QCOMPARE(r.model.Users.ActiveUserCount, 400);
    QCOMPARE(r.model.Users[399].code, std::string("321"));
    QCOMPARE(int(r.model.Users[399].output2), int(Disabled)); // one door: OP2 left alone
    QCOMPARE(int(r.model.Users[10].output2), int(Toggle));
}

void TestGetSend::getKeepsNamesOfUnchangedCodes()
{
    Run r;
    r.decoder(0, 1); // series 2: 400 users
    r.dec.block = blockFor(DecoderSettings{}, EncodeCode(""));
    // Writes a one-door record into the decoder's memory at five bytes per slot, so slot 2 starts
    // at byte 10.
    auto put = [&r](int slot, const char *code) {
        const UserRecord u = EncodeUserRecord({code, Momentary, Disabled}, false);
        std::copy(u.begin(), u.end(), r.dec.image.begin() + slot * 5);
    };
    put(1, "1111"); // same code as the window's: the name stays
    put(2, "2229"); // another code: the name goes
    // Slot 3: the window's code, the decoder's empty: the name goes; slot 4 empty on both.
    r.model.Users[1] = {"1111", Momentary, Disabled, "Ann"};
    r.model.Users[2] = {"2222", Momentary, Disabled, "Bob"};
    r.model.Users[3] = {"3333", Momentary, Disabled, "Cy"};
    r.model.Users[4] = {"", Disabled, Disabled, "Di"};

    r.get(false, true);
    QCOMPARE(int(r.result), 0);
    QCOMPARE(r.model.Users[1].name, std::string("Ann"));
    QCOMPARE(r.model.Users[2].name, std::string());
    QCOMPARE(r.model.Users[2].code, std::string("2229"));
    QCOMPARE(r.model.Users[3].name, std::string());
    QCOMPARE(r.model.Users[4].name, std::string("Di"));
    // Bob and Cy are counted. Slot 4 is not, since an empty code on both sides is an unchanged
    // code and its name stays.
    QCOMPARE(r.model.NamesCleared, 2);
    QCOMPARE(NamesClearedText(2),
             std::string("The codes of 2 users are not the ones they had in the window; their names were cleared."));
}

void TestGetSend::getUsersOnlyUnderCompatibility()
{
    // The decoder is in series-2 compatibility, the window is not: 8 blocks arrive for 800
    // slots. The slots the decoder did not send are cleared rather than left stale.
    Run r;
    r.decoder(1, 2);
    r.dec.blocksToSend = 8;
    DecoderSettings s;
    s.Series2Compatibility = 1;
    r.dec.block = blockFor(s, EncodeCode(""));
    r.model.Settings.DecoderType = 1;
    // Gives the window its 800 slots before the Get. Only then are there slots beyond the 400 that
    // arrive.
    r.model.Users.ActiveUserCount = ApplyTypeRule(r.model.Settings);
    const UserRecord u = EncodeUserRecord({"4444", Toggle, Toggle}, true);
    std::copy(u.begin(), u.end(), r.dec.image.begin() + 399 * 5);
    // Slot 400 is the first one after the received data and slot 799 the last, so together they
    // show that the clearing covers the range from end to end.
    r.model.Users[400] = {"8888", Toggle, Toggle};
    r.model.Users[799] = {"9999", Momentary, Toggle};

    r.get(false, true);
    QCOMPARE(int(r.result), 0);
    QCOMPARE(r.model.Users.ActiveUserCount, 800);
    // The maximum follows the blocks that really come, 8 × 250 + 50, and not the 800 slots of the
    // window.
    QCOMPARE(r.progress.maximumAtPeak, 2050);
    QCOMPARE(r.model.Users[399].code, std::string("4444"));
    QVERIFY((r.model.Users[400] == UserSlot{}));
    QVERIFY((r.model.Users[799] == UserSlot{}));
    QCOMPARE(r.model.Settings.Series2Compatibility, 0);
}

void TestGetSend::sendFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // The title for a port that will not open is "Communications Error" on a Send and
    // "Communication Error" on a Get. The comparison is exact, so the two rows must not be made
    // alike.
    QTest::newRow("port") << "port" << 7 << "Communications Error"
                          << "Unable to open ttyFAKE3.\n\nPort may be in use by another program.";
    QTest::newRow("refused setting") << "setting" << 6 << "Programming Error"
                                     << "Error programming new settings.\n\nTry again.";
    QTest::newRow("unanswered user write") << "user" << 5 << "Programming Error"
                                           << "Error programming new codes.\n\nTry again.";
    QTest::newRow("clear users unanswered") << "clear" << 3 << "Communication Error"
                                            << "An unknown communication error occured.";
    QTest::newRow("settings block bad twice") << "block" << 4 << "Data Error"
                                              << "Error in received data.\n\nTry again.";
}

void TestGetSend::sendFailures()
{
    QFETCH(QString, fault);
    QFETCH(int, result);
    QFETCH(QString, title);
    QFETCH(QString, text);
    Run r;
    r.decoder(0, 2, "c");
    r.dec.block = blockFor(DecoderSettings{}, EncodeCode(""));
    // A Send writes only what differs from the decoder, so one changed setting and one user are
    // needed for the faults at those writes to be reached at all.
    r.model.Settings.OP[0].ELCTime = 20;
    r.model.Users[0].code = "1234";
    r.link.openFails = fault == "port";
    r.dec.hook = [&](const Bytes &w) -> std::optional<Bytes> {
        if (fault == "setting" && w.size() == 9 && w[2] == 0x83)
            return Bytes{'B'};
        // An empty reply means silence, unlike nullopt, which would let the decoder answer. The
        // zero in byte 1 is the high byte of the slot number; setting frames have FF there.
        if (fault == "user" && w.size() == 9 && w[0] == 0xEC && w[1] == 0)
            return Bytes{};
        if (fault == "clear" && w.size() == 9 && w[2] == 0xFB)
            return Bytes{'B'};
        // Spoils the first settings reply and the one sent again after 'B', so that the repeat
        // fails too.
        if (fault == "block" && ((w.size() == 13 && w[6] == 0xFE) || w == Bytes{'B'})) {
            Bytes s = r.dec.SettingsReply();
            s.back() ^= 1;
            return s;
        }
        return std::nullopt;
    };
    r.send(true, true);
    QCOMPARE(int(r.result), result);
    QCOMPARE(r.prompter.titles, QStringList{title});
    QCOMPARE(r.prompter.texts, QStringList{text});
    QCOMPARE(r.link.open, false);
    // A port that never opened must not be closed, and one that did must be closed exactly once,
    // whichever step failed.
    QCOMPARE(r.link.closes, fault == "port" ? 0 : 1);
}

void TestGetSend::sendFrames()
{
    // Series 3 two-door, revision 'c' (no forced location): only what differs is sent.
    Run r;
    r.decoder(1, 2, "c");
    DecoderSettings held;
    held.DecoderType = 1;
    r.dec.block = blockFor(held, EncodeCode(""));
    r.model.Settings = held;
    r.model.Users.ActiveUserCount = ApplyTypeRule(r.model.Settings);
    r.model.Settings.OP[0].DOTLTime = 300;
    r.model.Settings.OP[0].ELCTime = 11;
    r.model.Settings.OP[1].ELCTime = 10; // equal: skipped
    r.model.Settings.OP[1].Egress = 2;
    // In a user record the last half-byte holds the outputs: Momentary is 1 and Toggle 2 for the
    // first, 4 and 8 for the second. Toggle with Momentary gives 2 + 4 = 6, hence F6. Unused
    // digits are F, and * and # are sent as A and B.
    r.model.Users[0] = {"12", Toggle, Momentary};
    r.model.Users[1] = {"3456", Momentary, Disabled};
    r.model.Users[5] = {"*#9", Disabled, Toggle};

    std::vector<int> constants;
    r.send(true, true);
    QCOMPARE(int(r.result), 0);
    // The order is part of the expectation: settings, then the clearing of all users, then the
    // users by slot. The last byte of each frame is the sum of the others modulo 256; for the
    // first, EC + FF + 83 + 01 + 0B is 27A, so 7A.
    const QString expected = QStringList{
        "EC FF 83 01 0B 00 00 00 7A",          // door 1 ELC 11: value, 00
        "EC FF 85 01 01 2C 00 00 9E",          // door 1 DOTL 300: 01 2C
        "EC FF 81 02 02 00 00 00 70",          // door 2 egress NO Edge
        "EC FF FB FF EC FF 89 02 5B",          // clear users: data bytes as the buffer holds
        "ED 00 00 12 FF FF FF F6 34 56 FF FF F1 6B", // slots 0 and 1 in one pair frame
        "EC 00 05 AB 9F FF FF F8 31",          // slot 5 alone
    }.join('\n');
    QCOMPARE(join(r.sendFrames(2)), expected);
    // The total is 51 for the common part, 30 for the settings and one for each of the 800 slots.
    // Empty slots are counted although no frame goes out for them.
    QCOMPARE(r.progress.maximumAtPeak, 51 + 30 + 800);
    QCOMPARE(r.progress.peak, 51 + 30 + 800);
}

void TestGetSend::sendNothingChanged()
{
    // Two-door series 3 revision 'a': the first door location goes out even unchanged.
    Run r;
    r.decoder(1, 2, "a");
    DecoderSettings held;
    held.DecoderType = 1;
    held.OP[0].ELCTime = 10;
    r.dec.block = blockFor(held, EncodeCode("135"));
    r.model.Settings = held;
    r.model.Settings.ManagementCode = "135";
    // The encoded code must match the decoder's as well, otherwise a management code frame would
    // be sent and the test would no longer show an unchanged state.
    r.model.ManagementCodeBytes = EncodeCode("135");
    r.send(true, false);
    QCOMPARE(int(r.result), 0);
    QCOMPARE(join(r.sendFrames(2)), QString("EC FF 80 01 01 00 00 00 6D"));
    QCOMPARE(r.progress.peak, 51 + 30);
    QCOMPARE(r.progress.maximumAtPeak, 51 + 30);
}

void TestGetSend::sendManagementCodeOnUsersOnly()
{
    Run r;
    r.decoder(0, 2, "c");
    r.dec.block = blockFor(DecoderSettings{}, EncodeCode("1357"));
    // Only the encoded form is changed, so this also shows that the Send compares these bytes with
    // the decoder's block. 24680 has five digits and goes out as 24 68 0F FF FF.
    r.model.ManagementCodeBytes = EncodeCode("24680");
    r.dec.hook = [](const Bytes &) { return std::optional<Bytes>(); };
    r.send(false, true);
    QCOMPARE(int(r.result), 0);
    const std::vector<Bytes> frames = r.sendFrames(2);
    QVERIFY(!frames.empty());
    QCOMPARE(frames[0], hex("EC FF FF 24 68 0F FF FF 83"));
    // The code frame has to come before the clearing of the users, although settings were not
    // asked for.
    QCOMPARE(frames[1], hex("EC FF FB FF EC FF FF 24 F3"));
    // A one-door decoder with series index 2 has 600 slots, and no share for settings is added to
    // the maximum.
    QCOMPARE(r.progress.maximumAtPeak, 51 + 600);
}

void TestGetSend::sendCompatibilityOnlyLocation99()
{
    Run r;
    r.decoder(1, 2, "c");
    DecoderSettings held;
    held.DecoderType = 1;
    r.dec.block = blockFor(held, EncodeCode(""));
    r.model.Settings = held;
    // Two more settings are changed along with this one. Once compatibility is switched on,
    // location 99 alone is written and the other two changes stay unsent.
    r.model.Settings.Series2Compatibility = 1;
    r.model.Settings.MomentaryCodesCancelToggle = 1;
    r.model.Settings.DefaultCodeMode = 3;
    r.send(true, false);
    QCOMPARE(int(r.result), 0);
    QCOMPARE(join(r.sendFrames(2)), QString("EC FF 99 01 01 FF FF FF 83"));
}

void TestGetSend::sendProgramModeRetry()
{
    Run r;
    r.decoder(1, 2, "a");
    DecoderSettings held;
    held.DecoderType = 1;
    r.dec.block = blockFor(held, EncodeCode(""));
    r.model.Settings = held;
    r.model.Settings.MomentaryCodesCancelToggle = 1;
    int refusals = 1; // not in program mode until the user presses Retry
    r.dec.hook = [&](const Bytes &w) -> std::optional<Bytes> {
        // The counter is lowered only when the frame matches, because && stops at the first false
        // part. The first write of location 91 is refused and the second accepted.
        if (w.size() == 9 && w[1] == 0xFF && w[2] == 0x91 && refusals-- > 0)
            return Bytes{'B'};
        return std::nullopt;
    };
    r.send(true, false);
    QCOMPARE(int(r.result), 0);
    QCOMPARE(r.prompter.titles, QStringList{"Error Sending Settings"});
    QCOMPARE(r.prompter.texts, QStringList{"Could not program new setting.\r\n\nPut QEL into program "
                                           "mode via button and press Retry."});
    QCOMPARE(r.prompter.buttons, QStringList{"Retry\r\nCancel"});
    const std::vector<Bytes> f = r.sendFrames(2);
    QCOMPARE(f.size(), std::size_t(3)); // 91 twice, then the forced location 80
    QCOMPARE(f[0], f[1]);
    QCOMPARE(f[2][2], std::uint8_t(0x80));

    // A fresh Run is needed because the recorded frames and dialogs of the first would add to the
    // counts. The settings copied from it still hold the changed value after its Send.
    Run c; // Cancel ends the Send without a message
    c.decoder(1, 2, "a");
    c.dec.block = r.dec.block;
    c.model.Settings = r.model.Settings;
    c.prompter.answers = {2};
    c.dec.hook = [](const Bytes &w) -> std::optional<Bytes> {
        if (w.size() == 9 && w[1] == 0xFF && w[2] == 0x91)
            return Bytes{'B'};
        return std::nullopt;
    };
    c.send(true, false);
    // Cancel gives -1, not one of the numbered errors, and no second dialog follows the question.
    QCOMPARE(int(c.result), -1);
    QCOMPARE(c.prompter.titles.size(), 1);
}

void TestGetSend::sendSeries1_data()
{
    QTest::addColumn<bool>("users");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("frames"); // after identification
    QTest::addColumn<QStringList>("titles");
    // A message box also takes an answer; the 0 here is its return value and decides nothing. In
    // the other rows 1 is Yes and 2 is No.
    QTest::newRow("settings only") << false << 0 << 10 << 0 << QStringList{"Programming Error"};
    QTest::newRow("both, No") << true << 2 << -1 << 0 << QStringList{"Error Sending Settings"};
    QTest::newRow("both, Yes") << true << 1 << 0 << 400 << QStringList{"Error Sending Settings"};
}

void TestGetSend::sendSeries1()
{
    QFETCH(bool, users);
    QFETCH(int, answer);
    QFETCH(int, result);
    QFETCH(int, frames);
    QFETCH(QStringList, titles);
    Run r;
    r.decoder(0, 0);
    r.model.Settings.DecoderType = 1; // the user's type stays on series 1
    r.model.Users[1] = {"246", Toggle, Momentary};
    r.model.Users[2] = {"", Momentary, Toggle};
    r.prompter.answers = {answer};
    r.send(true, users);
    QCOMPARE(int(r.result), result);
    QCOMPARE(r.prompter.titles, titles);
    if (users)
        QCOMPARE(r.prompter.texts.first(), QString("The QEL is a Series 1 and the settings cannot be "
                                                  "programmed via this software.\r\n\nWould you like "
                                                  "to program just the codes?"));
    const std::vector<Bytes> f = r.sendFrames(2);
    QCOMPARE(int(f.size()), frames);
    if (frames) {
        // Series 1 gets a 13-byte frame for each of its 400 slots, empty ones included, with the
        // slot number in bytes 5 and 6. There are no pair frames and no clearing beforehand.
        QCOMPARE(f[0], hex("FF FF FF FF FF 00 00 FF FF FF FF F0 E7"));
        QCOMPARE(f[1], hex("FF FF FF FF FF 00 01 24 6F FF FF F6 83"));
        QCOMPARE(f[2], hex("FF FF FF FF FF 00 02 FF FF FF FF F9 F2"));
        // The maximum was sized for settings too before the decoder turned out series 1.
        QCOMPARE(r.progress.maximumAtPeak, 51 + 30 + 800 - 400 - 49);
        // The bar stops at 403 while the maximum is 432, so peak and maximum are not equal in this
        // case.
        QCOMPARE(r.progress.peak, 2 + 1 + 400);
    }
}

void TestGetSend::sendSlotConflict()
{
    Run r;
    r.decoder(0, 1);
    r.dec.block = blockFor(DecoderSettings{}, EncodeCode(""));
    r.model.Users[7].code = "1111";
    int conflicts = 1;
    r.dec.hook = [&](const Bytes &w) -> std::optional<Bytes> {
        // 5D says that the code is already held elsewhere, and the two bytes after it name the
        // slot, high byte first: 01 2C is 300. The counter lets the second write of slot 7 pass,
        // otherwise the conflict would repeat.
        if (w.size() == 13 && w[5] == 0 && w[6] == 7 && conflicts-- > 0)
            return hex("5D 01 2C");
        return std::nullopt;
    };
    r.send(false, true);
    QCOMPARE(int(r.result), 0);
    const QString expected = QStringList{
        "FF FF FF FF FF FF FB 00 00 00 00 00 F5",
        "FF FF FF FF FF 00 07 11 11 FF FF F0 12",
        "FF FF FF FF FF 01 2C FF FF FF FF FF 23", // slot 300 emptied
        "FF FF FF FF FF 00 07 11 11 FF FF F0 12",
    }.join('\n');
    QCOMPARE(join(r.sendFrames(3)), expected);
    // Emptying slot 300 and writing slot 7 again do not move the bar, so it still ends at 51 +
    // 400.
    QCOMPARE(r.progress.peak, 51 + 400);
    QVERIFY(std::find(r.link.readConstants.begin(), r.link.readConstants.end(), 15000) !=
            r.link.readConstants.end());
}

void TestGetSend::sendConflictBlanksEarlierDuplicate_data()
{
    QTest::addColumn<QString>("codeIn3");
    QTest::addColumn<int>("named");
    QTest::addColumn<QString>("message");
    // The table may hold a code twice (from a file or the decoder); the decoder keeps it once.
    QTest::newRow("earlier slot, same code") << "1111" << 3
        << "The same code is in more than one user location.\n\nThe QEL keeps a code in one location only, so\n"
           "this location has been left blank in the QEL:\nUser 003 (same code as User 007)";
    // The decoder names slot 3, but the table holds another code there, so no duplicate is lost
    // and no message is due. In the next row slot 3 does hold the code, yet the decoder names 300,
    // so slot 3 must not be reported.
    QTest::newRow("earlier slot, other code") << "2222" << 3 << QString();
    QTest::newRow("later slot") << "1111" << 300 << QString();
}

void TestGetSend::sendConflictBlanksEarlierDuplicate()
{
    QFETCH(QString, codeIn3);
    QFETCH(int, named);
    QFETCH(QString, message);
    Run r;
    r.decoder(0, 1);
    r.dec.block = blockFor(DecoderSettings{}, EncodeCode(""));
    r.model.Users[3].code = codeIn3.toStdString();
    r.model.Users[7].code = "1111";
    int conflicts = 1;
    r.dec.hook = [&](const Bytes &w) -> std::optional<Bytes> {
        if (w.size() == 13 && w[5] == 0 && w[6] == 7 && conflicts-- > 0)
            return Bytes{0x5D, std::uint8_t(named >> 8), std::uint8_t(named)};
        return std::nullopt;
    };
    r.send(false, true);
    // The wire is the same either way: the named slot emptied, slot 7 written again.
    QCOMPARE(int(r.result), 0);
    const std::vector<Bytes> f = r.sendFrames(3);
    // The five frames are the clearing, slot 3, slot 7, the named slot emptied, and slot 7 once
    // more. That is why the last must equal the one at index 2.
    QCOMPARE(f.size(), std::size_t(5));
    QCOMPARE(int(f[3][5] << 8 | f[3][6]), named);
    QCOMPARE(f[4], f[2]);
    if (message.isEmpty()) {
        QVERIFY(r.prompter.titles.isEmpty());
    } else {
        QCOMPARE(r.prompter.titles, QStringList{"Code Error"});
        QCOMPARE(r.prompter.texts.first(), message);
    }
}

void TestGetSend::sendSlotConflictNumberMissing()
{
    // The conflict's slot number never arrives: the Send stops at that slot and reports it.
    Run r;
    r.decoder(0, 1);
    r.dec.block = blockFor(DecoderSettings{}, EncodeCode(""));
    r.model.Users[7].code = "1111";
    // A second user after the conflict makes the stop visible: if the Send went on, the last frame
    // would be for slot 9.
    r.model.Users[9].code = "2222";
    r.dec.hook = [&](const Bytes &w) -> std::optional<Bytes> {
        // Only the high byte of the slot number follows 5D. The Send then has no slot to empty and
        // must not guess one from half a number.
        if (w.size() == 13 && w[5] == 0 && w[6] == 7)
            return hex("5D 01");
        return std::nullopt;
    };
    r.send(false, true);
    QCOMPARE(int(r.result), 5);
    QCOMPARE(r.link.frames.back()[6], std::uint8_t(7));
    QCOMPARE(r.prompter.titles, QStringList{"Programming Error"});
}

// Runs the tests without a GUI application. The .moc file is included below because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestGetSend)
#include "tst_getsend.moc"
