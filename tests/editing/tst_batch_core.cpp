// The run of sequential codes and the store step shared by Batch Add and Bulk Add.
#include <QtTest>

#include "editing/BatchSequence.h"
#include "files/SettingsFile.h"

using namespace qel;

namespace {

// "user=code/output1/output2" entries separated by ';'.
void Preset(UserTable &t, const QString &entries)
{
    // Skipping empty parts lets an empty preset leave the table untouched.
    for (const QString &entry : entries.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList kv = entry.split(QLatin1Char('='));
        // Empty parts are kept here, so "2=/0/2" gives an empty code with modes 0 and 2. An entry
        // needs all three parts, since f[1] and f[2] are read unchecked.
        const QStringList f = kv[1].split(QLatin1Char('/'));
        UserSlot &s = t[kv[0].toInt()];
        s.code = f[0].toStdString();
        s.output1 = static_cast<std::uint8_t>(f[1].toInt());
        s.output2 = static_cast<std::uint8_t>(f[2].toInt());
    }
}

// Writes a slot in the form Preset reads after the '=', so expected strings can be compared
// directly; a blank slot with modes 2 and 0 gives "/2/0".
QString Describe(const UserSlot &s)
{
    return QStringLiteral("%1/%2/%3").arg(QString::fromStdString(s.code)).arg(s.output1).arg(s.output2);
}

std::vector<std::string> Codes(const QStringList &list)
{
    std::vector<std::string> out;
    for (const QString &c : list)
        out.push_back(c.toStdString());
    return out;
}

} // namespace

// Works upwards through the core: BatchCodes makes the codes, StoreRun puts a given list into a
// table, and BatchRun does both from a start code. RunMessages then turns the outcome into what
// the user reads.
class TestBatchCore : public QObject {
    Q_OBJECT
private slots:
    // In base 12 a position counts 0 to 9, then *, then #, and then carries: 1239, 123*, 123#,
    // 1240. In base 10 a 9 carries at once, but a * or # already in the code still counts on, so
    // 1#9 carries twice and gives 200. A carry out of the front adds a character, except at nine
    // characters, where the code wraps to zeros.
    void sequence_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("base12");
        QTest::addColumn<QString>("expected"); // the codes from the start code on

