// The safe Send against the in-process simulated decoder: the backup taken before the first
// write, the read-back check after the last, the bounded waits and the stop between frames;
// and the pure rules beside them (backup names, pruning, the model diff).
#include <QtTest>

#include <map>
#include <memory>

#include "SimSession.h"
#include "safety/Backup.h"
#include "safety/ModelDiff.h"
#include "safety/Verify.h"
#include "files/SettingsFile.h"

using namespace qel;
using namespace qel::sim;
using qeltest::RecordingPrompter;

namespace {

// Keeps backups in memory; can be told to fail like a read-only folder.
struct MemoryStore : BackupStore {
    // Holds the complete bytes of each backup in the order they were saved, so a test can compare
    // one with an earlier read or send it back.
    std::vector<std::string> saved;
    bool fail = false;
    // The name is set before the failure is decided, because the error message has to name the
    // file that could not be saved.
    bool Save(const std::string &bytes, int type, int series, std::string &name) override
    {
        std::tm when{};
        // tm_year counts from 1900 and tm_mon is left at 0, so the fixed date is 15 January 2026
        // and the names can be predicted. The number passed is 1 for the first backup, which adds
        // no suffix to the name.
        when.tm_year = 126;
        when.tm_mday = 15;
        name = "/backups/" + BackupFileName(when, type, series, static_cast<int>(saved.size()) + 1);
        if (fail)
            return false;
        saved.push_back(bytes);
        return true;
    }
};

// Slot 3 has 1021, for example. These codes never equal the 5000 + i of windowModel in the same
// slot, since 1000 + 7i = 5000 + i would need i = 4000 / 6. A slot that was overwritten therefore
// always shows.
std::string code(int i) { return std::to_string(1000 + i * 7); }

// A decoder with settings away from the defaults, a management code and `users` codes.
SimConfig decoderWith(int type, int series, int users, const std::string &management = "2468")
{
    SimConfig c;
    c.Type = type == 0 ? QelType::QEL1 : QelType::QEL2;
    // The simulator counts series from 1, while the model and the test rows count from 0: series 2
    // in a row is a series 3 decoder.
    c.Series = series + 1;
    c.Revision = series == 2 ? 'c' : 0;
    c.Settings.OP[0].ELCTime = 7;
    c.Settings.OP[0].DOTLTime = 300;
    c.Settings.OP[1].TwoCodesMode = 2;
    c.Settings.MomentaryCodesCancelToggle = 1;
    // A series 1 decoder is set up without a management code, whatever the caller passed.
    if (series != 0)
        c.Settings.ManagementCode = management;
    // The modes alternate, so a mix-up of the two outputs or of neighbouring slots shows: even
    // slots have 1 and 2, odd slots 2 and 1.
    for (int i = 0; i < users; ++i)
        c.Users.push_back({i, code(i), 1 + i % 2, 2 - i % 2});
    return c;
}

// What the window would send: started fresh, type and series chosen, then edited.
DecoderModel windowModel(int type, int series, int users, const std::string &management = "2468")
{
    SettingsModel start = SettingsModel::Start();
    start.Settings.DecoderType = type;
    start.Settings.DecoderSeries = series;
    // Runs after both type and series are set, as it derives the number of active users from the
    // two. The fields are copied into the DecoderModel only then.
    start.RunTypeRule();
    DecoderModel m;
    m.Settings = start.Settings;
    m.Users = start.Users;
    m.Settings.ManagementCode = management;
    // The code is held twice, as text in the settings and as encoded bytes, and the two must be
    // set together. A test that changes the code also fills LoginCodeBytes with the one the
    // decoder still takes.
    m.ManagementCodeBytes = EncodeCode(management);
    // The simulated decoder has 7 here, so a send that includes settings has at least this one to
    // write.
    m.Settings.OP[0].ELCTime = 12;
    // The second limit keeps the loop inside the slots that the chosen type and series have, even
    // when a test asks for more.
    for (int i = 0; i < users && i < m.Users.ActiveUserCount; ++i)
        m.Users[i] = UserSlot{std::to_string(5000 + i), Momentary, Toggle};
    return m;
}

// The settings file a Get into a fresh window writes: what "the decoder's memory" means.
// One line for every exchange with a decoder, as one port would be: its clock runs on.
SimulatedLink &lineTo(DecoderSimulator &decoder)
{
    // Static, so the link outlives the helper that asked for it: a Get, a Send and the next Get on
    // one decoder share one line. The key is the address of the simulator.
    static std::map<DecoderSimulator *, std::unique_ptr<SimulatedLink>> lines;
    auto &line = lines[&decoder];
    if (!line) {
        line = std::make_unique<SimulatedLink>(decoder);
        // A new link is closed at once, so the first exchange on it begins with a closed port.
        line->Close();
    }
    return *line;
}

// Returns an empty string when the Get fails, so a test checks its baseline before comparing with
// it. Messages shown on the way go into a local prompter and do not mix with those the test
// counts.
std::string getAsFile(DecoderSimulator &decoder, const std::string &login)
{
    SimulatedLink &link = lineTo(decoder);
    Progress progress;
    RecordingPrompter prompter;
    const SettingsModel start = SettingsModel::Start();
    GetModel model;
    model.Settings = start.Settings;
    model.Users = start.Users;
    model.ManagementCodeBytes = EncodeCode(login);
    if (GetFromDecoder(link, progress, prompter, model, true, true) != LinkOk)
        return {};
    StringSink sink;
    WriteSettingsFile(sink, model.Settings, model.Users);
    return sink.Bytes;
}

// Runs the Send under test on the line that getAsFile uses too. The elapsed time comes from the
// clock of the simulated link, not from the wall, so a wait for a reply costs the test no real
// time.
SendReport send(DecoderSimulator &decoder, DecoderModel &model, const SendSafety &safety,
                RecordingPrompter &prompter, bool settings = true, bool users = true,
                std::uint64_t *elapsedMs = nullptr)
{
    SimulatedLink &link = lineTo(decoder);
    Progress progress;
    const std::uint64_t start = link.NowMs();
    SendReport r = SendToDecoderSafely(link, progress, prompter, model, settings, users, safety);
    if (elapsedMs)
        *elapsedMs = link.NowMs() - start;
    return r;
}

// Frames that change the decoder: anything but login, queries and the memory read.
int writesAmong(const std::vector<ReceivedFrame> &frames)
{
    int n = 0;
    for (const ReceivedFrame &f : frames) {
        const bool isLong = f.Form == FrameForm::Long;
        // The address is two bytes, high byte first, but a long frame has it at bytes 5 and 6 and
        // the short form at 1 and 2. The bytes FF FD, for example, give 0xFFFD.
        const int address = isLong ? (f.Bytes[5] << 8) | f.Bytes[6] : (f.Bytes[1] << 8) | f.Bytes[2];
        // A pair frame always writes users and counts without a look at its address. Of the rest,
        // those to the four listed addresses leave the decoder unchanged.
        if (f.Form == FrameForm::Pair ||
            !(address == 0xFFFD || address == 0xFFFA || address == 0xFFF9 || address == 0xFFFE))
            ++n;
    }
    return n;
}

} // namespace

