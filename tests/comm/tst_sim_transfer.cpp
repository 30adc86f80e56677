// Get and Send against the decoder simulator, in process on its virtual clock.
#include <QtTest>

#include "comm/GetSend.h"
#include "model/TypeRule.h"
#include "sim/SimulatedLink.h"

using namespace qel;
using namespace qel::sim;

namespace {

// Hands out the scripted answers in order and falls back to 1 once they run out. Titles and texts
// pile up over all transfers that share the object.
struct Answers : Prompter {
    std::deque<int> answers;
    QStringList titles, texts;
    int Ask(const std::string &t, const std::string &x, const std::string &, int, int) override
    {
        titles << QString::fromStdString(t);
        texts << QString::fromStdString(x);
        if (answers.empty())
            return 1;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
};

// A window with these values, as the user would have set them for the decoder in hand.
GetModel windowFor(int type, int series, int compatibility, const std::string &code)
{
    GetModel m;
    DecoderSettings &s = m.Settings;
    s.DecoderType = type;
    s.DecoderSeries = series;
    s.Series2Compatibility = compatibility;
    s.ManagementCode = code;
    // The code is held as text and as bytes, and both must be set from the same value.
    m.ManagementCodeBytes = EncodeCode(code);
    // ApplyTypeRule works from type, series and compatibility, so it must follow them. Its result
    // is the number of active slots, which fillUsers and the comparisons rely on.
    m.Users.ActiveUserCount = ApplyTypeRule(s);
    return m;
}

// Settings a decoder of this kind can hold, all away from the defaults.
void fillSettings(GetModel &m)
{
    DecoderSettings &s = m.Settings;
    const bool series3Mode = IsSeries3Mode(s);
    const bool series3 = s.DecoderSeries == 2;
    // The second door is filled only where there is one. Several values differ between the doors,
    // so that swapped doors show up in a comparison: ELCTime is 25 and 26, TwoCodesTime 200 and
    // 199.
    for (int d = 0; d < (IsTwoDoor(s) ? 2 : 1); ++d) {
        DoorSettings &o = s.OP[static_cast<std::size_t>(d)];
        o.AutoRelock = 0;
        // In series-3 mode the doors get 3 and 2, values a decoder with only two Egress choices
        // could not hold.
        o.Egress = series3Mode ? 3 - d : 1;
        o.ELCType = 1;
        o.ELCTime = 25 + d;
        o.DoorInput = 1;
        // 300 and 1300 both need two bytes, so a lost or swapped byte would be noticed.
        o.DOTLTime = 300 + 1000 * d;
        o.DoorForced = 0;
        o.MinLockout = 1;
        o.TwoCodesMode = 2 + d;
        o.TwoCodesTime = 200 - d;
    }
    // These three are set only in series-3 mode; roundTrip likewise leaves them out of its
    // comparison for the compatibility rows.
    if (series3Mode) {
        s.MomentaryCodesCancelToggle = 1;
        s.DefaultCodeMode = IsTwoDoor(s) ? 6 : 1;
        s.DTAInputtoDoorControl = IsTwoDoor(s) ? 2 : 0;
    }
    (void)series3;
}

void fillUsers(GetModel &m)
{
    // Needs a window whose type rule has run, because both the door count and the last slot come
    // from it.
    const bool two = IsTwoDoor(m.Settings);
    const int n = m.Users.ActiveUserCount;
    auto put = [&](int slot, const char *code, std::uint8_t op1, std::uint8_t op2) {
        // With one door the second output is stored as Disabled, so the table holds only what such
        // a decoder can return. Slot 5 then has both outputs Disabled.
        m.Users[slot] = {code, op1, two ? op2 : std::uint8_t(Disabled)};
    };
    put(0, "1234", Toggle, Momentary);
    put(1, "5678", Momentary, Disabled); // a pair with slot 0 on series 3
    put(5, "*#0", Disabled, Toggle);     // a single frame
    // The last slot of the first block; together with slot 50 it tests the block boundary from
    // both sides.
    put(49, "999999999", Momentary, Toggle);
    put(50, "102", Toggle, Toggle);      // first slot of the second block
    // The last active slot catches a transfer that stops one short.
    put(n - 1, "4321", Momentary, Momentary);
}

// Stops at the first slot that differs and describes it in why; on success why is left as it was.
// Slots from count on are not looked at.
bool sameUsers(const UserTable &a, const UserTable &b, int count, QString *why)
{
    for (int i = 0; i < count; ++i)
        if (!(a[i] == b[i])) {
            *why = QStringLiteral("slot %1: '%2' %3/%4 vs '%5' %6/%7")
                       .arg(i)
                       .arg(QString::fromStdString(a[i].code))
                       .arg(a[i].output1)
                       .arg(a[i].output2)
                       .arg(QString::fromStdString(b[i].code))
                       .arg(b[i].output1)
                       .arg(b[i].output2);
            return false;
        }
    return true;
}

SimConfig decoderConfig(int type, int series, char revision)
{
    SimConfig c;
    c.Type = type == 0 ? QelType::QEL1 : QelType::QEL2;
    // The tests count series from 0 as the window does, the simulator from 1, so index 2 becomes
    // series 3.
    c.Series = series + 1;
    c.Revision = revision;
    return c;
}

} // namespace

class TestSimTransfer : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void unchangedSettingsSendNothing();
    void loginCodeThenNewCode_data();
    void loginCodeThenNewCode();
    void earlyRevisionNeedsProgramMode();
    void faults_data();
    void faults();
};