        QTest::newRow("base 10, plain count") << "1230" << false << "1230 1231 1232 1233 1234";
        QTest::newRow("base 10, carry across three nines") << "4999" << false << "4999 5000 5001";
        QTest::newRow("base 10, all nines grow a character") << "999" << false << "999 1000 1001";
        QTest::newRow("base 10, leading zeros stay") << "0009" << false << "0009 0010";
        QTest::newRow("base 10, nine nines wrap to nine zeros")
            << "999999999" << false << "999999999 000000000 000000001";
        QTest::newRow("base 12, last position 8 9 * # 0 with carry")
            << "1238" << true << "1238 1239 123* 123# 1240 1241";
        QTest::newRow("base 12, carry turns a 9 into *") << "129#" << true << "129# 12*0";
        QTest::newRow("base 10, a * ending counts through #") << "123*" << false << "123* 123# 1240";
        QTest::newRow("base 10, # carries in the middle too") << "1#9" << false << "1#9 200";
        QTest::newRow("base 12, leading 9 becomes *") << "9##" << true << "9## *00 *01";
        QTest::newRow("base 12, all # grow a character") << "###" << true << "### 1000";
        QTest::newRow("base 12, nine # wrap") << "#########" << true << "######### 000000000";
    }
    void sequence()
    {
        QFETCH(QString, start);
        QFETCH(bool, base12);
        QFETCH(QString, expected);
        const QStringList want = expected.split(QLatin1Char(' '));
        QStringList got;
        // The number of codes asked for is the length of the expected list, start code included,
        // so adding a code to a row also lengthens its run.
        for (const std::string &c : BatchCodes(start.toStdString(), static_cast<int>(want.size()), base12))
            got << QString::fromStdString(c);
        QCOMPARE(got, want);
    }

    // The count is signed, and a negative one must act like zero and give an empty list.
    void zeroOrNegativeCountGivesNothing()
    {
        QVERIFY(BatchCodes("1000", 0, false).empty());
        QVERIFY(BatchCodes("1000", -3, false).empty());
    }

    void store_data()
    {
        QTest::addColumn<int>("active");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("start");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("expected"); // slots to look at afterwards
        // cut means the run was longer than the active slots from start on. refused means at least
        // one slot was left blank because its code is held elsewhere or is the management code.
        QTest::addColumn<bool>("cut");
        QTest::addColumn<bool>("refused");

        const QStringList five{"1000", "1001", "1002", "1003", "1004"};
        QTest::newRow("plain run")
            << 600 << "5=77777/2/0" << 0 << five
            << "0=1000/1/1;4=1004/1/1;5=77777/2/0" << false << false;
        // 1002 is the third code and so belongs in slot 2, but slot 50 lies outside the run and
        // holds it. Slot 2 loses its old code 555 and keeps its modes 2/0, while 1003 and 1004
        // still go to slots 3 and 4.
        QTest::newRow("held outside: slot emptied, modes kept, run goes on")
            << 600 << "2=555/2/0;50=1002/0/2" << 0 << five
            << "1=1001/1/1;2=/2/0;3=1003/1/1;4=1004/1/1;50=1002/0/2" << false << true;
        QTest::newRow("held below the run")
            << 800 << "0=1001/0/0" << 10 << five
            << "0=1001/0/0;10=1000/1/1;11=/0/0;12=1002/1/1" << false << true;
        // Slots 2 and 3 both hold 1002, but the run rewrites slots 0 to 4, so neither copy
        // survives to clash.
        QTest::newRow("held inside the run is overwritten, no conflict")
            << 600 << "2=1002/0/0;3=1002/0/0" << 0 << five
            << "2=1002/1/1;3=1003/1/1" << false << false;
        // With 400 active users slot 500 is inactive: its 1001 does not block the run and is left
        // as it is.
        QTest::newRow("held only above the active users is no conflict")
            << 400 << "500=1001/0/0" << 0 << five
            << "1=1001/1/1;500=1001/0/0" << false << false;
        // Slots 397 to 399 take 1000 to 1002. The last two codes are dropped, and slot 400, the
        // first inactive one, keeps its 9.
        QTest::newRow("run past the active users is cut")
            << 400 << "400=9/0/0" << 397 << five
            << "397=1000/1/1;399=1002/1/1;400=9/0/0" << true << false;
        // Five slots remain from 795 on, so 1011 to 1015 are stored and 1016 to 1020 dropped.
        QTest::newRow("start 795, ten codes on 800 slots")
            << 800 << "" << 795 << QStringList{"1011", "1012", "1013", "1014", "1015", "1016", "1017", "1018", "1019", "1020"}
            << "795=1011/1/1;799=1015/1/1" << true << false;
        QTest::newRow("zero codes change nothing")
            << 600 << "0=123/2/2" << 0 << QStringList{} << "0=123/2/2" << false << false;
        QTest::newRow("long codes keep their first nine characters")
            << 600 << "" << 0 << QStringList{"12345678901"} << "0=123456789/1/1" << false << false;
        // store() passes 2468 as the management code. It is the second code here, so slot 1 is
        // blanked and keeps its modes 2/2.
        QTest::newRow("the management code is left blank like a duplicate")
            << 600 << "1=4444/2/2" << 0 << QStringList{"1000", "2468", "1002"}
            << "0=1000/1/1;1=/2/2;2=1002/1/1" << false << true;
    }
    void store()
    {
        QFETCH(int, active);
        QFETCH(QString, preset);
        QFETCH(int, start);
        QFETCH(QStringList, codes);
        QFETCH(QString, expected);
        QFETCH(bool, cut);
        QFETCH(bool, refused);

        UserTable t;
        t.ActiveUserCount = active;
        Preset(t, preset);
        UserTable before = t;
        // Both outputs are Momentary, which Describe prints as 1; a slot ending in /1/1 was
        // therefore written by the run, and other modes were there before it.
        const RunOutcome r = StoreRun(t, start, Codes(codes), Momentary, Momentary, "2468");
        QVERIFY(!r.Invalid);
        QCOMPARE(r.Cut, cut);
        QCOMPARE(r.Refused, refused);
        for (const QString &entry : expected.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList kv = entry.split(QLatin1Char('='));
            QCOMPARE(Describe(t[kv[0].toInt()]), kv[1]);
        }
        // Nothing outside the written range moves.
        for (int u = 0; u < MaxUsers; ++u)
            if (u < r.Start || u >= r.End)
                QVERIFY2(t[u] == before[u], qPrintable(QString::number(u)));
        // End is one past the last slot of the run, and blanked slots count as part of it. Ten
        // codes from 795 with 800 active give min(10, 5) = 5.
        QCOMPARE(r.End - r.Start, std::min<int>(static_cast<int>(codes.size()), active - start));
    }

    // The example run: a batch from the start code into a table, end to end in the core.
    void batchRunThirdUserHeldElsewhere()
    {
        UserTable t;
        t.ActiveUserCount = 600;
        t[100].code = "2222";
        // Gives 2220 to 2224. The third, 2222, is already held by user 100, so slot 2 stays blank
        // and the run carries on with 2223 in slot 3.
        const auto codes = BatchCodes("2220", 5, false);
        const RunOutcome r = StoreRun(t, 0, codes, Toggle, Disabled, "");
        QVERIFY(r.Refused);
        QCOMPARE(QString::fromStdString(t[2].code), QString());
        QCOMPARE(QString::fromStdString(t[3].code), QStringLiteral("2223"));
        QCOMPARE(QString::fromStdString(t[4].code), QStringLiteral("2224"));
        QCOMPARE(int(t[4].output1), int(Toggle));
    }

    // A run holding a code the code rule refuses is refused whole, before anything is stored,
    // whatever else it holds; a code beyond the cut does not count.
    void invalidCodesStoreNothing_data()
    {
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("start");
        QTest::addColumn<QStringList>("codes");
        // Counts the codes ahead of the first refused one, not all the good codes in the list.
        QTest::addColumn<int>("validBefore");
        QTest::addColumn<QString>("invalid");
        QTest::addColumn<bool>("cut");

        // 9## is accepted and *00 is not, as a code may not begin with *; so one code comes before
        // the refusal.
        QTest::newRow("leading *") << 600 << 0 << QStringList{"9##", "*00", "*01"} << 1 << "*00" << false;
        // Read in base 12 with * as 10 and # as 11, 9#*461593 is 4294967295, or 2^32 - 1. This
        // code is one more and no longer fits in 32 bits.
        QTest::newRow("first code past 32 bits") << 600 << 5 << QStringList{"9#*461594"} << 0 << "9#*461594" << false;
        QTest::newRow("too short") << 600 << 0 << QStringList{"1000", "12"} << 1 << "12" << false;
        QTest::newRow("empty") << 600 << 0 << QStringList{"1000", ""} << 1 << "" << false;
        QTest::newRow("a letter") << 600 << 0 << QStringList{"1000", "10a0"} << 1 << "10a0" << false;
        // Slots 398 and 399 are left, so 9## and *00 would be stored and *01 is cut off. *00 still
        // counts, and the run is reported as both cut and invalid.
        QTest::newRow("invalid within the cut") << 400 << 398 << QStringList{"9##", "*00", "*01"} << 1 << "*00" << true;
    }
    void invalidCodesStoreNothing()
    {
        QFETCH(int, active);
        QFETCH(int, start);
        QFETCH(QStringList, codes);
        QFETCH(int, validBefore);
        QFETCH(QString, invalid);
        QFETCH(bool, cut);
        UserTable t;
        t.ActiveUserCount = active;
        // Slot 0 and slot 399 lie where runs from 0 and from 398 would write, so a run stored in
        // part would show up as a change.
        Preset(t, QStringLiteral("0=5555/2/0;399=7777/0/2;599=8888/1/2"));
        const UserTable before = t;
        const RunOutcome r = StoreRun(t, start, Codes(codes), Toggle, Toggle, "5555");
        QVERIFY(r.Invalid);
        // Refused stays false even when the run is turned down, because it speaks of single slots
        // left blank and here no slot was touched.
        QVERIFY(!r.Refused);
        QCOMPARE(r.Cut, cut);
        QCOMPARE(r.ValidBefore, validBefore);
        QCOMPARE(QString::fromStdString(r.InvalidCode), invalid);
        QVERIFY(t == before);
    }

    void invalidBeyondTheCutIsNeverMade()
    {
        UserTable t;
        t.ActiveUserCount = 400;
        // One slot is left at 399, so a count of 3 is cut to 1 before the codes are judged. The
        // second code would be *00, which would have made the run invalid.
        const RunOutcome r = BatchRun(t, 399, 3, "9##", true, Momentary, Momentary, "");
        QVERIFY(r.Cut && !r.Invalid);
        QCOMPARE(QString::fromStdString(t[399].code), QStringLiteral("9##"));
    }

    // Batch Add runs near the ends of the counting, through the management code and through a
    // duplicate: what is stored, what the installer is told, and that the table left behind
    // comes back exactly from a saved settings file.
    void batchRuns_data()
    {
        QTest::addColumn<int>("active");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("management");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("startCode");
        QTest::addColumn<bool>("base12");
        QTest::addColumn<QString>("expected"); // slots start.. as code/out1/out2, space-separated
        QTest::addColumn<QStringList>("messages");

        // Messages are compared as title and text joined by '|', the same form batchRuns() builds
        // from RunMessages.
        const QString codeError = QStringLiteral(
            "Code Error|Some codes read in are already in memory.\n\nThese user locations have been left blank.");
        const QString room = QStringLiteral(
            "Warning|More cards read than there is room to store.\n\nExcess will be ignored.");
        auto invalid = [](const char *text) { return QStringLiteral("Warning|") + QString::fromLatin1(text); };

        // User 1 starts inside the run's range, and its 3333/0/2 must survive, which shows that
        // the good first code was not stored either.
        QTest::newRow("base 12 9## x3: *00 refused, nothing stored")
            << 600 << "1=3333/0/2" << "" << 0 << 3 << "9##" << true << "/0/0 3333/0/2 /0/0"
            << QStringList{invalid("The run reaches *00, which is not a valid code: only 1 code fits before it."
                                   "\n\nNo codes have been added.")};
        QTest::newRow("base 12 9## x1 is stored") << 600 << "" << "" << 0 << 1 << "9##" << true << "9##/2/1"
                                                   << QStringList{};
        QTest::newRow("base 10 9## grows to 1000")
            << 600 << "" << "" << 0 << 3 << "9##" << false << "9##/2/1 1000/2/1 1001/2/1" << QStringList{};
        // After 99# come twelve codes from 9*0 to 9*# and twelve from 9#0 to 9##. That makes 1 +
        // 12 + 12 = 25, and the 26th is *00.
        QTest::newRow("base 12 99# x26: 25 fit before *00")
            << 600 << "" << "" << 10 << 26 << "99#" << true << "/0/0 /0/0"
            << QStringList{invalid("The run reaches *00, which is not a valid code: only 25 codes fit before it."
                                   "\n\nNo codes have been added.")};
        // The expected list has 26 entries for 25 codes; the last one checks that the slot after
        // the run is still blank.
        QTest::newRow("base 12 99# x25 ends at 9##")
            << 600 << "" << "" << 10 << 25 << "99#" << true
            << "99#/2/1 9*0/2/1 9*1/2/1 9*2/2/1 9*3/2/1 9*4/2/1 9*5/2/1 9*6/2/1 9*7/2/1 9*8/2/1 9*9/2/1 "
               "9**/2/1 9*#/2/1 9#0/2/1 9#1/2/1 9#2/2/1 9#3/2/1 9#4/2/1 9#5/2/1 9#6/2/1 9#7/2/1 9#8/2/1 "
               "9#9/2/1 9#*/2/1 9##/2/1 /0/0"
            << QStringList{};
        QTest::newRow("base 10 99# grows to 1000")
            << 600 << "" << "" << 0 << 2 << "99#" << false << "99#/2/1 1000/2/1" << QStringList{};
        // The codes ending in 590, 591, 592 and 593 fit in 32 bits and the fifth, ending in 594,
        // does not. The limit is the same when counting in base 10, as the next row shows.
        QTest::newRow("base 12 9#*461590 passes 2^32 - 1 after 4")
            << 800 << "" << "" << 795 << 5 << "9#*461590" << true << "/0/0 /0/0 /0/0 /0/0 /0/0"
            << QStringList{invalid("The run reaches 9#*461594, which is not a valid code: only 4 codes fit "
                                   "before it.\n\nNo codes have been added.")};
        QTest::newRow("base 10 9#*461590 passes it too")
            << 800 << "" << "" << 0 << 6 << "9#*461590" << false << "/0/0"
            << QStringList{invalid("The run reaches 9#*461594, which is not a valid code: only 4 codes fit "
                                   "before it.\n\nNo codes have been added.")};
        QTest::newRow("base 12 9#*461590 up to 2^32 - 1")
            << 800 << "" << "" << 796 << 4 << "9#*461590" << true
            << "9#*461590/2/1 9#*461591/2/1 9#*461592/2/1 9#*461593/2/1" << QStringList{};
        // Two slots are free for five codes, and the second of those two codes is *00. The message
        // about room comes first, then the one about the invalid code.
        QTest::newRow("cut, and the cut run reaches *00")
            << 400 << "" << "" << 398 << 5 << "9##" << true << "/0/0 /0/0"
            << QStringList{room, invalid("The run reaches *00, which is not a valid code: only 1 code fits "
                                         "before it.\n\nNo codes have been added.")};
        QTest::newRow("base 10 nine nines wrap to nine zeros")
            << 600 << "" << "" << 0 << 2 << "999999999" << false << "999999999/2/1 000000000/2/1" << QStringList{};
        QTest::newRow("through the management code")
            << 600 << "2=/0/2" << "1002" << 0 << 4 << "1000" << false << "1000/2/1 1001/2/1 /0/2 1003/2/1"
            << QStringList{codeError + "\n\nUser 002"};
        QTest::newRow("through a duplicate held outside")
            << 600 << "1=4444/1/0;300=1001/0/0" << "" << 0 << 3 << "1000" << false
            << "1000/2/1 /1/0 1002/2/1" << QStringList{codeError + "\n\nUser 001"};
        // User 0 already holds 1010, so slot 5 is blanked; 1011 is the management code, so slot 6
        // is too. Both causes share one message listing the users, and 1012 still goes to slot 7.
        QTest::newRow("management code and duplicate: one message")
            << 800 << "0=1010/0/0" << "1011" << 5 << 3 << "1010" << false << "/0/0 /0/0 1012/2/1"
            << QStringList{codeError + "\n\nUser 005, User 006"};
        QTest::newRow("a one-code run of the management code")
            << 400 << "" << "1000" << 0 << 1 << "1000" << false << "/0/0" << QStringList{codeError + "\n\nUser 000"};
    }
    void batchRuns()
    {
        QFETCH(int, active);
        QFETCH(QString, preset);
        QFETCH(QString, management);
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(QString, startCode);
        QFETCH(bool, base12);
        QFETCH(QString, expected);
        QFETCH(QStringList, messages);

        // The window at start, with the type that gives this many users.
        SettingsModel m = SettingsModel::Start();
        // The user count follows from type and series: type 1 with series 2 gives 800, type 0 with
        // series 2 gives 600, and type 0 with series 1 gives 400. RunTypeRule must run before the
        // table is filled, as it sets ActiveUserCount.
        m.Settings.DecoderType = active == 800 ? 1 : 0;
        m.Settings.DecoderSeries = active == 400 ? 1 : 2;
        m.RunTypeRule();
        QCOMPARE(m.Users.ActiveUserCount, active);
        // The management code is needed in the model for the later checks and the saved file;
        // BatchRun is handed its own copy as an argument.
        m.Settings.ManagementCode = management.toStdString();
        Preset(m.Users, preset);
        const RunOutcome r = BatchRun(m.Users, start, count, startCode.toStdString(), base12, Toggle, Momentary,
                                      management.toStdString());

        QStringList got;
        const QStringList want = expected.split(QLatin1Char(' '));
        // The row's expected list sets how many slots are read, so it may look past the run or,
        // after a refusal, at just a few slots.
        for (int k = 0; k < want.size(); ++k)
            got << Describe(m.Users[start + k]);
        QCOMPARE(got, want);
        QStringList shown;
        for (const RunMessage &msg : RunMessages(r))
            shown << QString::fromStdString(msg.Title + "|" + msg.Text);
        QCOMPARE(shown, messages);
        // Both kinds of warning carry icon 2, and the Code Error about blanked users carries icon
        // 3.
        for (const RunMessage &msg : RunMessages(r))
            QCOMPARE(msg.Icon, msg.Title == "Warning" ? 2 : 3);
        // Whatever the run left: every active code passes the rule and none is the management code.
        for (int u = 0; u < active; ++u) {
            // Blank slots are checked as well, so the rule accepts an empty code in the table,
            // although StoreRun turns down a run that contains one.
            QVERIFY2(IsValidCode(m.Users[u].code), qPrintable(QString::number(u)));
            // Blank slots are let through here, as they would otherwise match whenever no
            // management code is set.
            QVERIFY2(m.Users[u].code.empty() || m.Users[u].code != m.Settings.ManagementCode,
                     qPrintable(QString::number(u)));
        }

        // Saved and loaded again into a freshly started window: the same table, nothing dropped.
        StringSink sink;
        QVERIFY(WriteSettingsFile(sink, m.Settings, m.Users));
        SettingsModel loaded = SettingsModel::Start();
        QVERIFY(ReadSettingsFile(sink.Bytes, loaded));
        QCOMPARE(loaded.Users.ActiveUserCount, active);
        // Goes through all slots and not just the active ones, so anything the file brought back
        // into an inactive slot would be found too.
        for (int u = 0; u < MaxUsers; ++u)
            QVERIFY2(loaded.Users[u] == m.Users[u],
                     qPrintable(QString::number(u) + QLatin1Char(' ') + Describe(m.Users[u]) + QStringLiteral(" loaded ") +
                                Describe(loaded.Users[u])));
        QCOMPARE(QString::fromStdString(loaded.Settings.ManagementCode), management);
    }
};

// No application object is created, since these tests use neither widgets nor an event loop.
QTEST_APPLESS_MAIN(TestBatchCore)
#include "tst_batch_core.moc"