// These tests call the Send directly, without a process or a port. The simulator keeps a log of
// the frames it received and exposes its memory, so a test can check what was sent and what was
// kept, with line faults added where needed.
class TestSafeSendCore : public QObject {
    Q_OBJECT
private slots:
    void backupIsTheDecoderBeforeTheSend_data();
    void backupIsTheDecoderBeforeTheSend();
    void backupRestoresAfterAFailureAtSlot500();
    void backupThatCannotBeSavedStopsTheSend();
    void backupThatCannotBeReadStopsTheSend();
    void verify_data();
    void verify();
    void verifyMessageCounts_data();
    void verifyMessageCounts();
    void verifyMessageNames();
    void babblingLineEndsTheSend_data();
    void babblingLineEndsTheSend();
    void flushIsBounded();
    void stopBetweenFrames();
    void backupNames();
    void pruning();
    void diff_data();
    void diff();
    void diffLines();
    void diffPartsAndCodes();
    void ignoredCodeChangeIsNamed();
};

void TestSafeSendCore::backupIsTheDecoderBeforeTheSend_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("series");
    // settings and users choose the parts that are sent. The backup must be the same in each row,
    // as it always covers the whole decoder.
    QTest::addColumn<bool>("settings");
    QTest::addColumn<bool>("users");
    // Type and series count from 0 here, so 1 and 2 stand for QEL2 series 3.
    QTest::newRow("QEL2 series 3, settings and users") << 1 << 2 << true << true;
    QTest::newRow("QEL1 series 3, settings only") << 0 << 2 << true << false;
    QTest::newRow("QEL2 series 2, users only") << 1 << 1 << false << true;
    QTest::newRow("QEL1 series 1, users") << 0 << 0 << false << true;
}

void TestSafeSendCore::backupIsTheDecoderBeforeTheSend()
{
    QFETCH(int, type);
    QFETCH(int, series);
    QFETCH(bool, settings);
    QFETCH(bool, users);
    // 150 users in the decoder against 40 in the model, so the backup cannot be confused with what
    // was sent.
    DecoderSimulator decoder(decoderWith(type, series, 150));
    const std::string before = getAsFile(decoder, "2468");
    QVERIFY(!before.empty());

    MemoryStore store;
    SendSafety safety;
    // Only the backup is switched on. Verify keeps its default, so this test looks at the backup
    // alone.
    safety.Backup = &store;
    RecordingPrompter prompter;
    DecoderModel model = windowModel(type, series, 40);
    const SendReport r = send(decoder, model, safety, prompter, settings, users);
    QCOMPARE(r.Result, LinkOk);
    QVERIFY(r.BackupTaken);
    QCOMPARE(store.saved.size(), std::size_t(1));
    // The store kept exactly what a Get read beforehand. As QByteArray, a mismatch is printed in
    // the test log.
    QCOMPARE(QByteArray::fromStdString(store.saved[0]), QByteArray::fromStdString(before));
    QVERIFY(QByteArray::fromStdString(r.BackupName).endsWith(
        QByteArray("_QEL") + QByteArray::number(type + 1) + "_series" + QByteArray::number(series + 1) + ".qel"));
    // The Send did change the decoder, so the backup is not simply what it holds now.
    QVERIFY(getAsFile(decoder, "2468") != before);
}

