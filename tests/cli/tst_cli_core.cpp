// The core pieces qelctl stands on, against the in-process simulator: a Send that keeps the
// decoder's management code, the stops before anything is read or written, and partial
// settings files.
#include <QtTest>

#include "comm/SimSession.h"
#include "files/SettingsFile.h"

using namespace qel;
using namespace qel::sim;
using qeltest::RecordingLink;
using qeltest::RecordingPrompter;

namespace {

// Takes the five code bytes straight from the simulator's settings memory and decodes them, so the
// tests compare what the decoder really stored and not what the model believes it sent.
std::string heldCode(const DecoderSimulator &d)
{
    CodeBytes b{};
    std::copy_n(d.Memory().Settings.begin() + mem::ManagementCode, 5, b.begin());
    return DecodeCode(b);
}

// Users sit in slots 0 and 1, while fileModel fills slots 0 and 3, so slot 3 holds a code only
// once a send has written it.
SimConfig decoderWithCode(const std::string &code)
{
    SimConfig c;
    c.Settings.ManagementCode = code;
    c.Users = {{0, "1000", 1, 1}, {1, "1007", 1, 2}};
    return c;
}

// The file a send would load: QEL2 series 3, users in slots 0 and 3.
DecoderModel fileModel(const std::string &code)
{
    DecoderModel m;
    m.Settings.DecoderType = 1;
    m.Settings.DecoderSeries = 2;
    m.Settings.ManagementCode = code;
    m.TypeSeriesChanged();
    // The model carries the code twice, as text in Settings and encoded here. Both come from the
    // same argument, so a test cannot send one and compare the other.
    m.ManagementCodeBytes = EncodeCode(code);
    m.Users[0] = {"4321", Momentary, Toggle};
    m.Users[3] = {"8765", Toggle, Disabled};
    return m;
}

// Searches the frames the link recorded on their way to the decoder. Commands are looked up as
// addresses in the 0xFF00 page, so 0xFF00 | CmdClearUsers finds a clear wherever it stood in the
// exchange.
bool wroteAddress(const RecordingLink &link, int address)
{
    for (const auto &w : link.writes)
        if (qeltest::FrameAddress(w) == address)
            return true;
    return false;
}

} // namespace

class TestCliCore : public QObject {
    Q_OBJECT
private slots:
    void managementCodeOnSend_data();
    void managementCodeOnSend();
    void beforeWriteStopsBeforeAnyWrite();
    void beforeReadStopsBeforeTheRead();
    void partialFiles_data();
    void partialFiles();
};

void TestCliCore::managementCodeOnSend_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("fileCode");
    QTest::addColumn<QString>("held");
    QTest::addColumn<bool>("changed");
    QTest::newRow("empty file code kept") << true << "" << "2468" << false;
    QTest::newRow("same code") << true << "2468" << "2468" << false;
    QTest::newRow("different code") << true << "1357" << "1357" << true;
    // The window (no options) still stores what its field holds, as it always has.
    QTest::newRow("window, empty code") << false << "" << "" << true;
}

// Each row starts from a decoder holding 2468 and sends a file with another, the same or no code.
// The test then checks three things that must agree: the stored code, the CodeChanged report and
// the frames written.
void TestCliCore::managementCodeOnSend()
{
    QFETCH(bool, keep);
    QFETCH(QString, fileCode);
    QFETCH(QString, held);
    QFETCH(bool, changed);
    DecoderSimulator decoder(decoderWithCode("2468"));
    RecordingLink link(decoder);
    Progress progress;
    RecordingPrompter prompter;
    DecoderModel model = fileModel(fileCode.toStdString());
    // The login code is set apart from the file's code. The decoder holds 2468 in every row, so
    // this must not follow fileCode, or the rows with 1357 and with no code would log in with the
    // wrong one.
    model.LoginCodeBytes = EncodeCode("2468");
    SendOptions options;
    options.KeepCodeWhenEmpty = keep;
    // Without keep the send gets a null options pointer, as the window passes none. CodeChanged
    // then stays untouched, which is why it is compared only when keep is set.
    const LinkResult r = SendToDecoder(link, progress, prompter, model, true, true, keep ? &options : nullptr);
    QCOMPARE(int(r), int(LinkOk));
    QVERIFY(prompter.asked.empty());
    QCOMPARE(QString::fromStdString(heldCode(decoder)), held);
    if (keep)
        QCOMPARE(options.CodeChanged, changed);
    // An unchanged code must mean that no set-code frame was sent at all. Comparing the held code
    // alone would not tell a kept 2468 from one written over itself.
    QCOMPARE(wroteAddress(link, 0xFF00 | CmdSetManagementCode), changed);
    // The users went in with the code the decoder holds by then.
    qel::UserSlot slot3;
    DecodeUserRecord(decoder.Memory().RecordAt(3), true, slot3);
    QCOMPARE(QString::fromStdString(slot3.code), QString("8765"));
}