void TestSimTransfer::roundTrip_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("series");      // index: 0 "1", 1 "2", 2 "3"
    QTest::addColumn<int>("compatibility");
    QTest::addColumn<char>("revision");
    QTest::addColumn<QString>("code");
    // Index 0 rows carry no code and no revision letter. Compatibility is tried only with index 2,
    // once with one door and once with two.
    QTest::newRow("QEL1 series 1") << 0 << 0 << 0 << '\0' << "";
    QTest::newRow("QEL2 series 1") << 1 << 0 << 0 << '\0' << "";
    QTest::newRow("QEL1 series 2") << 0 << 1 << 0 << '\0' << "2468";
    QTest::newRow("QEL2 series 2") << 1 << 1 << 0 << '\0' << "13579";
    QTest::newRow("QEL1 series 3") << 0 << 2 << 0 << 'c' << "123456789";
    QTest::newRow("QEL2 series 3") << 1 << 2 << 0 << 'd' << "8080";
    QTest::newRow("QEL2 series 3 revision b") << 1 << 2 << 0 << 'b' << "8080";
    QTest::newRow("QEL2 series 3, no revision") << 1 << 2 << 0 << '\0' << "";
    QTest::newRow("QEL1 series 3, compatibility") << 0 << 2 << 1 << 'c' << "555";
    QTest::newRow("QEL2 series 3, compatibility") << 1 << 2 << 1 << 'c' << "512*";
}

void TestSimTransfer::roundTrip()
{
    QFETCH(int, type);
    QFETCH(int, series);
    QFETCH(int, compatibility);
    QFETCH(char, revision);
    QFETCH(QString, code);
    SimConfig config = decoderConfig(type, series, revision);
    config.ProgramMode = true; // early revisions take settings only in program mode
    DecoderSimulator decoder(config);
    SimulatedLink link(decoder);

    // Send: the window set up for this decoder; series 1 takes codes only.
    GetModel sent = windowFor(type, series, compatibility, code.toStdString());
    fillSettings(sent);
    fillUsers(sent);
    Answers answers;
    Progress progress;
    // The default answer 1 accepts the series-1 question, so the codes are still sent and the
    // result is 0. The other kinds must not ask anything.
    QCOMPARE(int(SendToDecoder(link, progress, answers, sent, true, true)), 0);
    QCOMPARE(answers.titles, series == 0 ? QStringList{"Error Sending Settings"} : QStringList());
    QVERIFY(!link.IsOpen());

    // Get into a window that starts elsewhere (QEL1 series 3, defaults, empty table).
    // Series 1 does not report its type: the user has chosen it.
    GetModel got = windowFor(series == 0 ? type : 0, 2, 0, code.toStdString());
    // fillUsers leaves slot 3 empty, so the Get has to clear this entry and not just add the
    // decoder's users.
    got.Users[3] = {"777", Toggle, Disabled}; // the decoder has nothing there
    QCOMPARE(int(GetFromDecoder(link, progress, answers, got, true, true)), 0);
    // answers is shared with the Send, so the series-1 question from there is still in the list.
    QVERIFY(answers.titles.size() <= 1);
    QCOMPARE(got.Settings.DecoderSeries, series);
    // For series 1 the type was given to the window beforehand, so comparing it would prove
    // nothing about the Get.
    if (series > 0)
        QCOMPARE(got.Settings.DecoderType, type);
    QCOMPARE(got.Users.ActiveUserCount, sent.Users.ActiveUserCount);
    QString why;
    QVERIFY2(sameUsers(got.Users, sent.Users, sent.Users.ActiveUserCount, &why), qPrintable(why));
    QCOMPARE(got.ManagementCodeBytes, sent.ManagementCodeBytes);
    // A series-1 decoder took no settings from the Send, so there is nothing to compare beyond the
    // users and the code bytes.
    if (series > 0) {
        QCOMPARE(got.Settings.ManagementCode, sent.Settings.ManagementCode);
        QCOMPARE(got.Settings.OP[0], sent.Settings.OP[0]);
        if (type == 1)
            QCOMPARE(got.Settings.OP[1], sent.Settings.OP[1]);
    }
    if (series == 2) {
        QCOMPARE(got.Settings.Series2Compatibility, compatibility);
        if (!compatibility) {
            QCOMPARE(got.Settings.DefaultCodeMode, sent.Settings.DefaultCodeMode);
            QCOMPARE(got.Settings.MomentaryCodesCancelToggle, sent.Settings.MomentaryCodesCancelToggle);
            QCOMPARE(got.Settings.DTAInputtoDoorControl, sent.Settings.DTAInputtoDoorControl);
        }
    }
}