void TestSafeSendCore::backupRestoresAfterAFailureAtSlot500()
{
    DecoderSimulator decoder(decoderWith(1, 2, 800));
    // A copy, not a reference: it has to keep the old bytes while the decoder changes.
    const qel::sim::DecoderMemory original = decoder.Memory();
    decoder.AddFault(*ParseFault("unanswered-user@user:500"));

    MemoryStore store;
    SendSafety safety;
    safety.Backup = &store;
    safety.Verify = true;
    RecordingPrompter prompter;
    DecoderModel model = windowModel(1, 2, 800);
    const SendReport failed = send(decoder, model, safety, prompter);
    QCOMPARE(failed.Result, LinkUserWriteFailed);
    QCOMPARE(failed.Failure, SendReport::Stop::LinkFailed);
    // The unanswered pair at slot 500 is left out, so 250 confirmed frames give 500 users.
    QCOMPARE(failed.UsersWritten, 500);
    // A Send that breaks off does not go on to the read-back, even though Verify was asked for.
    QVERIFY(!failed.Verified);
    QCOMPARE(store.saved.size(), std::size_t(1));
    // Confirms that damage was done, so the restore below has something to put right.
    QVERIFY(decoder.Memory().Codes != original.Codes);

    // The backup, sent as any settings file would be, puts every byte back.
    SettingsModel restored = SettingsModel::Start();
    QVERIFY(ReadSettingsFile(store.saved[0], restored));
    DecoderModel again;
    again.Settings = restored.Settings;
    again.Users = restored.Users;
    // ReadSettingsFile gives the management code as text only. The Send logs in with the encoded
    // bytes, so they have to be made from it here.
    again.ManagementCodeBytes = EncodeCode(restored.Settings.ManagementCode);
    RecordingPrompter quiet;
    // Only Verify is set: this Send takes no second backup.
    SendSafety checked;
    checked.Verify = true;
    const SendReport r = send(decoder, again, checked, quiet);
    QCOMPARE(r.Result, LinkOk);
    QVERIFY(r.Verified);
    QVERIFY(r.Verify.Ok());
    // Compares the simulator's memory directly, which does not depend on the Get code that made
    // the backup.
    QCOMPARE(decoder.Memory().Settings, original.Settings);
    QCOMPARE(decoder.Memory().Codes, original.Codes);
    // A restore that succeeds must run through without a single message or question.
    QVERIFY(quiet.asked.empty());
}

void TestSafeSendCore::backupThatCannotBeSavedStopsTheSend()
{
    DecoderSimulator decoder(decoderWith(1, 2, 20));
    const qel::sim::DecoderMemory original = decoder.Memory();
    MemoryStore store;
    store.fail = true;
    SendSafety safety;
    safety.Backup = &store;
    RecordingPrompter prompter;
    DecoderModel model = windowModel(1, 2, 30, "1357"); // a new code too: nothing of it may go out
    // Logs in with the code the decoder still has, while the model already carries the new one.
    model.LoginCodeBytes = EncodeCode("2468");
    const SendReport r = send(decoder, model, safety, prompter);
    QCOMPARE(r.Failure, SendReport::Stop::BackupNotSaved);
    QVERIFY(!r.Wrote);
    // Counts frames and not just changes, so a write that happened to store the same value would
    // be caught too.
    QCOMPARE(writesAmong(decoder.Frames()), 0);
    QCOMPARE(decoder.Memory().Settings, original.Settings);
    QCOMPARE(decoder.Memory().Codes, original.Codes);
    QCOMPARE(prompter.asked.size(), std::size_t(1));
    QCOMPARE(prompter.asked[0].title, QString("Backup Error"));
    // The date and name are the ones MemoryStore makes for its first backup. The text has to say
    // both which file failed and that the decoder was not touched.
    QCOMPARE(prompter.asked[0].text,
             QString("The QEL's settings and users could not be saved as a backup:\n"
                     "/backups/2026-01-15_00-00-00_QEL2_series3.qel\n\nNothing was sent to the QEL."));
    QCOMPARE(prompter.asked[0].icon, 3);
}

void TestSafeSendCore::backupThatCannotBeReadStopsTheSend()
{
    // A code block that fails twice: the read cannot give a backup, so nothing is written.
    DecoderSimulator decoder(decoderWith(1, 2, 20));
    // The *2 makes the checksum of code block 3 wrong two times, so reading the block a second
    // time does not help.
    decoder.AddFault(*ParseFault("bad-checksum@code-block:3*2"));
    MemoryStore store;
    SendSafety safety;
    safety.Backup = &store;
    RecordingPrompter prompter;
    DecoderModel model = windowModel(1, 2, 30);
    const SendReport r = send(decoder, model, safety, prompter);
    // The error of the failed read is passed on as the result of the Send, and the user sees the
    // usual "Data Error" instead of a message about saving.
    QCOMPARE(r.Result, LinkDataError);
    QVERIFY(!r.BackupTaken);
    // A partly read decoder must not be offered to the store, because it would look like a
    // complete backup.
    QVERIFY(store.saved.empty());
    QCOMPARE(writesAmong(decoder.Frames()), 0);
    QCOMPARE(prompter.asked.size(), std::size_t(1));
    QCOMPARE(prompter.asked[0].title, QString("Data Error"));
}