void TestCliCore::beforeWriteStopsBeforeAnyWrite()
{
    DecoderSimulator decoder(decoderWithCode(""));
    const auto before = decoder.Memory();
    RecordingLink link(decoder);
    Progress progress;
    RecordingPrompter prompter;
    DecoderModel model = fileModel("1357");
    SendOptions options;
    int seen = -1;
    // Returning false is the refusal under test. The value copied to seen proves that the callback
    // ran, since it starts at -1.
    options.BeforeWrite = [&](const DecoderModel &m) {
        seen = m.Users.ActiveUserCount;
        return false;
    };
    const LinkResult r = SendToDecoder(link, progress, prompter, model, true, true, &options);
    QCOMPARE(int(r), int(LinkCancelled));
    QCOMPARE(seen, 800);           // called with the identified decoder
    QVERIFY(prompter.asked.empty()); // no message of its own: the caller says why
    QVERIFY(!options.CodeChanged);
    QVERIFY(!wroteAddress(link, 0xFF00 | CmdSetManagementCode));
    QVERIFY(!wroteAddress(link, 0xFF00 | CmdClearUsers));
    // Settings and user codes are compared with the copy taken before the send, which catches a
    // write through any command, not only the two looked for above.
    QVERIFY(decoder.Memory().Settings == before.Settings);
    QVERIFY(decoder.Memory().Codes == before.Codes);
    QVERIFY(!link.IsOpen());
}

void TestCliCore::beforeReadStopsBeforeTheRead()
{
    SimConfig c;
    // The simulator counts series from 1 and the model from 0: Series = 1 here is seen as
    // DecoderSeries 0 in the callback below.
    c.Series = 1;
    DecoderSimulator decoder(c);
    RecordingLink link(decoder);
    Progress progress;
    RecordingPrompter prompter;
    GetModel model;
    model.TypeSeriesChanged();
    int series = -1;
    const LinkResult r = GetFromDecoder(link, progress, prompter, model, true, true, [&](const DecoderModel &m) {
        series = m.Settings.DecoderSeries;
        return false;
    });
    QCOMPARE(int(r), int(LinkCancelled));
    QCOMPARE(series, 0);
    QVERIFY(prompter.asked.empty());
    QVERIFY(!wroteAddress(link, 0xFF00 | CmdReadMemory));
    QVERIFY(!link.IsOpen());
}

void TestCliCore::partialFiles_data()
{
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("hasSettings");
    QTest::addColumn<bool>("hasUsers");
    QTest::newRow("all") << int(SettingsFileParts::All) << true << true;
    QTest::newRow("settings only") << int(SettingsFileParts::SettingsOnly) << true << false;
    QTest::newRow("users only") << int(SettingsFileParts::UsersOnly) << false << true;
}

// Writes one model with the chosen parts, checks the bytes, then reads them over a second model
// filled with other values. What the file leaves out must keep those other values.
void TestCliCore::partialFiles()
{
    QFETCH(int, parts);
    QFETCH(bool, hasSettings);
    QFETCH(bool, hasUsers);
    SettingsModel written = SettingsModel::Start();
    written.Settings.DecoderType = 1;
    written.Settings.ManagementCode = "2580";
    written.RunTypeRule();
    written.Settings.OP[0].ELCTime = 42;
    written.Users[7] = {"7777", Toggle, Momentary};
    StringSink sink;
    QVERIFY(WriteSettingsFile(sink, written.Settings, written.Users, SettingsFileParts(parts)));
    const QByteArray bytes = QByteArray::fromStdString(sink.Bytes);
    // The header and the decoder type are expected in all three rows, so a users-only file still
    // names the decoder it belongs to.
    QVERIFY(bytes.startsWith("[QEL SETTINGS FILES]\n\nDecoderType = 5\n"));
    QCOMPARE(bytes.contains("\nManagementCode = 2580\n"), hasSettings);
    QCOMPARE(bytes.contains("\nOP1ELCTime = 42\n"), hasSettings);
    // Every slot gets a line, filled or empty, so one user still gives 800 lines. That is why
    // reading the users part also blanks slot 2 of the loaded model further down.
    QCOMPARE(bytes.count("\nUser"), hasUsers ? 800 : 0);

    // Read over what was there, a partial file changes only what it holds.
    SettingsModel loaded = SettingsModel::Start();
    loaded.Settings.DecoderType = 1;
    loaded.RunTypeRule();
    loaded.Settings.OP[0].ELCTime = 9;
    loaded.Users[2] = {"2222", Momentary, Momentary};
    QVERIFY(ReadSettingsFile(sink.Bytes, loaded));
    QCOMPARE(loaded.Settings.OP[0].ELCTime, hasSettings ? 42 : 9);
    QCOMPARE(QString::fromStdString(loaded.Users[2].code), hasUsers ? QString() : QString("2222"));
    QCOMPARE(QString::fromStdString(loaded.Users[7].code), hasUsers ? QString("7777") : QString());
}

QTEST_GUILESS_MAIN(TestCliCore)
#include "tst_cli_core.moc"
