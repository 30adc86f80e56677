// User names: the settings-file lines, the export's name column, the report's Name column,
// Batch Add, and Find over numbers, names and codes.
#include <QtTest>

#include "editing/BatchSequence.h"
#include "editing/FindUsers.h"
#include "files/SettingsFile.h"
#include "model/UserNames.h"
#include "print/Report.h"

using namespace qel;

namespace {

// Slot 0 has a code and no name, slot 30 a name and no code, slot 599 is the last active one, and
// slot 12 has an eight-digit code and a name that needs CSV quoting.
SettingsModel withUsers()
{
    SettingsModel m = SettingsModel::Start(); // QEL1 series 3: 600 users
    m.Users[0] = {"123", Momentary, Disabled, ""};
    m.Users[7] = {"4567", Momentary, Disabled, "Zoë Ångström"};
    m.Users[12] = {"12345678", Toggle, Disabled, "Flat 12, \"Top\""};
    m.Users[30] = {"", Disabled, Disabled, "Ерофей"};
    m.Users[599] = {"999", Momentary, Disabled, "Last"};
    m.Users[600] = {"555", Momentary, Disabled, "Hidden"}; // beyond the user count
    return m;
}

std::string saved(const SettingsModel &m)
{
    StringSink sink;
    WriteSettingsFile(sink, m.Settings, m.Users);
    return sink.Bytes;
}

// A braced list cannot stand as an operand of <<, so this turns it into a vector for the data rows
// of find_data().
std::vector<int> Users(std::initializer_list<int> l) { return l; }

} // namespace

// Needed for the column of expected slots in find_data(), as QFETCH gets the vector back through
// Qt's meta-type system.
Q_DECLARE_METATYPE(std::vector<int>)