void TestSafeSendCore::verify_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("series");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("settingsDiffer");
    QTest::addColumn<int>("usersDiffer");
    QTest::newRow("sound, series 3") << 1 << 2 << "" << 0 << 0;
    QTest::newRow("sound, series 2") << 0 << 1 << "" << 0 << 0;
    QTest::newRow("sound, series 1") << 1 << 0 << "" << 0 << 0;
    // Series 3 writes users in pairs, so one lost frame at slot 122 also loses 123 and 2 users
    // differ. Series 2 sends them one by one, and there the same fault costs 1.
    QTest::newRow("user pair dropped, series 3") << 1 << 2 << "drop-write@user:122" << 0 << 2;
    QTest::newRow("user dropped, series 2") << 0 << 1 << "drop-write@user:7" << 0 << 1;
    QTest::newRow("setting dropped, series 3") << 1 << 2 << "drop-write@door:83/1" << 1 << 0;
    QTest::newRow("option dropped, series 3") << 1 << 2 << "drop-write@option:91" << 1 << 0;
}

void TestSafeSendCore::verify()
{
    QFETCH(int, type);
    QFETCH(int, series);
    QFETCH(QString, fault);
    QFETCH(int, settingsDiffer);
    QFETCH(int, usersDiffer);
    DecoderSimulator decoder(decoderWith(type, series, 10, "2468"));
    if (!fault.isEmpty())
        decoder.AddFault(*ParseFault(fault.toStdString()));
    SendSafety safety;
    safety.Verify = true;
    RecordingPrompter prompter;
    // The decoder gets 300 users in place of its 10 and, except on series 1, a new management
    // code. The read-back then has to log in with the new code, not with the one that opened the
    // Send.
    DecoderModel model = windowModel(type, series, 300, series == 0 ? "" : "1357");
    model.LoginCodeBytes = EncodeCode(series == 0 ? "" : "2468");
    // The decoder starts with 1, so this gives the Send an option to write and the row with a
    // dropped option a frame to lose.
    model.Settings.MomentaryCodesCancelToggle = 0;
    const SendReport r = send(decoder, model, safety, prompter);
    // The link itself worked in each row, also where writes were dropped: the decoder confirmed
    // them. A difference is reported through Failure, not through Result.
    QCOMPARE(r.Result, LinkOk);
    // Verified says that the read-back was carried out, not that it matched. The two counts below
    // tell that.
    QVERIFY(r.Verified);
    QCOMPARE(r.Verify.SettingsDiffer, settingsDiffer);
    QCOMPARE(r.Verify.UsersDiffer, usersDiffer);
    if (settingsDiffer + usersDiffer == 0) {
        QCOMPARE(r.Failure, SendReport::Stop::None);
        // Series 1 is allowed a message of its own even when the check finds no difference.
        QVERIFY(prompter.asked.empty() || series == 0);
    } else {
        QCOMPARE(r.Failure, SendReport::Stop::VerifyFailed);
        // Looks at the last message, which is the one about the check, as others may have come
        // before it.
        QCOMPARE(prompter.asked.back().title, QString("Verify Error"));
        QCOMPARE(prompter.asked.back().text, QString::fromStdString(VerifyFailedText(r.Verify)));
    }
}

void TestSafeSendCore::verifyMessageCounts_data()
{
    QTest::addColumn<int>("settings");
    QTest::addColumn<int>("users");
    QTest::addColumn<QString>("text");
    QTest::newRow("one user") << 0 << 1 << "The QEL does not hold what was sent: 1 user differs.\n\nSend again.";
    QTest::newRow("one setting") << 1 << 0 << "The QEL does not hold what was sent: 1 setting differs.\n\nSend again.";
    // With both kinds the verb is plural even though there is just 1 user: "2 settings and 1 user
    // differ". Alone, a single one "differs".
    QTest::newRow("both") << 2 << 1 << "The QEL does not hold what was sent: 2 settings and 1 user differ.\n\nSend again.";
    QTest::newRow("many users") << 0 << 58 << "The QEL does not hold what was sent: 58 users differ.\n\nSend again.";
}

void TestSafeSendCore::verifyMessageCounts()
{
    QFETCH(int, settings);
    QFETCH(int, users);
    QFETCH(QString, text);
    // Only the counts are filled in, so the text must manage without lists of names and leave that
    // paragraph out.
    VerifyReport report;
    report.SettingsDiffer = settings;
    report.UsersDiffer = users;
    QCOMPARE(QString::fromStdString(VerifyFailedText(report)), text);
}

// The settings by caption and up to ten users by name, between the counts and "Send again."
void TestSafeSendCore::verifyMessageNames()
{
    VerifyReport report;
    report.SettingsDiffer = 2;
    report.Settings = {"Door 1 ELC time", "Management Code"};
    // Gives the slots 0, 3, 6 and so on up to 33. Ten are named, the last being User 027, and 030
    // and 033 become "and 2 more".
    for (int i = 0; i < 12; ++i)
        report.Users.push_back(3 * i);
    // The count is a field of its own and is not derived from the list, so the test has to set
    // both alike.
    report.UsersDiffer = 12;
    QCOMPARE(QString::fromStdString(VerifyFailedText(report)),
             QStringLiteral("The QEL does not hold what was sent: 2 settings and 12 users differ.\n\n"
                            "Settings: Door 1 ELC time, Management Code\n"
                            "Users: User 000, User 003, User 006, User 009, User 012, User 015, User 018, User 021, "
                            "User 024, User 027 and 2 more\n\nSend again."));
}