void TestSimTransfer::unchangedSettingsSendNothing()
{
    DecoderSimulator decoder(decoderConfig(1, 2, 'c'));
    SimulatedLink link(decoder);
    GetModel window = windowFor(1, 2, 0, "");
    fillSettings(window);
    Answers answers;
    Progress progress;
    QCOMPARE(int(SendToDecoder(link, progress, answers, window, true, false)), 0);
    // Frames() grows over the decoder's whole life, so the second Send is measured as a difference
    // from this count.
    const std::size_t firstSend = decoder.Frames().size();
    QCOMPARE(int(SendToDecoder(link, progress, answers, window, true, false)), 0);
    // Login, type query and memory read; no option or door frame.
    QCOMPARE(decoder.Frames().size() - firstSend, std::size_t(3));
}

void TestSimTransfer::loginCodeThenNewCode_data()
{
    // Series 1 is left out because it takes no settings from a Send.
    QTest::addColumn<int>("series");
    QTest::newRow("series 2") << 1;
    QTest::newRow("series 3") << 2;
}

void TestSimTransfer::loginCodeThenNewCode()
{
    // Logged in with the decoder's code, the window's code is stored and every later frame
    // carries it.
    QFETCH(int, series);
    SimConfig config = decoderConfig(1, series, 'c');
    config.Settings.ManagementCode = "1111";
    DecoderSimulator decoder(config);
    SimulatedLink link(decoder);
    GetModel window = windowFor(1, series, 0, "2222");
    // LoginCodeBytes carries the code the decoder holds now, while the window's management code is
    // the one to be stored.
    window.LoginCodeBytes = EncodeCode("1111");
    fillSettings(window);
    fillUsers(window);
    Answers answers;
    Progress progress;
    QCOMPARE(int(SendToDecoder(link, progress, answers, window, true, true)), 0);
    // The new window knows only the code 2222. Had the Send not stored it, the decoder would still
    // hold 1111 and the login would fail.
    GetModel got = windowFor(1, series, 0, "2222");
    QCOMPARE(int(GetFromDecoder(link, progress, answers, got, true, true)), 0);
    QCOMPARE(got.Settings.ManagementCode, std::string("2222"));
    QCOMPARE(got.Settings.OP[1], window.Settings.OP[1]);
    QString why;
    QVERIFY2(sameUsers(got.Users, window.Users, window.Users.ActiveUserCount, &why), qPrintable(why));
}