class TestUserNames : public QObject {
    Q_OBJECT
private slots:
    void cleanName_data()
    {
        // Byte arrays keep the input exactly as typed; a QString column would already have
        // replaced the invalid UTF-8 before the function saw it.
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("plain") << QByteArray("Ann Lee") << QByteArray("Ann Lee");
        QTest::newRow("blanks at the ends") << QByteArray("  Ann  ") << QByteArray("Ann");
        // Control characters are removed, not turned into blanks, so the letters close up to Ann.
        QTest::newRow("control characters") << QByteArray("A\tn\rn\x7f\n") << QByteArray("Ann");
        // U+0085 takes two bytes in UTF-8, and both must go.
        QTest::newRow("C1 control") << QByteArray("A\xc2\x85nn") << QByteArray("Ann");
        // A lone 0xFC is not valid UTF-8. It becomes U+FFFD, three bytes long, and the letters
        // around it stay.
        QTest::newRow("not UTF-8") << QByteArray("M\xfcller") << QByteArray("M\xef\xbf\xbdller");
        QTest::newRow("40 characters kept") << QByteArray(40, 'x') << QByteArray(40, 'x');
        QTest::newRow("41 cut to 40") << QByteArray(41, 'x') << QByteArray(40, 'x');
        // 41 two-byte characters: cut after 40 characters (80 bytes), never inside one.
        QTest::newRow("cut by characters") << QByteArray("\xc3\xa9").repeated(41) << QByteArray("\xc3\xa9").repeated(40);
    }
    void cleanName()
    {
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, kept);
        QCOMPARE(QByteArray::fromStdString(CleanUserName(typed.toStdString())), kept);
    }

    void settingsFileRoundTrip()
    {
        const SettingsModel m = withUsers();
        const std::string file = saved(m);
        // Name lines follow every user line, in slot order, only for named active slots.
        const std::string names = "Name007 = Zoë Ångström\nName012 = Flat 12, \"Top\"\nName030 = Ерофей\n"
                                  "Name599 = Last\n";
        // Guards the subtraction below: with a shorter file the unsigned result would wrap round
        // and substr would throw.
        QVERIFY(file.size() > names.size());
        QCOMPARE(QByteArray::fromStdString(file.substr(file.size() - names.size())), QByteArray::fromStdString(names));
        // The last user line is followed directly by the first name line. The numbers after the
        // code are the modes, here 1 for Momentary and 0 for Disabled.
        QVERIFY(file.find("User599 = 999, 1, 0\nName007") != std::string::npos);
        QVERIFY(file.find("Hidden") == std::string::npos);

        SettingsModel back = SettingsModel::Start();
        std::vector<FileFinding> findings;
        QVERIFY(ReadSettingsFile(file, back, {}, &findings));
        QVERIFY(findings.empty()); // Name lines are nothing the reader flags
        // Stops at the 600 active users, because slot 600 is not written and so cannot come back.
        for (int u = 0; u < 600; ++u)
            QCOMPARE(back.Users[u], m.Users[u]);
        // Saving what was read must give the same bytes again.
        QCOMPARE(saved(back), file);
    }

    void fileWithoutNamesUnchanged()
    {
        SettingsModel m = withUsers();
        // Runs past the active users to clear the name in slot 600 too.
        for (int u = 0; u < MaxUsers; ++u)
            m.Users[u].name.clear();
        const std::string file = saved(m);
        QVERIFY(file.find("Name") == std::string::npos);
        QCOMPARE(file.back(), '\n');
        // The line is 20 bytes long with its line feed, so finding it at size - 20 proves that
        // nothing follows it.
        QVERIFY(file.find("User599 = 999, 1, 0\n") == file.size() - 20);
    }

    void readerNameLines_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("findings");
        // A user line read after the name line must not wipe the name.
        QTest::newRow("before the user lines") << QByteArray("Name005 = Ann\nUser005 = 555, 1, 0\n") << 5
                                               << QByteArray("Ann") << 0;
        QTest::newRow("no blanks, CR LF") << QByteArray("Name5=Ann\r\n") << 5 << QByteArray("Ann") << 0;
        // Slot 700 is past the 600 active users but still in the table, so the name is kept
        // without a finding. Slot 800 below is ignored and reported.
        QTest::newRow("beyond the user count") << QByteArray("Name700 = Ann\n") << 700 << QByteArray("Ann") << 0;
        QTest::newRow("slot 800 ignored") << QByteArray("Name800 = Ann\n") << 800 << QByteArray() << 1;
        QTest::newRow("later line wins") << QByteArray("Name5 = Ann\nName005 = Bo\n") << 5 << QByteArray("Bo") << 0;
        // The reader cuts a long name to 40 characters and notes it, where the CSV import skips
        // the whole row.
        QTest::newRow("too long: cut, noted") << QByteArray("Name5 = ") + QByteArray(45, 'y') + "\n" << 5
                                              << QByteArray(40, 'y') << 1;
        // Slot -1 matches no slot, so the loop in readerNameLines() then demands that none has a
        // name.
        QTest::newRow("a name that is no slot") << QByteArray("Namex = Ann\n") << -1 << QByteArray() << 1;
    }
    void readerNameLines()
    {
        QFETCH(QByteArray, lines);
        QFETCH(int, slot);
        QFETCH(QByteArray, name);
        QFETCH(int, findings);
        SettingsModel m = SettingsModel::Start();
        std::vector<FileFinding> found;
        QVERIFY(ReadSettingsFile("[QEL SETTINGS FILES]\n\n" + lines.toStdString(), m, {}, &found));
        // Keeps the -1 and 800 rows from indexing outside the table.
        if (slot >= 0 && slot < MaxUsers)
            QCOMPARE(QByteArray::fromStdString(m.Users[slot].name), name);
        for (int u = 0; u < MaxUsers; ++u)
            if (u != slot)
                QVERIFY(m.Users[u].name.empty());
        // A file with user lines but not all of them is told apart: only the other findings count.
        int other = 0;
        // The short test files lack most user lines, which may bring a UsersMissing finding of its
        // own; each other kind adds 1 to the count.
        for (const FileFinding &f : found)
            other += f.What != FileFinding::Kind::UsersMissing;
        QCOMPARE(other, findings);
    }

    void exportNameColumn()
    {
        StringSink sink;
        QVERIFY(WriteUserExport(sink, withUsers().Users));
        // Slot 30 has no code and slot 600 is not active, so neither gets a row. The eight-digit
        // code goes under cards, the shorter ones under pins, and quotes inside a name are
        // doubled.
        QCOMPARE(QByteArray::fromStdString(sink.Bytes),
                 QByteArray("id,name,details,enabled,groupNames,pins,cards\r\n"
                            ",User 000,,1,,'123',\r\n"
                            ",Zoë Ångström,,1,,'4567',\r\n"
                            ",\"Flat 12, \"\"Top\"\"\",,1,,,'12345678'\r\n"
                            ",Last,,1,,'999',\r\n"));
    }

    void reportNameColumn_data()
    {
        QTest::addColumn<bool>("twoDoor");
        QTest::addColumn<bool>("named");
        QTest::newRow("two doors, names") << true << true;
        QTest::newRow("one door, names") << false << true;
        QTest::newRow("no names: as before") << true << false;
    }
    void reportNameColumn()
    {
        QFETCH(bool, twoDoor);
        QFETCH(bool, named);
        UserTable t;
        t.ActiveUserCount = 400;
        t[3] = {"333", Momentary, Toggle, named ? "Ann" : ""};
        t[4] = {"444", Momentary, Toggle, ""};
        // Stands in for font metrics with 10 units per byte, so column positions can be worked out
        // by hand.
        auto mono = [](std::string_view s) { return static_cast<int>(s.size()) * 10; };
        const std::vector<ReportRow> rows = UsersSectionRows(t, twoDoor, false, mono);
        // One heading row and the two users that have a code.
        QCOMPARE(rows.size(), std::size_t(3));
        // With one door the Door 2 column is gone, and Name moves from cell 4 to cell 3.
        const std::size_t nameCell = twoDoor ? 4 : 3;
        // If no user has a name, the report has no Name column at all, not an empty one.
        if (!named) {
            QCOMPARE(rows[0].cells, (std::vector<std::string>{"User", "Code", "Door 1", "Door 2"}));
            QCOMPARE(rows[1].cells.size(), std::size_t(4));
            return;
        }
        QCOMPARE(rows[0].cells[nameCell], std::string("Name"));
        QCOMPARE(rows[1].cells[nameCell], std::string("Ann"));
        QCOMPARE(rows[2].cells[nameCell], std::string());
        // Momentary and four blanks make 13 bytes, so the two columns start 130 units apart.
        QCOMPARE(rows[0].columnStart[4], rows[0].columnStart[3] + mono("Momentary    "));
        // A name cut at the page edge is cut between characters, not inside one.
        QCOMPARE(VisiblePart("Ååå", 15, [](std::string_view s) { return static_cast<int>(s.size()) * 5; }),
                 std::string("Åå"));
    }

    void batchAddEmptiesNames()
    {
        UserTable t;
        t[10] = {"1010", Momentary, Disabled, "Ann"};
        t[11] = {"", Disabled, Disabled, "Bo"};
        t[13] = {"1313", Momentary, Disabled, "Cy"};
        // The run covers slots 10 to 12. Its third code, 1313, is already held by slot 13, which
        // lies outside the run.
        StoreRun(t, 10, {"5000", "5001", "1313"}, Toggle, Disabled, "");
        QCOMPARE(t[10].name, std::string());
        // Slot 11 had a name but no code, and the name goes all the same.
        QCOMPARE(t[11].name, std::string());
        QCOMPARE(t[12].code, std::string()); // refused as a duplicate of User 013: blank, nameless
        QCOMPARE(t[13].name, std::string("Cy")); // outside the run
    }

    void find_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::vector<int>>("found");
        QTest::newRow("user number") << "7" << Users({7});
        QTest::newRow("user number, zeros") << "007" << Users({7});
        // The text is tried both as a code, which slot 0 holds, and as a user number. Slot 123 is
        // found although it is empty.
        QTest::newRow("user number and a code") << "123" << Users({0, 123});
        QTest::newRow("full code") << "4567" << Users({7});
        // Codes match only in full, so 4567 in slot 7 is not found; the hit is user number 456.
        QTest::newRow("part of a code: none") << "456" << Users({456});
        // The blank at the end is dropped before matching, which leaves the full code of slot 7.
        QTest::newRow("part of a code, no such user") << "4567 " << Users({7});
        QTest::newRow("code with *") << "9*#0" << Users({40});
        QTest::newRow("name, any case") << "zoË" << Users({7});
        // Slot 12 matches by number and by its name, Flat 12, but is listed once. Slot 0 is absent
        // although its code 123 starts with 12.
        QTest::newRow("name part") << "12" << Users({12});
        QTest::newRow("Cyrillic, any case") << "ероФЕЙ" << Users({30});
        QTest::newRow("user beyond the count") << "650" << Users({});
        QTest::newRow("no match") << "Nobody" << Users({});
        // Blank text finds nobody, although an empty search text would be part of any name.
        QTest::newRow("blank") << "  " << Users({});
    }
    void find()
    {
        QFETCH(QString, text);
        QFETCH(std::vector<int>, found);
        // Works on a copy of the table, so slot 40 can be given the code that the 9*#0 row looks
        // for.
        UserTable t = withUsers().Users;
        t[40] = {"9*#0", Momentary, Disabled, ""};
        QCOMPARE(FindUsers(t, text.toStdString()), found);
    }

    void findCount()
    {
        // The first argument counts from 0 and the text from 1, so position 2 reads as 3.
        QCOMPARE(FindCountText(2, 12), std::string("3 of 12"));
        // With no matches the position is ignored, and the text is not "1 of 0".
        QCOMPARE(FindCountText(0, 0), std::string("No match"));
    }
};

QTEST_GUILESS_MAIN(TestUserNames)
#include "tst_usernames.moc"