void TestSafeSendCore::babblingLineEndsTheSend_data()
{
    // Each row starts the babble after another kind of write, as each kind waits for its reply and
    // needs its own limit.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("result");
    QTest::newRow("after a user write") << "babble@user:4" << int(LinkUserWriteFailed);
    // 66 is the character 'B': the line then repeats that byte without end.
    QTest::newRow("after a user write, 'B' bytes") << "babble@user:0=66" << int(LinkUserWriteFailed);
    QTest::newRow("after a setting") << "babble@door:83" << int(LinkSettingWriteFailed);
    QTest::newRow("after the code update") << "babble@set-code" << int(LinkSettingWriteFailed);
}

void TestSafeSendCore::babblingLineEndsTheSend()
{
    QFETCH(QString, fault);
    QFETCH(int, result);
    DecoderSimulator decoder(decoderWith(1, 2, 0, ""));
    decoder.AddFault(*ParseFault(fault.toStdString()));
    RecordingPrompter prompter;
    // The decoder starts with no management code, so 1357 has to be set and the row for the code
    // update gets its frame.
    DecoderModel model = windowModel(1, 2, 20, "1357");
    // Differs from the decoder's 7, so a door setting is written and can trigger its fault.
    model.Settings.OP[0].ELCTime = 99;
    // Measured on the simulated clock. If a wait had no limit, the test would never come back to
    // compare this value.
    std::uint64_t elapsed = 0;
    const SendReport r = send(decoder, model, SendSafety{}, prompter, true, true, &elapsed);
    // The result names the step that was waiting when the babble began: a user write or a setting,
    // with the code update counted as a setting.
    QCOMPARE(int(r.Result), result);
    // The bounds: far above a real reply, far below "for ever".
    QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
    QVERIFY(!decoder.Babbling()); // the port was closed
}

void TestSafeSendCore::flushIsBounded()
{
    // A line that always has one more byte.
    struct Endless : Link {
        std::uint32_t clock = 0;
        std::size_t reads = 0;
        void Write(const std::uint8_t *, std::size_t) override {}
        std::size_t Read(std::uint8_t *d, std::size_t n)
            override
        {
            ++reads;
            // Each read moves the clock on by 1 ms, which lets the time limit be reached without
            // real waiting.
            clock += 1;
            for (std::size_t i = 0; i < n; ++i)
                d[i] = 0x55;
            return n;
        }
        // Always reports one more byte, so a flush that went on until the input is empty would
        // never end.
        std::size_t InputCount() override { return 1; }
        void ClearBuffers() override {}
        std::uint32_t TickCount() override { return clock; }
    } slow;
    FlushInput(slow);
    // The byte limit holds here too, although it is not the one that ends this flush.
    QVERIFY(slow.reads <= MaxFlushBytes);
    QVERIFY(slow.clock >= MaxFlushMs); // the time bound ended it first (1 ms a byte)

    Endless fast;
    fast.clock = 0;
    // The same endless line, but its clock stands still. The time limit can never be reached, so
    // only the count of bytes is left to stop the flush.
    struct Fast : Endless {
        std::size_t Read(std::uint8_t *d, std::size_t n) override
        {
            ++reads;
            for (std::size_t i = 0; i < n; ++i)
                d[i] = 0x55;
            return n;
        }
    } instant;
    FlushInput(instant);
    QCOMPARE(instant.reads, MaxFlushBytes); // the byte bound ended it
}

void TestSafeSendCore::stopBetweenFrames()
{
    DecoderSimulator decoder(decoderWith(1, 2, 800));
    MemoryStore store;
    SendSafety safety;
    safety.Backup = &store;
    int userFramesSeen = 0;
    // Asked before each frame that changes the decoder: stop once 58 users are in.
    safety.StopRequested = [&] {
        // Counted afresh from the decoder's log at each call, so the answer depends on what really
        // arrived and not on how often the question was asked.
        userFramesSeen = 0;
        for (const ReceivedFrame &f : decoder.Frames())
            if (f.Form == FrameForm::Pair)
                ++userFramesSeen;
        // 29 pair frames carry 58 users. The question comes before a frame is sent, so the 30th
        // pair never goes out.
        return userFramesSeen >= 29;
    };
    RecordingPrompter prompter;
    DecoderModel model = windowModel(1, 2, 800);
    const SendReport r = send(decoder, model, safety, prompter);
    // A requested stop has its own result and failure value, so a caller can tell it from a broken
    // link.
    QCOMPARE(r.Result, LinkCancelled);
    QCOMPARE(r.Failure, SendReport::Stop::Interrupted);
    // The old users are already gone at this point. The caller has to know that in order to offer
    // the backup for a restore.
    QVERIFY(r.UsersCleared);
    QCOMPARE(r.UsersWritten, 58);
    QCOMPARE(r.UsersToWrite, 800);
    QVERIFY(r.BackupTaken);
    QVERIFY(prompter.asked.empty()); // a stop is no failure to report in a dialog
    // Exactly the frames before the stop went out; the decoder holds those 58.
    int pairs = 0;
    for (const ReceivedFrame &f : decoder.Frames())
        pairs += f.Form == FrameForm::Pair;
    // An exact count: no frame slipped out after the stop was requested.
    QCOMPARE(pairs, 29);
    // Slot 57 is the second half of the 29th pair and holds 5057. Slot 58 would have been next and
    // is empty, as the clearing left it.
    QCOMPARE(QString::fromStdString(RecordCode(decoder.Memory().RecordAt(57))), QString("5057"));
    QCOMPARE(QString::fromStdString(RecordCode(decoder.Memory().RecordAt(58))), QString());
}

