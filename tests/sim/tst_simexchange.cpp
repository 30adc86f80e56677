// The program's own Get and Send against the simulated decoder: what a Send writes, a later
// Get reads back, on every series, and each injected fault ends in the result it should.
#include <QtTest>

#include <deque>
#include <functional>

#include "comm/Codec.h"
#include "comm/GetSend.h"
#include "sim/DecoderSimulator.h"
#include "sim/SimulatedLink.h"

using namespace qel;
using namespace qel::sim;

namespace {

// Stands in for the person at the program's dialogs. Each Ask takes the next number from the front
// of answers, and gives 1 once the list is empty, so a test that lists nothing takes the first
// choice every time. The titles are kept so a test can check both how many questions came and
// which ones.
struct Answers : Prompter {
    std::deque<int> answers;
    std::function<void()> onAsk; // what the installer does before answering
    QStringList titles;
    int Ask(const std::string &title, const std::string &, const std::string &, int, int) override
    {
        titles << QString::fromStdString(title);
        // Runs before the answer is returned, so a change made to the decoder here is already in
        // place when the program acts on that answer.
        if (onAsk)
            onAsk();
        if (answers.empty())
            return 1;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
};

SimConfig decoderConfig(int type, int series, char revision, const std::string &code)
{
    SimConfig c;
    c.Type = QelType(type);
    c.Series = series;
    c.Revision = revision;
    c.Settings.ManagementCode = code;
    return c;
}

// A window model for this decoder as the user selected it, with the code typed in.
void selectDecoder(GetModel &m, int type, int series, const std::string &code)
{
    // The tests count type and series from 1 and the model counts from 0: a QEL2 series 3 is
    // passed in as 2 and 3 and stored as 1 and 2.
    m.Settings.DecoderType = type - 1;
    m.Settings.DecoderSeries = series - 1;
    // Has to follow both assignments, since the number of active users depends on type and series
    // together.
    m.TypeSeriesChanged();
    m.Settings.ManagementCode = code;
    // The model holds the code as text and as encoded bytes in separate fields. Set both together,
    // or the two disagree.
    m.ManagementCodeBytes = EncodeCode(code);
}

// Settings unlike the defaults everywhere, within what this kind of decoder takes.
void changeSettings(DecoderSettings &s, bool series3Mode, bool twoDoor)
{
    for (int d = 0; d < 2; ++d) {
        DoorSettings &o = s.OP[std::size_t(d)];
        o.AutoRelock = 0;
        // In series 3 mode the doors get different values, 3 and 2, so doors swapped on the way
        // would fail the comparison. Otherwise both get 1.
        o.Egress = series3Mode ? 3 - d : 1;
        o.ELCType = 1;
        o.ELCTime = 25 + d;
        o.DoorInput = 1;
        // 300 and 301 do not fit in one byte: a time cut to its low byte would come back as 44 or
        // 45 and fail the comparison.
        o.DOTLTime = 300 + d;
        o.DoorForced = 0;
        o.MinLockout = 1;
        o.TwoCodesMode = 3 - d;
        o.TwoCodesTime = 200 + d;
    }
    s.DefaultCodeMode = twoDoor ? 6 : 1;
    s.MomentaryCodesCancelToggle = 1;
    s.DTAInputtoDoorControl = twoDoor ? 2 : 0;
}

} // namespace

class TestSimExchange : public QObject {
    Q_OBJECT

private slots:
    void sendThenGet_data();
    void sendThenGet();
    void earlyRevisionAsksForProgramMode();
    void getFaults_data();
    void getFaults();
    void sendFaults_data();
    void sendFaults();
};

// A revision of 0 stands for a decoder without a letter. The rows with no letter or 'a' on series
// 3 start in program mode, because such a decoder otherwise makes the Send stop and ask, which
// earlyRevisionAsksForProgramMode covers.
void TestSimExchange::sendThenGet_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("series");
    QTest::addColumn<int>("revision");
    QTest::addColumn<bool>("compatibility");
    QTest::addColumn<bool>("programMode");

