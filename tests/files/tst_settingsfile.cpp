// Settings-file writer and reader, user export and the extension rule, on plain values.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <QRandomGenerator>
#include <functional>

#include "files/SettingsFile.h"

using namespace qel;

using Expect = std::function<void(SettingsModel &)>;
// Registers the type with Qt's meta-type system, which lets an expectation travel through a QTest
// data column and come back out of QFETCH. readsLines uses this to attach a small lambda to each
// row.
Q_DECLARE_METATYPE(Expect)
using Kinds = std::vector<FileFinding::Kind>;
// The list of finding kinds is a data column of damagedFilesAreFound, so it needs the same
// registration as Expect.
Q_DECLARE_METATYPE(Kinds)

namespace {

// Opens the file without QIODevice::Text, so line ends arrive exactly as stored; the byte
// comparisons and the line-end tests depend on that. A fixture that cannot be opened ends the
// whole run through qFatal, because a plain helper cannot fail a test and return at the same time.
// QEL_FIXTURES must be a string literal, since it is joined to "/" at compile time.
std::string fixture(const char *name)
{
    QFile f(QStringLiteral(QEL_FIXTURES "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll().toStdString();
}

// The configuration the fixture files hold: QEL2 series 2, 400 users.
SettingsModel fixtureModel()
{
    // Type and series are zero-based indexes here, so 1 and 1 stand for QEL2 and series 2. They
    // are set before RunTypeRule, which brings the active user count to 400. The same choice
    // appears in the file as the single number 1 + 2 * 1 = 3. Changing a value here means changing
    // the fixture files too, as the tests compare them byte for byte.
    SettingsModel m = SettingsModel::Start();
    DecoderSettings &s = m.Settings;
    s.DecoderType = 1;
    s.DecoderSeries = 1;
    m.RunTypeRule();
    s.ManagementCode = "2580";
    s.Series2Compatibility = 1;
    s.DefaultCodeMode = 1;
    s.MomentaryCodesCancelToggle = 1;
    s.DTAInputtoDoorControl = 2;
    // The values are positional and follow the member order of the door settings. 9999 and 255 are
    // the upper ends of the ranges the reader clamps times to, so the fixture also shows that a
    // limit itself passes unchanged.
    s.OP[0] = {0, 1, 1, 5, 1, 9999, 0, 1, 3, 255};
    s.OP[1] = {1, 0, 0, 1, 0, 0, 1, 0, 2, 30};
    m.Users[0] = {"123", 1, 0};
    m.Users[7] = {"4567", 1, 0};
    // A slot without a code can still hold output modes. The slots here also cover the code
    // lengths: three characters at slot 0, nine at slot 399, which is the last active one.
    m.Users[50] = {"", 2, 1};
    m.Users[100] = {"1234567", 2, 2};
    m.Users[101] = {"12345678", 0, 1};
    m.Users[200] = {"9*#0", 1, 1};
    m.Users[399] = {"123456789", 1, 2};
    m.Users[400] = {"555", 1, 1}; // beyond ActiveUserCount: neither saved nor exported
    return m;
}

// QCOMPARE can print a QByteArray when a comparison fails, so strings are converted before they
// are compared.
QByteArray bytes(const std::string &s)
{
    return QByteArray::fromStdString(s);
}

// The search resumes after the inserted text, not at it. Turning "\n" into "\r\n" would otherwise
// find its own new "\n" again and never end. For the same reason from must not be empty: an empty
// string is found at every position.
std::string replaceAll(std::string s, const std::string &from, const std::string &to)
{
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The reader applies nothing until it has seen this text, so rows that build a file by hand put it
// in front of their lines.
const std::string H = "[QEL SETTINGS FILES]\n";

// A model reached as a user would: type, series and compatibility chosen one after the other,
// each followed by the type rule, then every value set within the lists that holds.
SettingsModel Reached(int type, int series, int compatibility, int seed)
{
    // The rule runs after each single choice because its result can depend on the state it starts
    // from, as the list left behind in loadingDependsOnlyOnTheFile shows. The list indexes below
    // are taken modulo the entry counts, so they must be set after the last run. The seed makes
    // models differ while staying in range: the management code is 2580 plus the seed, four digits
    // for the seeds used here.
    SettingsModel m = SettingsModel::Start();
    m.Settings.DecoderType = type;
    m.RunTypeRule();
    m.Settings.DecoderSeries = series;
    m.RunTypeRule();
    m.Settings.Series2Compatibility = compatibility;
    m.RunTypeRule();
    DecoderSettings &s = m.Settings;
    s.ManagementCode = std::to_string(2580 + seed);
    s.DefaultCodeMode = (seed + 1) % m.DefaultCodeModeEntryCount;
    s.MomentaryCodesCancelToggle = seed % 2;
    s.DTAInputtoDoorControl = seed % 3;
    for (int d = 0; d < 2; ++d) {
        DoorSettings &o = s.OP[std::size_t(d)];
        // For seed 1 and four egress entries, door 0 gets {1, 2, 0, 6, 1, 100, 1, 0, 1, 30} and
        // door 1 gets {0, 1, 1, 6, 0, 101, 1, 1, 2, 31}. The sixth value grows by 100 per seed and
        // has to stay within 9999, so a seed of 100 or more would no longer give a model that a
        // user can reach.
        o = {(seed + d) % 2, (seed + 3 * d + 1) % m.EgressEntryCount, d, 5 + seed, 1 - d, 100 * seed + d,
             seed % 2, d, (seed + d) % 4, 30 + d};
    }
    // Slots past the active count are filled as well, so a model used as a prior state carries
    // leftovers that loading must cope with. Slot 2 with seed 3 holds code 1000 + 14 + 3 = 1017,
    // output 1 mode 5 % 3 = 2 and output 2 mode 2.
    for (int u = 0; u < MaxUsers; ++u)
        m.Users[u] = {std::to_string(1000 + 7 * u + seed), std::uint8_t((u + seed) % 3), std::uint8_t(u % 3)};
    return m;
}

// What a window shows of a model: everything but the slots beyond ActiveUserCount.
void CompareShown(const SettingsModel &a, const SettingsModel &b, const char *what)
{
    // A failing QVERIFY2 returns from this helper, not from the test that called it. The test is
    // still marked as failed, but its remaining statements run, so callers must not rely on a
    // mismatch stopping them. The entry counts are compared separately because they are kept
    // outside Settings.
    QVERIFY2(a.Settings == b.Settings, what);
    QVERIFY2(a.Users.ActiveUserCount == b.Users.ActiveUserCount, what);
    QVERIFY2(a.EgressEntryCount == b.EgressEntryCount, what);
    QVERIFY2(a.DefaultCodeModeEntryCount == b.DefaultCodeModeEntryCount, what);
    for (int u = 0; u < a.Users.ActiveUserCount; ++u)
        QVERIFY2(a.Users[u] == b.Users[u], what);
}

} // namespace

// Qt Test runs each private slot as a test and takes the rows for a test from the slot of the same
// name ending in _data. The class has no fields: each test builds its own model and sink, so the
// tests can run alone or in any order.
class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void writesFixtureBytes()
    {
        const SettingsModel m = fixtureModel();
        QCOMPARE(m.Users.ActiveUserCount, 400);
        StringSink sink;
        QVERIFY(WriteSettingsFile(sink, m.Settings, m.Users));
        const std::string expected = fixture("qel2-series2.qel");
        QCOMPARE(bytes(sink.Bytes), bytes(expected));
        QCOMPARE(int(std::count(sink.Bytes.begin(), sink.Bytes.end(), '\n')), 2 + 26 + 400);
        QCOMPARE(sink.Bytes.back(), '\n');
        // The settings file ends its lines with a bare LF on every platform, unlike the user
        // export, which uses CR LF.
        QVERIFY(sink.Bytes.find('\r') == std::string::npos);
        QCOMPARE(sink.Calls, 2 + 26 + 400); // one write per line
    }

    void writesOneLinePerActiveSlot_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("series");
        QTest::addColumn<int>("users");
        // The columns hold zero-based indexes, so series 3 is written as 2. Only series 3 gives
        // more than 400 users in these rows: 600 for QEL1 and 800 for QEL2.
        QTest::newRow("QEL1 series 3") << 0 << 2 << 600;
        QTest::newRow("QEL2 series 3") << 1 << 2 << 800;
        QTest::newRow("QEL1 series 1") << 0 << 0 << 400;
    }
    void writesOneLinePerActiveSlot()
    {
        QFETCH(int, type);
        QFETCH(int, series);
        QFETCH(int, users);
        SettingsModel m = SettingsModel::Start();
        m.Settings.DecoderType = type;
        m.Settings.DecoderSeries = series;
        m.RunTypeRule();
        StringSink sink;
        QVERIFY(WriteSettingsFile(sink, m.Settings, m.Users));
        QCOMPARE(int(std::count(sink.Bytes.begin(), sink.Bytes.end(), '\n')), 2 + 26 + users);
        // The file writes slot numbers with three digits. The last slots here are 399, 599 and
        // 799, so to_string gives the right text without padding; a row with 100 users or fewer
        // would need leading zeros. An unused slot is still written, with an empty code and both
        // modes 0.
        const std::string last = "User" + std::to_string(users - 1) + " = , 0, 0\n";
        QVERIFY(sink.Bytes.size() > last.size());
        QCOMPARE(bytes(sink.Bytes.substr(sink.Bytes.size() - last.size())), bytes(last));
        // Type and series share one number, type + 2 * series: QEL2 series 3 is 1 + 2 * 2 = 5 and
        // QEL1 series 1 is 0. The trailing line end in the search text keeps a longer number from
        // matching.
        QVERIFY(sink.Bytes.find("DecoderType = " + std::to_string(type + 2 * series) + "\n") != std::string::npos);
    }

    void exportsFixtureBytes()
    {
        StringSink sink;
        // The model also holds a code in slot 400, one past the active count. Its absence from the
        // expected file checks that the export stops at ActiveUserCount and does not walk the
        // whole table.
        QVERIFY(WriteUserExport(sink, fixtureModel().Users));
        QCOMPARE(bytes(sink.Bytes), bytes(fixture("qel2-series2.csv")));
    }

    void exportOfEmptyTableIsHeaderOnly()
    {
        StringSink sink;
        QVERIFY(WriteUserExport(sink, SettingsModel::Start().Users));
        // Slots that are empty in a fresh model produce no row at all, in contrast to the settings
        // file, where each active slot gets a line.
        QCOMPARE(bytes(sink.Bytes), QByteArray("id,name,details,enabled,groupNames,pins,cards\r\n"));
    }

    // A short write stops the writer at once: the bytes before it stay, nothing follows.
    void shortWriteStops_data()
    {
        QTest::addColumn<bool>("exportFile");
        // The limit is the number of bytes the sink accepts. -1 stands for the full length less
        // one byte, which depends on the fixture and is worked out in the test.
        QTest::addColumn<int>("limit");
        QTest::newRow("settings: nothing fits") << false << 0;
        QTest::newRow("settings: inside the header") << false << 5;
        QTest::newRow("settings: inside a settings line") << false << 60;
        QTest::newRow("settings: inside the user lines") << false << 2000;
        QTest::newRow("settings: one byte short") << false << -1;
        QTest::newRow("export: inside the header") << true << 10;
        QTest::newRow("export: inside a user line") << true << 80;
        QTest::newRow("export: one byte short") << true << -1;
    }
    void shortWriteStops()
    {
        QFETCH(bool, exportFile);
        QFETCH(int, limit);
        const SettingsModel m = fixtureModel();
        const std::string full = fixture(exportFile ? "qel2-series2.csv" : "qel2-series2.qel");
        // Cutting one byte off leaves the last line end incomplete, so even the very last write
        // has to report its failure.
        const std::size_t cut = limit < 0 ? full.size() - 1 : static_cast<std::size_t>(limit);
        StringSink sink;
        sink.Limit = cut;
        const bool ok = exportFile ? WriteUserExport(sink, m.Users) : WriteSettingsFile(sink, m.Settings, m.Users);
        QVERIFY(!ok);
        QCOMPARE(bytes(sink.Bytes), bytes(full.substr(0, cut)));
        // The failing write was the last one: its line is the first that does not fit.
        const std::string eol = exportFile ? "\r\n" : "\n";
        int lines = 0;
        std::size_t at = 0;
        // Counts the lines that fit completely, line end included. The settings header takes 21
        // bytes with its LF, so a limit of 5 gives 0 complete lines and one call, the failing one.
        // The test against npos comes first, so the addition is not made on a failed search. After
        // a hit the position moves past the line end, or the same one would be found again.
        while ((at = full.find(eol, at)) != std::string::npos && at + eol.size() <= cut) {
            ++lines;
            at += eol.size();
        }
        // Holds because both writers make one write per line. A writer that collected several
        // lines in one call, or tried again after a short write, would break this count even if
        // its bytes were right.
        QCOMPARE(sink.Calls, lines + 1);
    }

    void readsFixture_data()
    {
        QTest::addColumn<std::string>("lineEnd");
        // The fixture is stored with LF; the other two rows are made from it by replacement. A
        // lone CR has to end a line too, or that whole file would be read as a single line.
        QTest::newRow("LF") << std::string("\n");
        QTest::newRow("CR LF") << std::string("\r\n");
        QTest::newRow("CR") << std::string("\r");
    }
    void readsFixture()
    {
        QFETCH(std::string, lineEnd);
        // This local hides the helper function bytes() for the rest of the test, so the helper
        // cannot be called below.
        const std::string bytes = replaceAll(fixture("qel2-series2.qel"), "\n", lineEnd);
        SettingsModel m = SettingsModel::Start();
        QVERIFY(ReadSettingsFile(bytes, m));
        SettingsModel expected = fixtureModel();
        expected.Users[400] = {}; // not in the file, so the fresh model's empty slot stays
        QCOMPARE(m.Settings, expected.Settings);
        QCOMPARE(m.Users.ActiveUserCount, 400);
        QVERIFY(m.Users == expected.Users);
    }

    // Write a model and read it into a fresh one: every setting and every written slot.
    void roundTrip_data()
    {
        QTest::addColumn<int>("typeNumber");
        QTest::addColumn<int>("compatibility");
        // The six type numbers cover both types in all three series: number % 2 is the type and
        // number / 2 the series, so 3 is QEL2 series 2. Each is tried with compatibility off and
        // on.
        for (int n = 0; n < 6; ++n)
            for (int c = 0; c < 2; ++c)
                QTest::addRow("type %d compat %d", n, c) << n << c;
    }
    void roundTrip()
    {
        QFETCH(int, typeNumber);
        QFETCH(int, compatibility);
        SettingsModel m = SettingsModel::Start();
        m.Settings.DecoderType = typeNumber % 2;
        m.Settings.DecoderSeries = typeNumber / 2;
        m.Settings.Series2Compatibility = compatibility;
        m.Settings.OP[0] = {0, 1, 1, 200, 1, 1234, 0, 1, 2, 17};
        m.Settings.OP[1] = {1, 1, 0, 9, 1, 0, 0, 1, 1, 254};
        m.Settings.ManagementCode = "1#2*3";
        m.Settings.MomentaryCodesCancelToggle = 1;
        m.Settings.DTAInputtoDoorControl = 1;
        // Runs after type, series and compatibility are in place, since the entry count used on
        // the next line comes from it. The egress values set above are 0 to 1 range indexes that
        // exist in both the two-entry and the four-entry list.
        m.RunTypeRule();
        m.Settings.DefaultCodeMode = m.DefaultCodeModeEntryCount - 1;
        // A step of 37 is not a multiple of 3, so the output modes vary from one filled slot to
        // the next. Slot 37 gets code 100 + 37 * 1234 = 45758 with modes 1 and 0. Slots in between
        // stay empty and must come back empty.
        for (int u = 0; u < MaxUsers; u += 37)
            m.Users[u] = {std::to_string(100 + u * 1234), static_cast<std::uint8_t>(u % 3),
                          static_cast<std::uint8_t>((u / 3) % 3)};
        StringSink sink;
        QVERIFY(WriteSettingsFile(sink, m.Settings, m.Users));

        SettingsModel loaded = SettingsModel::Start();
        QVERIFY(ReadSettingsFile(sink.Bytes, loaded));
        QCOMPARE(loaded.Settings.DecoderType, m.Settings.DecoderType);
        QCOMPARE(loaded.Settings.DecoderSeries, m.Settings.DecoderSeries);
        QCOMPARE(loaded.Settings.Series2Compatibility, m.Settings.Series2Compatibility);
        for (int d = 0; d < 2; ++d)
            QCOMPARE(loaded.Settings.OP[d], m.Settings.OP[d]);
        QCOMPARE(bytes(loaded.Settings.ManagementCode), bytes(m.Settings.ManagementCode));
        QCOMPARE(loaded.Settings.MomentaryCodesCancelToggle, 1);
        QCOMPARE(loaded.Settings.DTAInputtoDoorControl, 1);
        // Stops at the active count because later slots are not in the file. Slots filled above
        // beyond that count would differ in the fresh model.
        for (int u = 0; u < m.Users.ActiveUserCount; ++u)
            QVERIFY2(loaded.Users[u] == m.Users[u], qPrintable(QString::number(u)));
    }

    // Each row: the file after the header, and what it changes in a fresh window's model.
    void readsLines_data()
    {
        // The expectation is a function that edits a copy of the starting model, so a row states
        // only what its lines change. An empty function means the file must leave the model as it
        // was. Changes that follow from the type rule, such as user and entry counts, have to be
        // listed as well.
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<Expect>("expect");

        // The header is found inside a longer line and in lower case, so it need not stand alone
        // or match in case. Names of settings, in contrast, are matched with their case, as the
        // row with op1elctime shows.
        QTest::newRow("header after other lines, lower case")
            << std::string("OP1ELCTime = 5\nnoise\n  xx [qel settings files] xx\nOP1ELCTime = 7\n")
            << Expect([](SettingsModel &m) { m.Settings.OP[0].ELCTime = 7; });
        // The header lacks one letter, the S of FILES. A near match does not count, so the
        // settings line after it has no effect.
        QTest::newRow("no header: nothing applied")
            << std::string("[QEL SETTINGS FILE]\nOP1ELCTime = 7\n") << Expect([](SettingsModel &) {});
        QTest::newRow("final line without line end")
            << H + "OP1ELCTime = 7" << Expect([](SettingsModel &m) { m.Settings.OP[0].ELCTime = 7; });
        QTest::newRow("line without '=' ignored, later line overrides")
            << H + "OP1ELCTime 9\nOP1ELCTime = 7\nOP1ELCTime = 8\n"
            << Expect([](SettingsModel &m) { m.Settings.OP[0].ELCTime = 8; });
        // The blank after \x01 is needed in the source too: a hex escape takes in as many hex
        // digits as follow, so a digit directly behind it would become part of the escape.
        QTest::newRow("blanks and control characters trimmed")
            << H + "\t OP2DOTLTime\t=\x01 123 \x02\n"
            << Expect([](SettingsModel &m) { m.Settings.OP[1].DOTLTime = 123; });
        QTest::newRow("user line without blanks")
            << H + "User005=1234,1,2\n" << Expect([](SettingsModel &m) { m.Users[5] = {"1234", 1, 2}; });
        QTest::newRow("user line with extra blanks")
            << H + "User005   =   1234 ,  1 ,  2  \n" << Expect([](SettingsModel &m) { m.Users[5] = {"1234", 1, 2}; });
        // Type number 2 is QEL1 series 2, which has 400 active users. A slot line is checked
        // against the size of the table, not against the active count, so slot 799 is filled
        // although it is not shown. Slot 800 is outside the table and is dropped.
        QTest::newRow("slot 799 under 400 users, slot 800 ignored")
            << H + "DecoderType = 2\nUser799 = 777, 2, 1\nUser800 = 888, 1, 1\n"
            << Expect([](SettingsModel &m) {
                   m.Settings.DecoderSeries = 1;
                   m.Users.ActiveUserCount = 400;
                   m.EgressEntryCount = 2;
                   m.Users[799] = {"777", 2, 1};
               });
        // Up to three characters after "User" make up the slot number. "0042" is therefore cut to
        // "004" and fills slot 4, not 42. "ABC" and "-01" are not slot numbers, and the lower-case
        // name is not recognised.
        QTest::newRow("slot number from three characters")
            << H + "User1 = 111, 1, 0\nUser0042 = 222, 1, 0\nUserABC = 333, 1, 0\nuser009 = 444, 1, 0\nUser-01 = 555, 1, 0\n"
            << Expect([](SettingsModel &m) {
                   m.Users[1] = {"111", 1, 0};
                   m.Users[4] = {"222", 1, 0};
               });
        // A code below the three-character minimum is removed, but the line still counts: the
        // output modes are applied and the slot ends up as {"", 2, 1}.
        QTest::newRow("two-digit code emptied, outputs kept")
            << H + "User003 = 12, 2, 1\n" << Expect([](SettingsModel &m) { m.Users[3] = {"", 2, 1}; });
        // The code is cut first and checked afterwards, so ten digits leave a valid nine-digit
        // code and not an empty one.
        QTest::newRow("code cut to nine characters")
            << H + "User003 = 1234567890, 1, 1\n" << Expect([](SettingsModel &m) { m.Users[3] = {"123456789", 1, 1}; });
        // The second code starts with a digit and has exactly nine characters, so neither its
        // first character nor its length explains the refusal; the code rule also looks at the
        // rest.
        QTest::newRow("code failing the code rule emptied")
            << H + "User003 = *123, 1, 1\nUser004 = 9########, 1, 1\n"
            << Expect([](SettingsModel &m) {
                   m.Users[3] = {"", 1, 1};
                   m.Users[4] = {"", 1, 1};
               });
        // With a single comma the value behind it goes to output 2, and output 1 reads as 0.
        // Filling the modes from left to right would give {"1234", 2, 0} instead.
        QTest::newRow("one comma: output 1 empty")
            << H + "User003 = 1234, 2\n" << Expect([](SettingsModel &m) { m.Users[3] = {"1234", 0, 2}; });
        QTest::newRow("outputs that are not numbers read as 0")
            << H + "User003 = 1234, x, \n" << Expect([](SettingsModel &m) { m.Users[3] = {"1234", 0, 0}; });
        QTest::newRow("management code")
            << H + "ManagementCode = 1*#9\n" << Expect([](SettingsModel &m) { m.Settings.ManagementCode = "1*#9"; });
        // The invalid second line empties the code rather than leaving 1234 from the line before.
        // The empty function is right here because readsLines already expects an empty code for
        // any file that names ManagementCode.
        QTest::newRow("management code with a letter emptied")
            << H + "ManagementCode = 1234\nManagementCode = 12a4\n" << Expect([](SettingsModel &) {});
        QTest::newRow("DecoderType 5: QEL2 series 3")
            << H + "DecoderType = 5\n"
            << Expect([](SettingsModel &m) {
                   m.Settings.DecoderType = 1;
                   m.Users.ActiveUserCount = 800;
                   m.DefaultCodeModeEntryCount = 8;
               });
        QTest::newRow("DecoderType 2: QEL1 series 2")
            << H + "DecoderType = 2\n"
            << Expect([](SettingsModel &m) {
                   m.Settings.DecoderSeries = 1;
                   m.Users.ActiveUserCount = 400;
                   m.EgressEntryCount = 2;
               });
        // Text that is not a number reads as 0, and 0 is a valid type number. The line is
        // therefore applied and changes the model, whereas a number outside 0 to 5 leaves it
        // alone.
        QTest::newRow("DecoderType not a number: QEL1 series 1")
            << H + "DecoderType = x\n"
            << Expect([](SettingsModel &m) {
                   m.Settings.DecoderSeries = 0;
                   m.Users.ActiveUserCount = 400;
                   m.EgressEntryCount = 2;
               });
        // Both values are valid when they are read, since type number 5 offers four egress entries
        // and eight default code modes. The later switch to type number 2 shortens both lists to
        // two entries, so the values have to be mapped and not just kept. The order of lines in a
        // file matters for this reason.
        QTest::newRow("type rule remaps egress and default code mode")
            << H + "DecoderType = 5\nOP1Egress = 3\nDefaultCodeMode = 5\nDecoderType = 2\n"
            << Expect([](SettingsModel &m) {
                   // NC Edge becomes Normally Closed; the QEL1 series-3 pass makes mode 5 Toggle.
                   m.Settings.DecoderSeries = 1;
                   m.Settings.OP[0].Egress = 1;
                   m.Settings.DefaultCodeMode = 1;
                   m.Users.ActiveUserCount = 400;
                   m.EgressEntryCount = 2;
                   m.DefaultCodeModeEntryCount = 2;
               });
        // The decoder stays at series 3, yet compatibility alone reduces it to 400 users and two
        // egress entries. The rule has to run right at that line, because the egress lines after
        // it are checked against the shortened list.
        QTest::newRow("compatibility reruns the type rule")
            << H + "DecoderType = 4\nSeries2Compatibility = 1\nOP1Egress = 3\nOP2Egress = 1\n"
            << Expect([](SettingsModel &m) {
                   m.Settings.Series2Compatibility = 1;
                   m.Users.ActiveUserCount = 400;
                   m.EgressEntryCount = 2; // so egress 3 no longer fits
                   m.Settings.OP[1].Egress = 1;
               });
        QTest::newRow("compatibility back to Disabled: series-3 lists")
            << H + "DecoderType = 5\nSeries2Compatibility = 1\nSeries2Compatibility = 0\n"
                   "DefaultCodeMode = 7\nOP2Egress = 3\n"
            << Expect([](SettingsModel &m) {
                   m.Settings.DecoderType = 1;
                   m.Users.ActiveUserCount = 800;
                   m.DefaultCodeModeEntryCount = 8;
                   m.Settings.DefaultCodeMode = 7;
                   m.Settings.OP[1].Egress = 3;
               });
        QTest::newRow("partial file merges")
            << H + "OP2TwoCodesMode = 3\nUser010 = 5555, 1, 1\n"
            << Expect([](SettingsModel &m) {
                   m.Settings.OP[1].TwoCodesMode = 3;
                   m.Users[10] = {"5555", 1, 1};
               });
        QTest::newRow("names of other controls and unknown names ignored")
            << H + "DecoderSeries = 0\nGetButton = 1\nCodeEdit00 = 123\nop1elctime = 5\nFoo = 1\nOP1User00 = 2\n"
            << Expect([](SettingsModel &) {});

        // Values that do not fit: the line is ignored, the field keeps its value.
        QTest::newRow("list index past its list ignored")
            << H + "OP1AutoRelock = 0\nOP1AutoRelock = 2\nOP1TwoCodesMode = 4\nDTAInputtoDoorControl = 3\n"
            << Expect([](SettingsModel &m) { m.Settings.OP[0].AutoRelock = 0; });
        QTest::newRow("negative list index ignored")
            << H + "OP1DoorForced = -1\nSeries2Compatibility = -1\n" << Expect([](SettingsModel &) {});
        QTest::newRow("list index fits its list")
            << H + "DTAInputtoDoorControl = 2\nOP2TwoCodesMode = 3\nOP1Egress = 3\n"
            << Expect([](SettingsModel &m) {
                   m.Settings.DTAInputtoDoorControl = 2;
                   m.Settings.OP[1].TwoCodesMode = 3;
                   m.Settings.OP[0].Egress = 3;
               });
        QTest::newRow("egress checked against the two-entry list")
            << H + "DecoderType = 2\nOP1Egress = 1\nOP1Egress = 2\n"
            << Expect([](SettingsModel &m) {
                   m.Settings.DecoderSeries = 1;
                   m.Users.ActiveUserCount = 400;
                   m.EgressEntryCount = 2;
                   m.Settings.OP[0].Egress = 1;
               });
        // Mode 5 exists only in the eight-entry list. The fresh model is not a QEL2, so the first
        // line is dropped and the second, with index 1, is applied.
        QTest::newRow("default code mode checked against the list it holds")
            << H + "DefaultCodeMode = 5\nDefaultCodeMode = 1\n"
            << Expect([](SettingsModel &m) { m.Settings.DefaultCodeMode = 1; });
        QTest::newRow("DecoderType outside 0..5 ignored")
            << H + "DecoderType = 6\nDecoderType = -1\nDecoderType = 99\n" << Expect([](SettingsModel &) {});
        // A bad output mode rejects the whole line, code included, so slot 4 keeps 444 from the
        // line before. This differs from a bad code, which is emptied while the modes are still
        // applied. A user line without any comma is dropped as well.
        QTest::newRow("output mode outside 0..2 ignores the user line")
            << H + "User004 = 444, 1, 1\nUser004 = 123, 3, 0\nUser005 = 123, 0, -1\nUser006 = 1234\n"
            << Expect([](SettingsModel &m) { m.Users[4] = {"444", 1, 1}; });
        // Times are clamped where list indexes would be ignored: 300 becomes 255 and -5 becomes 1.
        // Text reads as 0 and is then clamped, giving 1 for TwoCodesTime. A number too large to be
        // read also counts as 0, so 99999999999 ends at 0 for DOTLTime, while 99999 is readable
        // and ends at 9999.
        QTest::newRow("time values clamped to their range")
            << H + "OP1ELCTime = 0\nOP2ELCTime = 300\nOP1DOTLTime = 99999\nOP2TwoCodesTime = -5\n"
                   "OP1TwoCodesTime = x\nOP2DOTLTime = 99999999999\n"
            << Expect([](SettingsModel &m) {
                   m.Settings.OP[0].ELCTime = 1;
                   m.Settings.OP[1].ELCTime = 255;
                   m.Settings.OP[0].DOTLTime = 9999;
                   m.Settings.OP[1].TwoCodesTime = 1;
                   m.Settings.OP[0].TwoCodesTime = 1;
                   m.Settings.OP[1].DOTLTime = 0;
               });
        // Only whole numbers are accepted, so "1.0" reads as 0 and not as 1. Since 0 is an entry
        // of each of these lists, the line is applied instead of being ignored.
        QTest::newRow("list value that is not a number reads as 0")
            << H + "OP1AutoRelock = yes\nOP1DoorForced = 1.0\n"
            << Expect([](SettingsModel &m) {
                   m.Settings.OP[0].AutoRelock = 0;
                   m.Settings.OP[0].DoorForced = 0;
               });
    }
    void readsLines()
    {
        QFETCH(std::string, bytes);
        QFETCH(Expect, expect);
        SettingsModel m = SettingsModel::Start();
        m.Settings.ManagementCode = "4321"; // shows whether a line touched it
        // The copy is taken after the marker code is set, so both models start out equal. Any file
        // that mentions ManagementCode is expected to overwrite the marker; a row whose line holds
        // a valid code then puts that code into the expectation itself.
        SettingsModel expected = m;
        expected.Settings.ManagementCode = bytes.find("ManagementCode") != std::string::npos ? "" : "4321";
        expect(expected);
        ReadSettingsFile(bytes, m);
        QCOMPARE(m.Settings, expected.Settings);
        QCOMPARE(m.Users.ActiveUserCount, expected.Users.ActiveUserCount);
        QCOMPARE(m.EgressEntryCount, expected.EgressEntryCount);
        QCOMPARE(m.DefaultCodeModeEntryCount, expected.DefaultCodeModeEntryCount);
        // Goes through the whole table and not just the active slots, because a line may fill a
        // slot beyond the active count and the type rule may change that count.
        for (int u = 0; u < MaxUsers; ++u)
            QVERIFY2(m.Users[u] == expected.Users[u], qPrintable(QStringLiteral("slot %1").arg(u)));
    }

    // A file with user lines replaces the table; one without keeps it; one without settings
    // lines keeps the settings.
    void loadingReplacesTheUsers_data()
    {
        QTest::addColumn<int>("parts");
        QTest::addRow("whole file") << int(SettingsFileParts::All);
        QTest::addRow("settings only") << int(SettingsFileParts::SettingsOnly);
        QTest::addRow("users only") << int(SettingsFileParts::UsersOnly);
    }
    void loadingReplacesTheUsers()
    {
        QFETCH(int, parts);
        const auto what = static_cast<SettingsFileParts>(parts);
        // A 400-user file loaded over an 800-user window.
        SettingsModel m = SettingsModel::Start();
        m.Settings.DecoderType = 1;
        m.RunTypeRule();
        m.Settings.OP[0].ELCTime = 77;
        // Every slot gets a code, so a slot that loading forgets to empty is noticed. The time of
        // 77 differs from the fixture's 5 and shows whether the settings lines were applied.
        for (int u = 0; u < MaxUsers; ++u)
            m.Users[u] = {std::to_string(1000 + u), 1, 2};
        const SettingsModel before = m;
        SettingsModel saved = fixtureModel();
        StringSink sink;
        QVERIFY(WriteSettingsFile(sink, saved.Settings, saved.Users, what));
        QVERIFY(ReadSettingsFile(sink.Bytes, m));
        // Holds for all three kinds of file, the users-only one included: loading any of them over
        // the 800-user window has to bring the active count down to 400.
        QCOMPARE(m.Users.ActiveUserCount, 400);
        QCOMPARE(m.Settings.OP[0].ELCTime,
                 what == SettingsFileParts::UsersOnly ? 77 : saved.Settings.OP[0].ELCTime);
        for (int u = 0; u < MaxUsers; ++u) {
            // Without user lines, all slots keep their old contents, those past 400 as well. With
            // user lines, the first 400 come from the file and the rest are emptied. Slot 400 of
            // the saved model holds a code, but it was not written, so an empty slot is expected
            // there too.
            const UserSlot expected = what == SettingsFileParts::SettingsOnly ? before.Users[u]
                                      : u < 400                              ? saved.Users[u]
                                                                             : UserSlot{};
            QVERIFY2(m.Users[u] == expected, qPrintable(QStringLiteral("slot %1").arg(u)));
        }
    }

    // A hand-made file naming only some slots leaves every other slot empty.
    void userLinesNameTheWholeTable()
    {
        SettingsModel m = SettingsModel::Start();
        for (int u = 0; u < MaxUsers; ++u)
            m.Users[u] = {std::to_string(1000 + u), 1, 0};
        // The line for slot 900 lies outside the table and must not disturb the rest: slot 5 is
        // filled, and every other slot loses the code it had.
        QVERIFY(ReadSettingsFile(H + "User005 = 4321, 2, 0\nUser900 = 5555, 1, 0\nOP1ELCTime = 9\n", m));
        for (int u = 0; u < MaxUsers; ++u)
            QVERIFY(m.Users[u] == (u == 5 ? UserSlot{"4321", 2, 0} : UserSlot{}));
        // A user line for a slot outside the table is not a user line: nothing is emptied.
        SettingsModel kept = SettingsModel::Start();
        kept.Users[3] = {"1234", 1, 0};
        QVERIFY(ReadSettingsFile(H + "User900 = 5555, 1, 0\n", kept));
        QVERIFY(kept.Users[3] == (UserSlot{"1234", 1, 0}));
    }

    void hookSeesEachTypeRuleRun()
    {
        SettingsModel m = SettingsModel::Start();
        std::vector<std::pair<int, int>> runs;
        // The third argument is called after each run of the type rule, while the file is still
        // being read. The time line between the two type lines causes no run and so adds no entry.
        ReadSettingsFile(H + "DecoderType = 3\nOP1ELCTime = 5\nDecoderType = 4\n", m,
                         [&](const SettingsModel &at) {
                             runs.emplace_back(at.Settings.DecoderType, at.Settings.DecoderSeries);
                         });
        // Type, then series; outside series-3 mode a pass through it loads the type's
        // default-code-mode list, and back.
        const std::vector<std::pair<int, int>> expected{{1, 2}, {1, 1}, {1, 2}, {1, 1}, {0, 1}, {0, 2}};
        QVERIFY(runs == expected);
    }

    // A complete file loads to the same state whatever the model held before: every file a
    // user can save, over prior states that differ in type, series, compatibility, lists
    // and users.
    void loadingDependsOnlyOnTheFile_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("series");
        QTest::addColumn<int>("compatibility");
        for (int type = 0; type < 2; ++type)
            for (int series = 0; series < 3; ++series)
                for (int compatibility = 0; compatibility < 2; ++compatibility)
                    QTest::addRow("QEL%d series %d, compatibility %s", type + 1, series + 1,
                                  compatibility ? "Enabled" : "Disabled")
                        << type << series << compatibility;
    }
    void loadingDependsOnlyOnTheFile()
    {
        QFETCH(int, type);
        QFETCH(int, series);
        QFETCH(int, compatibility);
        // Uses seed 1, while the prior states below use seeds 2 to 6. Their codes, times and users
        // therefore differ from the file's, and a value that loading left in place would show up.
        const SettingsModel source = Reached(type, series, compatibility, 1);
        StringSink file;
        QVERIFY(WriteSettingsFile(file, source.Settings, source.Users));

        std::vector<SettingsModel> priors{SettingsModel::Start()};
        for (int t = 0; t < 2; ++t)
            for (int s = 0; s < 3; ++s)
                for (int c = 0; c < 2; ++c)
                    priors.push_back(Reached(t, s, c, 2 + t + s + c));
        // A QEL1 series-2 window whose default-code-mode list still has QEL2's eight entries.
        SettingsModel history = Reached(1, 2, 0, 3);
        // The order is what matters: leaving series 3 before changing the type means the QEL1 list
        // is not loaded. Reached changes the type while still in series 3 and so cannot produce
        // this state. The comparison with 8 below confirms that the leftover list is really there
        // before the state is used.
        history.Settings.DecoderSeries = 1;
        history.RunTypeRule();
        history.Settings.DecoderType = 0;
        history.RunTypeRule();
        QCOMPARE(history.DefaultCodeModeEntryCount, 8);
        priors.push_back(history);

        std::vector<SettingsModel> loaded;
        // Takes each prior by value, since reading changes the model and the list of priors should
        // stay as built.
        for (SettingsModel prior : priors) {
            QVERIFY(ReadSettingsFile(file.Bytes, prior));
            loaded.push_back(prior);
        }
        // The file's own values come back, 800-user files with all 800 slots active.
        QCOMPARE(loaded.front().Settings, source.Settings);
        QCOMPARE(loaded.front().Users.ActiveUserCount, source.Users.ActiveUserCount);
        for (std::size_t k = 1; k < loaded.size(); ++k)
            CompareShown(loaded[k], loaded.front(), qPrintable(QStringLiteral("prior state %1").arg(k)));
    }