void TestSafeSendCore::backupNames()
{
    std::tm when{};
    when.tm_year = 2026 - 1900;
    // tm_mon counts from 0, so 11 is December, and tm_year counts from 1900. The values of one
    // digit below test the padding with zeros.
    when.tm_mon = 11;
    when.tm_mday = 15;
    when.tm_hour = 8;
    when.tm_min = 5;
    when.tm_sec = 9;
    QCOMPARE(QString::fromStdString(BackupFileName(when, 1, 2)), QString("2026-12-15_08-05-09_QEL2_series3.qel"));
    // Type and series are printed one higher than they are passed, and a number above 1 is added
    // at the end to keep backups of the same second apart.
    QCOMPARE(QString::fromStdString(BackupFileName(when, 0, 0, 3)), QString("2026-12-15_08-05-09_QEL1_series1_3.qel"));
    // A name the program makes must also be recognised by it, number included, or pruning would
    // never remove that backup.
    QVERIFY(IsBackupFileName(BackupFileName(when, 0, 1, 12)));
    // Near misses that must not count as backups: another ending, an underscore with no number
    // after it, a number that is too long, and a space in place of the underscore. Pruning must
    // leave such files alone.
    for (const char *other : {"notes.qel", "2026-12-15_08-05-09_QEL2_series3.qel.bak",
                              "2026-12-15_08-05-09_QEL2_series3_.qel", "2026-12-15_08-05-09_QEL2_series3_99999999.qel",
                              "2026-12-15 08-05-09_QEL2_series3.qel"})
        QVERIFY2(!IsBackupFileName(other), other);
}

void TestSafeSendCore::pruning()
{
    // 203 backups whose names say 2099 (a clock set ahead once) but written before the one
    // just taken, whose name says 2026: the names must not decide.
    std::vector<BackupEntry> backups;
    std::tm when{};
    when.tm_year = 2099 - 1900;
    when.tm_mday = 1;
    // One name per minute: i = 202 gives 03:22, so all 203 names differ.
    for (int i = 0; i < 203; ++i) {
        when.tm_min = i % 60;
        when.tm_hour = i / 60;
        // 37 and 203 share no factor, so the times 1000 to 1202 each occur once, in an order
        // unlike that of the names. The name for 00:11, for instance, gets 37 * 11 % 203 = 1 and
        // so the second oldest time, 1001.
        backups.push_back({BackupFileName(when, 1, 2), 1000 + (i * 37) % 203}); // times not in name order
    }
    std::tm now{};
    now.tm_year = 126;
    now.tm_mday = 2;
    const std::string current = BackupFileName(now, 1, 2);
    // By its time alone this one would be the first to go. It must stay because it is passed as
    // the current backup.
    backups.push_back({current, 0});              // the clock is back: its time is the oldest
    backups.push_back({"my-own-file.qel", -5});    // never touched
    // The order of the input is turned round, so a result that merely took the first entries would
    // be wrong.
    std::reverse(backups.begin(), backups.end());
    // Called without a limit, it keeps 200 backups: the current one and the 199 newest others. Of
    // the 203 others, 4 are left over, and the file with a foreign name counts neither way.
    const std::vector<std::string> removed = BackupsToRemove(backups, current);
    // 199 others stay beside the current one: the four written first go.
    QCOMPARE(removed.size(), std::size_t(4));
    // The four expected names are picked by their times, 1000 to 1003, which leaves out both the
    // current backup with 0 and the foreign file with -5.
    std::vector<std::string> oldest;
    for (const BackupEntry &b : backups)
        if (b.Name != current && b.WrittenAt >= 1000 && b.WrittenAt < 1004)
            oldest.push_back(b.Name);
    // Both lists are sorted before the comparison, since only the choice of files matters and not
    // the order in which they are returned.
    std::vector<std::string> sorted = removed;
    std::sort(sorted.begin(), sorted.end());
    std::sort(oldest.begin(), oldest.end());
    QCOMPARE(sorted, oldest);

    // The same instant: the later name is the newer.
    const std::vector<std::string> tie =
        BackupsToRemove({{BackupFileName(now, 1, 2, 2), 7}, {BackupFileName(now, 1, 2), 7}}, {}, 1);
    // With a limit of 1 and equal times, the numbered name counts as the newer one and the plain
    // name goes.
    QCOMPARE(tie, std::vector<std::string>{BackupFileName(now, 1, 2)});
    // Even a limit of 0 removes nothing here, as neither name has the form of a backup.
    QVERIFY(BackupsToRemove({{"a.qel", 1}, {"b.qel", 2}}, {}, 0).empty());
}