    QTest::newRow("QEL2 series 3 'c'") << 2 << 3 << int('c') << false << false;
    QTest::newRow("QEL1 series 3 'd'") << 1 << 3 << int('d') << false << false;
    QTest::newRow("QEL2 series 3 'b'") << 2 << 3 << int('b') << false << false;
    QTest::newRow("QEL2 series 3, no letter") << 2 << 3 << 0 << false << true;
    QTest::newRow("QEL1 series 3 'a'") << 1 << 3 << int('a') << false << true;
    QTest::newRow("QEL2 series 3 compatible") << 2 << 3 << int('c') << true << false;
    QTest::newRow("QEL2 series 2") << 2 << 2 << 0 << false << false;
    QTest::newRow("QEL1 series 2") << 1 << 2 << 0 << false << false;
    QTest::newRow("QEL2 series 1") << 2 << 1 << 0 << false << false;
    QTest::newRow("QEL1 series 1") << 1 << 1 << 0 << false << false;
}

// Sends from one model and reads into a second, fresh one, so values that match can only have come
// through the decoder's memory.
void TestSimExchange::sendThenGet()
{
    QFETCH(int, type);
    QFETCH(int, series);
    QFETCH(int, revision);
    QFETCH(bool, compatibility);
    QFETCH(bool, programMode);

    // No management code yet: the decoder is unguarded and takes the new one.
    SimConfig c = decoderConfig(type, series, char(revision), "");
    c.ProgramMode = programMode;
    // Old contents the Send has to remove: slot 9 is not among the slots sent and must read back
    // empty, slot 3 gets another code, and 5555 moves from slot 9 to slot 3.
    c.Users = {{9, "5555", 1, 1}, {3, "777", 2, 2}};
    DecoderSimulator decoder(c);
    SimulatedLink link(decoder);
    Progress progress;
    Answers answers; // series 1: "Yes", program just the codes

    GetModel out;
    selectDecoder(out, type, series, "");
    out.Settings.Series2Compatibility = compatibility ? 1 : 0;
    // Needed a second time because compatibility changes the user count: a QEL2 series 3 goes from
    // 800 users to 400.
    out.TypeSeriesChanged();
    const bool twoDoor = type == 2, series3Mode = series == 3 && !compatibility;
    changeSettings(out.Settings, series3Mode, twoDoor);
    out.Settings.ManagementCode = "13579";
    out.ManagementCodeBytes = EncodeCode("13579");
    const int active = out.Users.ActiveUserCount;
    QCOMPARE(active, series3Mode ? (twoDoor ? 800 : 600) : 400);
    // Covers the first and last active slot, a nine-digit code and one with * and #. The gaps,
    // such as slots 2 and 4, check that empty slots come back empty.
    const std::pair<int, const char *> codes[] = {{0, "1001"}, {1, "1002"}, {3, "5555"}, {5, "123456789"},
                                                  {6, "8*#0"},  {active - 1, "4444"}};
    // The two outputs differ in every slot, so an exchange of the doors would show: slot 1 gets 1
    // and 2, slot 5 gets 2 and 0.
    for (auto [slot, code] : codes)
        out.Users[slot] = {code, std::uint8_t(slot % 3), std::uint8_t((slot + 1) % 3)};

    QCOMPARE(SendToDecoder(link, progress, answers, out, true, true), LinkResult(0));
    QCOMPARE(answers.titles.size(), series == 1 ? 1 : 0);

    if (series != 1 && !programMode) { // from now on the new code guards the decoder
        GetModel wrong;
        selectDecoder(wrong, type, series, "2468");
        // The same result getFaults expects for a refused login, so the wrong code must be turned
        // down and not merely time out, which would give 1.
        QCOMPARE(GetFromDecoder(link, progress, answers, wrong, true, false), LinkResult(2));
        answers.titles.clear();
    }
    GetModel in;
    selectDecoder(in, type, series, "13579");
    QCOMPARE(GetFromDecoder(link, progress, answers, in, true, true), LinkResult(0));
    // The second model is not told about compatibility, so its count has to follow what the Get
    // read: 400 for the compatible row, 800 for the same decoder without it.
    QCOMPARE(in.Users.ActiveUserCount, active);
    for (int slot = 0; slot < active; ++slot) {
        const UserSlot &sent = out.Users[slot];
        const UserSlot &got = in.Users[slot];
        QCOMPARE(got.code, sent.code);
        // Output modes are compared only where a code exists, and the second output only on a
        // QEL2, although a value for it is set in the model for a QEL1 too.
        if (!sent.code.empty()) {
            QCOMPARE(got.output1, sent.output1);
            if (twoDoor)
                QCOMPARE(got.output2, sent.output2);
        }
    }
    if (series == 1)
        return; // settings cannot be programmed on series 1
    QCOMPARE(in.Settings.ManagementCode, std::string("13579"));
    QCOMPARE(in.Settings.OP[0], out.Settings.OP[0]);
    if (twoDoor)
        QCOMPARE(in.Settings.OP[1], out.Settings.OP[1]);
    if (series == 3) {
        QCOMPARE(in.Settings.Series2Compatibility, out.Settings.Series2Compatibility);
        // changeSettings fills these three options for every row, but they are expected back only
        // from a series 3 outside compatibility.
        if (series3Mode) {
            QCOMPARE(in.Settings.DefaultCodeMode, out.Settings.DefaultCodeMode);
            QCOMPARE(in.Settings.MomentaryCodesCancelToggle, out.Settings.MomentaryCodesCancelToggle);
            QCOMPARE(in.Settings.DTAInputtoDoorControl, out.Settings.DTAInputtoDoorControl);
        }
    }
}