void TestSimTransfer::earlyRevisionNeedsProgramMode()
{
    // Revision 'a' refuses settings until the user puts it into program mode and retries.
    DecoderSimulator decoder(decoderConfig(1, 2, 'a'));
    SimulatedLink link(decoder);
    GetModel window = windowFor(1, 2, 0, "");
    fillSettings(window);
    // Plays the user who switches the decoder to program mode while the question is open, then
    // picks Retry by returning 1.
    struct ProgramModeOnRetry : Prompter {
        DecoderSimulator &d;
        int asked = 0;
        explicit ProgramModeOnRetry(DecoderSimulator &dec) : d(dec) {}
        int Ask(const std::string &t, const std::string &, const std::string &b, int, int) override
        {
            ++asked;
            // The buttons are tested as well as the title, because the series-1 question has the
            // same title but other buttons.
            if (t == "Error Sending Settings" && b == "Retry\r\nCancel")
                d.SetProgramMode(true);
            return 1;
        }
    } prompter(decoder);
    Progress progress;
    QCOMPARE(int(SendToDecoder(link, progress, prompter, window, true, false)), 0);
    // Exactly one question: the first attempt was refused and the retry went through.
    QCOMPARE(prompter.asked, 1);

    // Reads the decoder back, since a result of 0 alone does not show that the refused settings
    // were stored after the retry.
    GetModel got = windowFor(1, 2, 0, "");
    Answers none;
    QCOMPARE(int(GetFromDecoder(link, progress, none, got, true, false)), 0);
    QCOMPARE(got.Settings.OP[1], window.Settings.OP[1]);
    QCOMPARE(got.Settings.DefaultCodeMode, window.Settings.DefaultCodeMode);
}

void TestSimTransfer::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("send");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("title");
    const QString comm = "Communication Error";
    // The fault text names a kind, then optionally a step after @, an index after a colon, a value
    // after = and a count after *. The bool column is false for a Get and true for a Send.
    QTest::newRow("no login reply") << "no-reply@login" << false << 1 << comm;
    QTest::newRow("no type reply") << "no-reply@type-query" << false << 1 << comm;
    QTest::newRow("no read header") << "no-reply@read-header" << false << 1 << comm;
    QTest::newRow("refused login") << "refuse-login" << false << 2 << "Management Code Error";
    QTest::newRow("wrong header") << "wrong-header=3" << false << 3 << comm;
    QTest::newRow("settings checksum twice") << "bad-checksum@settings*2" << false << 4 << "Data Error";
    QTest::newRow("code block checksum twice") << "bad-checksum@code-block:2*2" << false << 4 << "Data Error";
    QTest::newRow("short code block") << "short-block@code-block:1=100" << false << 4 << "Data Error";
    // The same kind of fault ends differently by direction: a link dropped in a code block gives a
    // Get result 4, while one dropped at frame 4 gives the Send result 6.
    QTest::newRow("dropped link") << "drop@code-block:3" << false << 4 << "Data Error";
    QTest::newRow("send: refused setting") << "refuse-setting@door:83" << true << 6 << "Programming Error";
    QTest::newRow("send: unanswered user") << "unanswered-user@user:5" << true << 5 << "Programming Error";
    QTest::newRow("send: clear unanswered") << "no-reply@clear" << true << 3 << comm;
    QTest::newRow("send: dropped link") << "drop@frame:4" << true << 6 << "Programming Error";
}

void TestSimTransfer::faults()
{
    QFETCH(QString, fault);
    QFETCH(bool, send);
    QFETCH(int, result);
    QFETCH(QString, title);
    SimConfig config = decoderConfig(1, 2, 'c');
    std::string error;
    const auto f = ParseFault(fault.toStdString(), &error);
    QVERIFY2(f, error.c_str());
    config.Faults = {*f};
    // The window has no user in slot 4 and no code 1111, so a failed Get that let this user
    // through would be seen.
    config.Users = {{4, "1111", 1, 2}};
    DecoderSimulator decoder(config);
    SimulatedLink link(decoder);
    // The window starts as type 0 against a QEL2 decoder, so the two differ before the transfer.
    GetModel window = windowFor(0, 2, 0, "");
    fillSettings(window);
    fillUsers(window);
    const GetModel before = window;
    Answers answers;
    Progress progress;
    const LinkResult r = send ? SendToDecoder(link, progress, answers, window, true, true)
                              : GetFromDecoder(link, progress, answers, window, true, true);
    QCOMPARE(int(r), result);
    // Exactly one message, with the title of this fault; a second box would fail the comparison
    // too.
    QCOMPARE(answers.titles, QStringList{title});
    QVERIFY(!link.IsOpen());
    QCOMPARE(progress.Position(), 0);
    QString why;
    // Compares the whole table up to MaxUsers, including slots beyond the active count. The
    // settings and the code must also be as they were, even when the fault struck after data had
    // been read.
    QVERIFY2(sameUsers(window.Users, before.Users, MaxUsers, &why), qPrintable(why));
    QCOMPARE(window.Settings.OP[0], before.Settings.OP[0]);
    QCOMPARE(window.Settings.ManagementCode, before.Settings.ManagementCode);
}

QTEST_GUILESS_MAIN(TestSimTransfer)
#include "tst_sim_transfer.moc"