void TestSafeSendCore::diff_data()
{
    QTest::addColumn<QString>("change");
    // The complete list in its order: settings come before users, and users go by slot.
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("identical") << "" << QStringList{};
    QTest::newRow("one setting") << "elc" << QStringList{"Door 1 ELC time: changed (file: 20; decoder: 10)"};
    QTest::newRow("list setting") << "egress"
                                  << QStringList{"Door 2 EGRESS switch: changed (file: NC Edge; decoder: NO Level)"};
    QTest::newRow("option") << "s2c"
                            << QStringList{"Series 2 Compatibility: changed (file: Enabled; decoder: Disabled)"};
    QTest::newRow("user added") << "add"
                                << QStringList{"User 010: added (file: OP1 Toggle, OP2 Disabled)"};
    // Slot 3 is odd and so has the modes 2 and 1, shown as Toggle and Momentary. A removed user is
    // described from the decoder's side, an added one from the file's.
    QTest::newRow("user removed") << "remove"
                                  << QStringList{"User 003: removed (decoder: OP1 Toggle, OP2 Momentary)"};
    QTest::newRow("user code") << "code" << QStringList{"User 002: code changed"};
    QTest::newRow("user outputs") << "modes"
                                  << QStringList{"User 001: outputs changed (file: OP1 Disabled, OP2 Toggle; "
                                                 "decoder: OP1 Toggle, OP2 Momentary)"};
    QTest::newRow("management code") << "mgmt" << QStringList{"Management Code: changed"};
    // The mode for door 2 alternates with the slot, as in the loop of diff(). Slot 600 is the
    // first one past the end, since 600 users fill the slots 0 to 599.
    QTest::newRow("oversize") << "oversize"
                              << QStringList{"Decoder: changed (file: QEL2 Series 3; decoder: QEL1 Series 3)",
                                             "User 000: Door 2 mode cannot be held: the decoder has one door (file: OP2 Toggle)",
                                             "User 001: Door 2 mode cannot be held: the decoder has one door (file: OP2 Momentary)",
                                             "User 002: Door 2 mode cannot be held: the decoder has one door (file: OP2 Toggle)",
                                             "User 003: Door 2 mode cannot be held: the decoder has one door (file: OP2 Momentary)",
                                             "User 004: Door 2 mode cannot be held: the decoder has one door (file: OP2 Toggle)",
                                             "User 600: cannot be held: the decoder holds 600 users (file: OP1 Momentary)"};
}

void TestSafeSendCore::diff()
{
    QFETCH(QString, change);
    QFETCH(QStringList, lines);
    // The decoder: QEL2 series 3 as a Get reads it.
    SettingsModel dec = SettingsModel::Start();
    dec.Settings.DecoderType = 1;
    dec.RunTypeRule();
    dec.Settings.ManagementCode = "2468";
    for (int i = 0; i < 5; ++i)
        dec.Users[i] = UserSlot{code(i), static_cast<std::uint8_t>(1 + i % 2), static_cast<std::uint8_t>(2 - i % 2)};
    // Copied before the single edit below, so both sides are equal in all but the thing the row is
    // about.
    SettingsModel mine = dec;
    if (change == "elc")
        mine.Settings.OP[0].ELCTime = 20;
    else if (change == "egress")
        mine.Settings.OP[1].Egress = 3;
    else if (change == "s2c")
        mine.Settings.Series2Compatibility = 1;
    else if (change == "add")
        mine.Users[10] = UserSlot{"4321", Toggle, Disabled};
    else if (change == "remove")
        mine.Users[3] = UserSlot{};
    else if (change == "code")
        mine.Users[2].code = "9999";
    else if (change == "modes")
        mine.Users[1] = UserSlot{mine.Users[1].code, Disabled, Toggle};
    else if (change == "mgmt")
        mine.Settings.ManagementCode = "1357";
    else if (change == "oversize") {
        mine.Users[600] = UserSlot{"7777", Momentary, Momentary};
        // Here the decoder is the side that changes, from QEL2 to QEL1, so that the file, still
        // QEL2, becomes too large for it.
        dec.Settings.DecoderType = 0; // the decoder holds 600
        dec.RunTypeRule();
        for (int i = 0; i < 5; ++i)
            dec.Users[i].output2 = mine.Users[i].output2; // one door: output 2 is not compared
    }
    QStringList got;
    for (const Difference &d : DiffModels(mine.Settings, mine.Users, dec.Settings, dec.Users))
        got << QString::fromStdString(DifferenceLine(d, "file"));
    // A comparison of whole lists also catches a line too many, such as a second report of the
    // same user.
    QCOMPARE(got, lines);
    // Never the management code, and never two codes side by side.
    for (const QString &l : got) {
        QVERIFY(!l.contains("1357") && !l.contains("2468"));
        // code(2) is 1014. A line with both 9999 and 1014 would show the old and the new code of
        // one user side by side.
        QVERIFY(!(l.contains("9999") && l.contains(QString::fromStdString(code(2)))));
    }
}