// Runs the same Send twice against a revision 'a' decoder that is not in program mode. With Retry
// it must finish after a single question; with Cancel it must return -1 and leave the decoder's
// setting alone.
void TestSimExchange::earlyRevisionAsksForProgramMode()
{
    for (int answer : {1, 2}) { // Retry after pressing the button; Cancel
        DecoderSimulator decoder(decoderConfig(2, 3, 'a', ""));
        SimulatedLink link(decoder);
        Progress progress;
        Answers answers;
        answers.answers = {answer};
        // Program mode is switched on only in the Retry run, while the question is open, as if the
        // button were pressed before answering.
        answers.onAsk = [&] { decoder.SetProgramMode(answer == 1); };
        GetModel out;
        selectDecoder(out, 2, 3, "");
        out.Settings.OP[0].ELCTime = 99;
        QCOMPARE(SendToDecoder(link, progress, answers, out, true, false), LinkResult(answer == 1 ? 0 : -1));
        QCOMPARE(answers.titles, QStringList{"Error Sending Settings"});
        // Read straight from the decoder's memory: 99 is the value sent, 10 the one the decoder
        // already held.
        QCOMPARE(decoder.Memory().DoorSetting(1, 83, 3), answer == 1 ? 99 : 10);
    }
}

void TestSimExchange::getFaults_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<int>("result");

    QTest::newRow("none") << "" << 0;
    QTest::newRow("refused login") << "refuse-login" << 2;
    QTest::newRow("login unanswered") << "no-reply@login" << 1;
    QTest::newRow("dropped at once") << "drop@frame:0" << 1;
    QTest::newRow("type query unanswered") << "no-reply@type-query" << 1;
    QTest::newRow("stray byte after login") << "stray-after@login=1" << 3;
    QTest::newRow("wrong header") << "wrong-header=3" << 3;
    QTest::newRow("read refused") << "reply-b@read-header" << 2;
    QTest::newRow("no header") << "no-reply@read-header" << 1;
    QTest::newRow("settings checksum once") << "bad-checksum@settings" << 0;
    QTest::newRow("settings checksum twice") << "bad-checksum@settings*2" << 4;
    QTest::newRow("code block checksum once") << "bad-checksum@code-block:5" << 0;
    QTest::newRow("code block checksum twice") << "bad-checksum@code-block:5*2" << 4;
    // Either fault alone is recovered, but together they end in 4: a retry spent on the settings
    // is not there again for block 0. The next row shows that two different code blocks can each
    // fail once.
    QTest::newRow("settings then first block") << "bad-checksum@settings;bad-checksum@code-block:0" << 4;
    QTest::newRow("two blocks once each") << "bad-checksum@code-block:1;bad-checksum@code-block:2" << 0;
    QTest::newRow("short code block") << "short-block@code-block:3" << 4;
    QTest::newRow("short settings block") << "short-block@settings" << 0;
    QTest::newRow("dropped in the blocks") << "drop@code-block:7" << 4;
}