    // Only a regular file of at most 16 MiB is read; anything else is refused before its
    // bytes are taken in.
    void readsOnlySensibleFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("size"); // a file of this size is made at path; -1: none
        QTest::addColumn<bool>("ok");
        QTest::newRow("settings file") << "s.qel" << qint64(7345) << true;
        QTest::newRow("empty file") << "e.qel" << qint64(0) << true;
        // 16 << 20 is 16777216 bytes. This row and the next pin the limit as inclusive: that size
        // is read, one byte more is refused.
        QTest::newRow("exactly 16 MiB") << "big.qel" << qint64(16 << 20) << true;
        QTest::newRow("one byte more") << "huge.qel" << qint64((16 << 20) + 1) << false;
        QTest::newRow("missing") << "nothing.qel" << qint64(-1) << false;
        QTest::newRow("a folder") << "." << qint64(-1) << false;
#ifdef Q_OS_UNIX
        // Reading this device to its end would never finish, so the test can only complete if the
        // path is refused before reading. The null device delivers no bytes, just like the empty
        // file above, yet is refused: the kind of file decides, not its size.
        QTest::newRow("endless device") << "/dev/zero" << qint64(-1) << false;
        QTest::newRow("empty device") << "/dev/null" << qint64(-1) << false;
#endif
    }
    void readsOnlySensibleFiles()
    {
        QFETCH(QString, path);
        QFETCH(qint64, size);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        // Device paths are absolute and used as they are; other names are placed in the temporary
        // folder. The path "." becomes that folder itself, which gives the row for a folder.
        const QString full = path.startsWith(QLatin1Char('/')) ? path : dir.filePath(path);
        if (size >= 0) {
            // The file object lives only inside this block, so the file is closed again before the
            // reader opens it.
            QFile f(full);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(size));
        }
        const SettingsFileBytes read = ReadSettingsFileBytes(QFileInfo(full).filesystemFilePath());
        QCOMPARE(read.Ok, ok);
        // A refused file must hand back no bytes and an error text, an accepted one exactly its
        // size and no error. An empty file is accepted with 0 bytes, so callers have to look at Ok
        // and not at whether Bytes is empty.
        QCOMPARE(qint64(read.Bytes.size()), ok ? size : 0);
        QCOMPARE(read.Error.empty(), ok);
    }

    // Whatever a user can reach in the window, saved whole or in part, reads back without a
    // finding: the findings speak only of damage and hand edits.
    void savedFilesHaveNoFindings()
    {
        // A fixed seed makes the generator deliver the same sequence on each run, so a failing
        // round can be repeated.
        QRandomGenerator random(27);
        // Builds a digit followed by digits, stars or hashes, 3 + 0 to 6 characters in all, which
        // matches the lengths the reader accepts. Those the code rule still rejects are thrown
        // away and drawn again, so the loop ends only with a valid code.
        const auto randomCode = [&random] {
            for (;;) {
                std::string c(1, char('0' + random.bounded(10)));
                const int length = 3 + random.bounded(7);
                while (int(c.size()) < length)
                    c += "0123456789*#"[random.bounded(12)];
                if (IsValidCode(c))
                    return c;
            }
        };
        for (int round = 0; round < 60; ++round) {
            // The seed stays below 90, which keeps the largest door time at 100 * 89 + 1 = 8901,
            // inside the 9999 limit. Larger seeds could produce a clamping finding that has
            // nothing to do with saving.
            SettingsModel m = Reached(random.bounded(2), random.bounded(3), random.bounded(2), random.bounded(90));
            m.Settings.ManagementCode = random.bounded(4) == 0 ? std::string() : randomCode();
            for (int u = 0; u < MaxUsers; ++u)
                m.Users[u] = {random.bounded(3) == 0 ? std::string() : randomCode(),
                              std::uint8_t(random.bounded(3)), std::uint8_t(random.bounded(3))};
            // The three kinds of file take turns, 20 rounds each. Partial files matter here
            // because the reader must not report the part that was left out on purpose.
            const SettingsFileParts parts = std::array{SettingsFileParts::All, SettingsFileParts::SettingsOnly,
                                                       SettingsFileParts::UsersOnly}[std::size_t(round % 3)];
            StringSink sink;
            QVERIFY(WriteSettingsFile(sink, m.Settings, m.Users, parts));
            // Into a fresh window and into one left in another state.
            for (SettingsModel into : {SettingsModel::Start(), Reached(1, 0, 1, 4)}) {
                // A new list for each load, so findings from one window cannot be counted against
                // the next.
                std::vector<FileFinding> findings;
                QVERIFY(ReadSettingsFile(sink.Bytes, into, {}, &findings));
                QVERIFY2(findings.empty(), findings.empty() ? "" : findings.front().Text.c_str());
            }
        }
        std::vector<FileFinding> findings;
        SettingsModel m = SettingsModel::Start();
        QVERIFY(ReadSettingsFile(fixture("qel2-series2.qel"), m, {}, &findings));
        QVERIFY(findings.empty());
    }

    // Damaged and hand-edited files: what the reader finds, and that asking for findings
    // changes nothing in what is applied.
    void damagedFilesAreFound_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<Kinds>("kinds");
        QTest::addColumn<QString>("text");
        // True when the findings point to damage. Missing user lines alone do not, since a script
        // may list just the slots it wants to set.
        QTest::addColumn<bool>("damage");

        SettingsModel m = Reached(1, 2, 0, 3); // QEL2 series 3: 800 user lines
        StringSink sink;
        WriteSettingsFile(sink, m.Settings, m.Users);
        const std::string whole = sink.Bytes;
        // Keeps everything before the first place where the text occurs. If the text is not found,
        // substr receives npos and the whole file comes back uncut, so the search text has to
        // occur in the file.
        const auto cutAt = [&](const std::string &inside) { return whole.substr(0, whole.find(inside)); };
        // Changes every occurrence, so the texts to replace include the name and the line end to
        // hit one line only. With seed 3 these are "User000 = 1003, 0, 0", "OP1Egress = 0" and
        // "OP1ELCTime = 8".
        const auto replaced = [&](const std::string &from, const std::string &to) { return replaceAll(whole, from, to); };
        using K = FileFinding::Kind;
        const std::string user0 = "User000 = " + m.Users[0].code + ", " + std::to_string(m.Users[0].output1) + ", " +
                                  std::to_string(m.Users[0].output2) + "\n";
        const std::string egress = "OP1Egress = " + std::to_string(m.Settings.OP[0].Egress) + "\n";
        const std::string elc = "OP1ELCTime = " + std::to_string(m.Settings.OP[0].ELCTime) + "\n";

        QTest::newRow("cut in a user line") << cutAt(m.Users[2].code.substr(1) + ",") << Kinds{K::Clamped, K::UsersMissing, K::NoLineEnd}
                                            << "line 31: the last line has no line end" << true;
        // The cut leaves "OP1EL" as the last line, without an equals sign. No user line was
        // reached, and a file without any user lines is not reported as having users missing.
        QTest::newRow("cut in the settings") << cutAt("CTime = " + std::to_string(m.Settings.OP[0].ELCTime)) << Kinds{K::Ignored, K::NoLineEnd}
                                             << "line 12: no \"=\"; the line is ignored" << true;
        // Both modes are named in a single finding because the line is refused as a whole. The
        // slot does not count as missing, since it does have a line.
        QTest::newRow("output modes 7 and -3") << replaced(user0, "User000 = 86840, 7, -3\n") << Kinds{K::Refused}
                                               << "line 29: User000: output modes 7 and -3 (each 0 to 2)" << true;
        QTest::newRow("list index 99") << replaced(egress, "OP1Egress = 99\n") << Kinds{K::Refused}
                                       << "line 10: OP1Egress: entry 99 is not in its list (0 to 3)" << true;
        QTest::newRow("misspelt name") << replaced(elc, "OP1ELCtime = 5\n") << Kinds{K::Ignored}
                                       << "line 12: OP1ELCtime: unknown name" << true;
        QTest::newRow("code with a letter") << replaced(user0, "User000 = 86a40, 1, 0\n") << Kinds{K::Refused}
                                            << "line 29: User000: the code is not valid" << true;
        QTest::newRow("blank inside a code") << replaced(user0, "User000 = 86 40, 1, 0\n") << Kinds{K::Refused}
                                             << "User000: the code is not valid" << true;
        QTest::newRow("code of ten") << replaced(user0, "User000 = 1234567890, 1, 0\n") << Kinds{K::Clamped}
                                     << "User000: the code is longer than 9 characters" << true;
        QTest::newRow("management code with a letter") << replaced("ManagementCode = " + m.Settings.ManagementCode, "ManagementCode = 12b4")
                                                       << Kinds{K::Refused} << "line 4: ManagementCode: the code is not valid" << true;
        // The type stays the window's (one door): the two-door default code mode no longer fits.
        QTest::newRow("type number 7") << replaced("DecoderType = 5\n", "DecoderType = 7\n") << Kinds{K::Refused, K::Refused}
                                       << "line 3: DecoderType: decoder type number 7 (0 to 5)" << true;
        QTest::newRow("time beyond its range") << replaced(elc, "OP1ELCTime = 300\n") << Kinds{K::Clamped}
                                               << "OP1ELCTime: 300 is outside 1 to 255 seconds; set to 255" << true;
        // Two findings come from one line: the text is read as 0, and 0 is then below the lowest
        // time of 1 and raised to it.
        QTest::newRow("time not a number") << replaced(elc, "OP1ELCTime = five\n") << Kinds{K::Clamped, K::Clamped}
                                           << "OP1ELCTime: 'five' is not a number; read as 0" << true;
        QTest::newRow("slot 800") << whole + "User800 = 123, 1, 1\n" << Kinds{K::Ignored} << "User800: no user slot" << true;
        QTest::newRow("user line without commas") << replaced(user0, "User000 = 86840\n") << Kinds{K::Refused}
                                                  << "User000: not written as 'code, output 1, output 2'" << true;
        QTest::newRow("CR LF line numbers") << replaced("\n", "\r\n").replace(0, 0, "") + "OP1ELCtime = 5\r\n"
                                            << Kinds{K::Ignored} << "line 829: OP1ELCtime: unknown name" << true;
        QTest::newRow("only some users, by a script")
            << H + "DecoderType = 5\nUser000 = 123, 1, 0\nUser007 = 4567, 1, 1\n" << Kinds{K::UsersMissing}
            << "398 of the 400 user slots have no line (the first is User001)" << false;
    }
    void damagedFilesAreFound()
    {
        QFETCH(std::string, bytes);
        QFETCH(Kinds, kinds);
        QFETCH(QString, text);
        QFETCH(bool, damage);
        // The same bytes are read into two equal fresh models, once without and once with a list
        // for findings. Comparing the two afterwards shows that collecting findings does not
        // affect what is applied.
        SettingsModel plain = SettingsModel::Start(), found = SettingsModel::Start();
        std::vector<FileFinding> findings;
        QVERIFY(ReadSettingsFile(bytes, plain));
        QVERIFY(ReadSettingsFile(bytes, found, {}, &findings));
        QVERIFY(plain == found);
        Kinds got;
        QStringList texts;
        for (const FileFinding &f : findings) {
            got.push_back(f.What);
            texts << QString::fromStdString(f.Text);
        }
        // Kinds are compared as a sequence, so their order and number count, not just their
        // presence. On failure the message lists all finding texts. The row's text needs to be
        // only a part of one of them.
        QVERIFY2(got == kinds, qPrintable(texts.join('\n')));
        QVERIFY2(texts.join('\n').contains(text), qPrintable(texts.join('\n')));
        QCOMPARE(HasDamageFindings(findings), damage);
    }

    void findingsTextShowsTenAndACount()
    {
        std::vector<FileFinding> findings;
        // Twelve findings are two more than the text shows, so the tenth must be followed by the
        // line with the remaining count, and the eleventh must not appear.
        for (int i = 1; i <= 12; ++i)
            findings.push_back({FileFinding::Kind::Ignored, i, "line " + std::to_string(i) + ": x"});
        const QString text = QString::fromStdString(FindingsText("/tmp/a.qel", findings));
        QVERIFY(text.startsWith("Not everything in '/tmp/a.qel' could be loaded as written (12 findings):\n\nline 1: x\n"));
        QVERIFY(text.contains("line 10: x\n... and 2 more\n"));
        QVERIFY(!text.contains("line 11"));
        QCOMPARE(QString::fromStdString(FindingsText("a", {findings[0]})).count('\n'), 4);
    }

    void extensionRule_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("result");
        QTest::newRow("no extension") << "/home/a/door" << ".qel" << "/home/a/door.qel";
        QTest::newRow("ends in .qel") << "/home/a/door.qel" << ".qel" << "/home/a/door.qel";
        QTest::newRow("upper case") << "/home/a/door.QEL" << ".qel" << "/home/a/door.QEL.qel";
        QTest::newRow(".qel earlier") << "/home/a/door.qel.bak" << ".qel" << "/home/a/door.qel.bak.qel";
        // The rule looks at the first ".qel" in the name and keeps the name only if that one is at
        // its end. Here the first is followed by another, so the extension is added once more.
        // Matching is by case, which is why "door.QEL" also gets a second ending.
        QTest::newRow("first .qel not at the end") << "/a/x.qel.qel" << ".qel" << "/a/x.qel.qel.qel";
        QTest::newRow("folder named .qel") << "/a/b.qel/door" << ".qel" << "/a/b.qel/door.qel";
        // Backslashes separate folders as well as slashes do. If only slashes counted, the ".qel"
        // in the folder name would be found first, and the name would get an extra extension.
        QTest::newRow("drive and backslashes") << "C:\\b.qel\\door.qel" << ".qel" << "C:\\b.qel\\door.qel";
        QTest::newRow("name is the extension") << "/a/.qel" << ".qel" << "/a/.qel";
        QTest::newRow("csv") << "/a/users" << ".csv" << "/a/users.csv";
        QTest::newRow("CSV upper case") << "/a/users.CSV" << ".csv" << "/a/users.CSV.csv";
        QTest::newRow("csv kept") << "/a/users.csv" << ".csv" << "/a/users.csv";
    }
    void extensionRule()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, ext);
        QFETCH(QString, result);
        QCOMPARE(QString::fromStdString(WithExtension(chosen.toStdString(), ext.toStdString())), result);
    }
};

// Runs the tests without creating an application object; they need files and strings but no event
// loop or window. The include that follows brings in the meta-object code for the class, which is
// required because Q_OBJECT is used in a source file and not in a header.
QTEST_APPLESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