// A decoder that ignores the new management code: everything else is written and verified
// with the old code, and the message says the code was not changed rather than "Incorrect".
void TestSafeSendCore::ignoredCodeChangeIsNamed()
{
    SimConfig c = decoderWith(1, 2, 10, "2468");
    // The decoder confirms the new code but keeps the old one, so the Send sees no error and only
    // the read-back can find out.
    c.Faults.push_back(*ParseFault("drop-write@set-code"));
    DecoderSimulator decoder(c);
    DecoderModel model = windowModel(1, 2, 20, "1357");
    model.LoginCodeBytes = EncodeCode("2468");
    RecordingPrompter prompter;
    SendSafety safety;
    safety.Verify = true;
    const SendReport r = send(decoder, model, safety, prompter);
    QCOMPARE(int(r.Failure), int(SendReport::Stop::VerifyFailed));
    // The refused code has a flag of its own and is not counted as a setting that differs. That is
    // why the sum below is 0 although the check failed.
    QVERIFY(r.Verify.CodeNotChanged);
    QCOMPARE(r.Verify.SettingsDiffer + r.Verify.UsersDiffer, 0);
    // One message only: the failed login with the new code must not produce a message of its own
    // first.
    QCOMPARE(int(prompter.asked.size()), 1);
    QCOMPARE(prompter.asked[0].title, QStringLiteral("Management Code Error"));
    QVERIFY2(prompter.asked[0].text.startsWith("The management code was not changed: the QEL still takes its old code.\n"
                                               "Everything else was written and verified."),
             qPrintable(prompter.asked[0].text));
    // The simulator's memory confirms what the message claims, that the old code is still the
    // valid one.
    QVERIFY(decoder.Memory().ManagementCode() == EncodeCode("2468"));
}

// A file holding only users or only settings is compared on that alone; codes of users added
// or removed only when asked for; a code beyond the users shown that a Send would write is
// listed as the check before a Send finds it.
void TestSafeSendCore::diffPartsAndCodes()
{
    SettingsModel dec = SettingsModel::Start();
    dec.Settings.DecoderType = 1;
    dec.RunTypeRule(); // 800 users
    // A user the decoder has and the file lacks, which gives the "removed" line.
    dec.Users[3] = UserSlot{"1021", Toggle, Momentary};
    SettingsModel mine = SettingsModel::Start();
    mine.Settings.DecoderType = 1;
    mine.Settings.DecoderSeries = 1;
    mine.RunTypeRule(); // 400 shown
    mine.Settings.OP[0].ELCTime = 20;
    mine.Users[10] = UserSlot{"4321", Toggle, Disabled};
    // Past the 400 slots of a series 2 but still within the model's table, where a Send would pick
    // it up. The decoder has 800 slots, so the line is about the file's own limit and not about
    // space.
    mine.Users[450] = UserSlot{"5555", Momentary, Disabled};
    // The three values switch on, in this order, the comparison of settings, that of users, and
    // the printing of codes.
    const auto lines = [&](const DiffOptions &o) {
        QStringList got;
        for (const Difference &d : DiffModels(mine.Settings, mine.Users, dec.Settings, dec.Users, o))
            got << QString::fromStdString(DifferenceLine(d, "file"));
        return got;
    };
    // A different type or series is reported in all three cases, even when only one part is
    // compared, because it decides how the rest has to be read.
    const QString decoderLine = "Decoder: changed (file: QEL2 Series 2; decoder: QEL2 Series 3)";
    QCOMPARE(lines({true, false, false}), QStringList({decoderLine, "Door 1 ELC time: changed (file: 20; decoder: 10)"}));
    // The changed ELC time is missing here, just as the users are missing from the line above.
    QCOMPARE(lines({false, true, false}),
             QStringList({decoderLine, "User 003: removed (decoder: OP1 Toggle, OP2 Momentary)",
                          "User 010: added (file: OP1 Toggle, OP2 Disabled)",
                          "User 450: beyond the 400 users shown, yet a Send writes it"}));
    // The same lines as before, now with codes. Only the third option brings them into the text.
    QCOMPARE(lines({false, true, true}),
             QStringList({decoderLine, "User 003: removed (decoder: 1021, OP1 Toggle, OP2 Momentary)",
                          "User 010: added (file: 4321, OP1 Toggle, OP2 Disabled)",
                          "User 450: beyond the 400 users shown, yet a Send writes it (file: 5555)"}));
}

void TestSafeSendCore::diffLines()
{
    // A whole table of users against an empty decoder: one line per slot, slot order.
    SettingsModel dec = SettingsModel::Start();
    // Both sides start from the same fresh model, so the settings are equal and only the users can
    // produce differences.
    SettingsModel mine = dec;
    // 600 fills the fresh model to its last slot, with the codes 100 to 699.
    for (int i = 0; i < 600; ++i)
        mine.Users[i] = UserSlot{std::to_string(100 + i), Momentary, Disabled};
    const auto diffs = DiffModels(mine.Settings, mine.Users, dec.Settings, dec.Users);
    QCOMPARE(diffs.size(), std::size_t(600));
    // First slot 0, last slot 599 and 600 entries in all: none is missing, doubled or reported as
    // beyond the end.
    QCOMPARE(diffs.front().Slot, 0);
    QCOMPARE(diffs.back().Slot, 599);
    QVERIFY(std::all_of(diffs.begin(), diffs.end(),
                        [](const Difference &d) { return d.What == Difference::Kind::UserAdded; }));
}

QTEST_GUILESS_MAIN(TestSafeSendCore)
#include "tst_safesend_core.moc"