void TestSimExchange::getFaults()
{
    QFETCH(QString, faults);
    QFETCH(int, result);

    SimConfig c = decoderConfig(2, 3, 'c', "");
    c.Users = {{700, "2580", 1, 2}};
    // Skipping empty parts lets the "none" row run without faults, as its empty text would
    // otherwise yield one empty part to parse.
    for (const QString &f : faults.split(';', Qt::SkipEmptyParts)) {
        const auto parsed = ParseFault(f.toStdString());
        // Ends the test on a fault text that does not parse, before the empty result is
        // dereferenced below.
        QVERIFY2(parsed, qPrintable(f));
        c.Faults.push_back(*parsed);
    }
    DecoderSimulator decoder(c);
    SimulatedLink link(decoder);
    Progress progress;
    Answers answers;
    GetModel m;
    selectDecoder(m, 2, 3, "");
    QCOMPARE(GetFromDecoder(link, progress, answers, m, true, true), LinkResult(result));
    QCOMPARE(m.Users[700].code, std::string(result == 0 ? "2580" : ""));
    // A fault the program recovers from must pass without a message; a failed Get shows exactly
    // one.
    QCOMPARE(answers.titles.size(), result == 0 ? 0 : 1);
}

// The slot5 column is the code the decoder itself holds in slot 5 afterwards. In these rows a
// failed step gives 6 for settings, 3 for the clear and 5 for users.
void TestSimExchange::sendFaults_data()
{
    QTest::addColumn<int>("series");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("slot5");

    QTest::newRow("refused setting") << 3 << "refuse-setting@door:83" << 6 << "";
    QTest::newRow("setting unanswered") << 2 << "no-reply@door:85" << 6 << "";
    QTest::newRow("refused option") << 3 << "refuse-setting@option:91" << 6 << "";
    QTest::newRow("clear refused") << 3 << "reply-b@clear" << 3 << "";
    QTest::newRow("clear unanswered") << 2 << "no-reply@clear" << 3 << "";
    QTest::newRow("user unanswered") << 3 << "unanswered-user@user:5" << 5 << "";
    QTest::newRow("user refused") << 2 << "reply-b@user:5" << 5 << "";
    QTest::newRow("stray bytes before 'F'") << 3 << "stray-before@user:5=3" << 0 << "1357";
    QTest::newRow("conflict names a slot") << 2 << "conflict@user:5=9" << 0 << "1357";
    // The slot stays unwritten; the program does not let that pass as success.
    QTest::newRow("conflict without slot") << 2 << "conflict-no-slot@user:5" << 5 << "";
    QTest::newRow("conflict twice") << 1 << "conflict@user:5*2=9" << 0 << "1357";
    QTest::newRow("dropped in the users") << 3 << "drop@user:5" << 5 << "";
}

void TestSimExchange::sendFaults()
{
    QFETCH(int, series);
    QFETCH(QString, fault);
    QFETCH(int, result);
    QFETCH(QString, slot5);

    SimConfig c = decoderConfig(2, series, 'c', "");
    c.Users = {{9, "9999", 1, 1}};
    const auto parsed = ParseFault(fault.toStdString());
    QVERIFY(parsed);
    c.Faults = {*parsed};
    DecoderSimulator decoder(c);
    SimulatedLink link(decoder);
    Progress progress;
    Answers answers;
    GetModel m;
    selectDecoder(m, 2, series, "");
    m.Settings.OP[0].ELCTime = 30;
    m.Settings.OP[0].DOTLTime = 90;
    m.Settings.MomentaryCodesCancelToggle = 1;
    m.Users[5] = {"1357", 1, 1};
    m.Users[9] = {"9999", 1, 1};
    // Series 1 takes no settings, so they are left out there and the question about sending just
    // the codes does not arise.
    QCOMPARE(SendToDecoder(link, progress, answers, m, series != 1, true), LinkResult(result));
    // Looks at the decoder's memory instead of doing a Get, so the check does not depend on a
    // second exchange.
    QCOMPARE(RecordCode(decoder.Memory().RecordAt(5)), slot5.toStdString());
    // The conflict rows name slot 9, which holds a code that is also being sent. Resolving the
    // conflict must not cost that slot its code.
    if (result == 0)
        QCOMPARE(RecordCode(decoder.Memory().RecordAt(9)), std::string("9999"));
}

// These tests use no window or event loop, so they run without an application object.
QTEST_APPLESS_MAIN(TestSimExchange)
#include "tst_simexchange.moc"
