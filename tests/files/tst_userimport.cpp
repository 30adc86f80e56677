// Import of users from CSV: separators, byte-order mark, quotes, header names, each problem
// with its message, the duplicate policy, and the outcome of each row.
#include <QtTest>

#include "files/SettingsFile.h"
#include "files/UserImport.h"

using namespace qel;

namespace {

// QEL1 series 3 (600 users); User 012 holds 1212 (Ann), User 020 holds 2020 with no name.
UserTable table()
{
    // The two slots differ in their modes on purpose of the later checks: slot 20 has Toggle on
    // both doors, so a row that leaves its doors blank can be seen to keep them.
    UserTable t;
    t.ActiveUserCount = 600;
    t[12] = {"1212", Momentary, Disabled, "Ann"};
    t[20] = {"2020", Toggle, Toggle, ""};
    return t;
}

struct Expected {
    int Line, Slot;
    const char *Name, *Code;
    ImportRow::Outcome What;
};

} // namespace

using Rows = std::vector<ImportRow>;
// Lets a test data column hold this enum; addColumn and QFETCH need the type known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(DuplicatePolicy)

class TestUserImport : public QObject {
    Q_OBJECT
private slots:
    // Each data row writes the same two users in another file layout, so formats() can hold them
    // all to one expected plan.
    void formats_data()
    {
        QTest::addColumn<QByteArray>("csv");
        // The second user carries the edge cases: a comma inside a quoted name, a mode in lower
        // case, and an empty last field for door 2.
        const QByteArray rows = "7,Bo Lind,4567,Momentary,Toggle\n8,\"Lee, Cy\",8888,toggle,\n";
        QTest::newRow("comma") << "user,name,code,door 1,door 2\n" + rows;
        QByteArray semi = rows;
        // The first replace also turns the comma inside the quoted name into a semicolon, so the
        // second puts that one back.
        semi.replace(',', ';').replace("\"Lee; Cy\"", "\"Lee, Cy\"");
        QTest::newRow("semicolon") << "User;Name;Code;Door 1;Door 2\n" + semi;
        // The \xBF escape ends where it should because the u after it is no hex digit; a header
        // starting with a to f would be swallowed into the escape.
        QTest::newRow("BOM, CR LF") << "\xEF\xBB\xBFuser,name,code,door 1,door 2\r\n" +
                                           QByteArray(rows).replace("\n", "\r\n");
        // Columns are found by header name, not position. The door 2 value 2 must read as Toggle,
        // and the single quotes around 8888 must not become part of the code.
        QTest::newRow("header variants, other order")
            << QByteArray("Door_1_Mode,SLOT,PIN,Output 2,User Name\nMomentary,7,4567,2,Bo Lind\ntoggle,8,'8888',,\"Lee, Cy\"\n");
        // Blank lines give no rows, a blank before an opening quote is accepted, and a quoted
        // empty field counts as not given, just like a bare one.
        QTest::newRow("quoted everything, blank lines")
            << QByteArray("\"user\",\"name\",\"code\",\"door 1\",\"door 2\"\n\n\"7\",\"Bo Lind\",\"4567\",\"Momentary\",\"Toggle\"\n"
                          "\"8\", \"Lee, Cy\",\"8888\",\"Toggle\",\"\"\n\n");
    }
    void formats()
    {
        QFETCH(QByteArray, csv);
        const ImportPlan plan = PlanUserImport(csv.toStdString(), table(), "");
        QCOMPARE(plan.Error, std::string());
        // A failed QCOMPARE leaves the test function, so the count is settled before the slots are
        // looked at.
        QCOMPARE(plan.Rows.size(), std::size_t(2));
        QCOMPARE(plan.New, 2);
        // The parentheses around UserSlot are needed: the preprocessor would otherwise split the
        // macro's arguments at the commas inside the braces.
        QCOMPARE(plan.Result[7], (UserSlot{"4567", Momentary, Toggle, "Bo Lind"}));
        // Door 2 not given: the slot's own mode stays.
        QCOMPARE(plan.Result[8], (UserSlot{"8888", Toggle, Disabled, "Lee, Cy"}));
        // Result is the whole table as it would be after the import, so a slot that no row names
        // comes through as it was.
        QCOMPARE(plan.Result[12], table()[12]);
    }

    // Feeds the program's own export back into the import. The export has no column for slots or
    // modes, so these have to come from elsewhere.
    void ownExport()
    {
        UserTable from = table();
        from[3] = {"333", Momentary, Disabled, "Cy \"Jr\", Esq"};
        // Without a name the export writes "User 012" in the name column, which is what the import
        // reads as a slot number.
        from[12].name.clear();
        StringSink sink;
        WriteUserExport(sink, from);
        UserTable into;
        into.ActiveUserCount = 600;
        const ImportPlan plan = PlanUserImport(sink.Bytes, into, "");
        QCOMPARE(plan.Error, std::string());
        QCOMPARE(plan.Skipped, 0);
        // "User 012" gives the slot; a real name has none, so it takes the first empty one.
        QCOMPARE(plan.Result[12].code, std::string("1212"));
        // The placeholder served as a slot number and is not stored as a name.
        QCOMPARE(plan.Result[12].name, std::string());
        QCOMPARE(plan.Result[20].code, std::string("2020"));
        // This user was in slot 3 with door 1 on Momentary. It lands in slot 0, the first empty
        // one, with that slot's own Disabled modes, as the export carries neither.
        QCOMPARE(plan.Result[0], (UserSlot{"333", Disabled, Disabled, "Cy \"Jr\", Esq"}));
    }

    void problems_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("message");
        QTest::newRow("too short") << QByteArray("5,A,12,,") << "Line 2: code 12 is too short";
        // Ten characters fail on length alone; the nine of 9######## below pass that check and
        // fail on their value.
        QTest::newRow("too long") << QByteArray("5,A,1234567890,,") << "Line 2: code 1234567890 is too long";
        QTest::newRow("letter") << QByteArray("5,A,12a4,,") << "Line 2: code 12a4 holds a character other than 0-9, * and #";
        QTest::newRow("starts with *") << QByteArray("5,A,*123,,") << "Line 2: code *123 starts with * or #";
        QTest::newRow("starts with #") << QByteArray("5,A,#123,,") << "Line 2: code #123 starts with * or #";
        // Nine characters read in base 12: 4299816959, above 2^32 - 1.
        QTest::newRow("value too large") << QByteArray("5,A,9########,,") << "Line 2: code 9######## is too large for the decoder";
        QTest::newRow("no code") << QByteArray("5,A,,,") << "Line 2: no code";
        QTest::newRow("management code") << QByteArray("5,A,2468,,") << "Line 2: code 2468 is the management code";
        // The row asks for slot 5, but slot 12 holds 1212 and no line of this file rewrites slot
        // 12.
        QTest::newRow("in the table") << QByteArray("5,A,1212,,") << "Line 2: code 1212 is already held by User 012";
        QTest::newRow("beyond the users") << QByteArray("650,A,6500,,") << "Line 2: user 650 is beyond the decoder's 600 users";
        QTest::newRow("not a number") << QByteArray("five,A,5555,,") << "Line 2: user \"five\" is not a user number";
        QTest::newRow("unknown mode") << QByteArray("5,A,5555,Sometimes,")
                                      << "Line 2: unknown mode \"Sometimes\" for Door 1 (Disabled, Momentary or Toggle)";
        // 41 characters is one over the limit. The import skips such a row, it does not shorten
        // the name.
        QTest::newRow("name too long") << "5," + QByteArray(41, 'n') + ",5555,,"
                                       << "Line 2: the name is longer than 40 characters";
        QTest::newRow("open quote") << QByteArray("5,\"A,5555,,") << "Line 2: a quoted field has no closing quote";
    }
    // A sound row for user 6 follows the bad one, so a Skipped count of 1 shows that one bad row
    // does not take the next with it.
    void problems()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, message);
        const ImportPlan plan =
            PlanUserImport("user,name,code,door 1,door 2\n" + row.toStdString() + "\n6,B,6666,,\n", table(), "2468");
        // The unclosed field runs on through the row for user 6, which leaves one row instead of
        // two. This check also guards the Rows[0] access below.
        QCOMPARE(plan.Rows.size(), message.contains("quote") ? std::size_t(1) : std::size_t(2));
        const ImportRow &r = plan.Rows[0];
        QCOMPARE(int(r.What), int(ImportRow::Outcome::Skipped));
        // An open quote takes the rest of the file into its field: the code goes missing too.
        QCOMPARE(r.Problems.size(), message.contains("quote") ? std::size_t(2) : std::size_t(1));
        QCOMPARE(QString::fromStdString(r.Problems[0]), message);
        QCOMPARE(plan.Result[5], table()[5]); // nothing of a skipped row is applied
        QCOMPARE(plan.Skipped, 1);
    }

    void duplicates_data()
    {
        QTest::addColumn<DuplicatePolicy>("policy");
        // A slot of -1 means that the row was given none.
        QTest::addColumn<int>("secondSlot");
        QTest::addColumn<QString>("message");
        QTest::newRow("skip") << DuplicatePolicy::Skip << -1 << "Line 3: user 5 is also on line 2";
        QTest::newRow("first empty slot") << DuplicatePolicy::FirstEmptySlot << 0 << "";
    }
    void duplicates()
    {
        QFETCH(DuplicatePolicy, policy);
        QFETCH(int, secondSlot);
        QFETCH(QString, message);
        const std::string csv = "user;name;code\n"
                                "5;Ann;5555\n"
                                "5;Bo;5556\n"   // the same user again: the policy decides
                                "9;Cy;5555\n"   // the same code again: always skipped
                                ";Di;7777\n";   // no user: the first empty slot
        const ImportPlan plan = PlanUserImport(csv, table(), "", policy);
        QCOMPARE(plan.Rows.size(), std::size_t(4));
        QCOMPARE(plan.Rows[0].Slot, 5);
        QCOMPARE(plan.Rows[1].Slot, secondSlot);
        // Only a skipped row has a problem to read, so the empty list is turned into an empty text
        // first.
        QCOMPARE(plan.Rows[1].Problems.empty() ? QString() : QString::fromStdString(plan.Rows[1].Problems[0]), message);
        QCOMPARE(plan.Rows[2].Problems, std::vector<std::string>{"Line 4: code 5555 is also on line 2"});
        // Empty slots are handed out in row order: if Bo has taken slot 0, Di gets slot 1,
        // otherwise Di gets slot 0.
        QCOMPARE(plan.Rows[3].Slot, secondSlot == 0 ? 1 : 0);
        QCOMPARE(plan.Result[plan.Rows[3].Slot].name, std::string("Di"));
    }

    void outcomes()
    {
        // User 012 keeps its code (unchanged, as the name and modes are the same); User 020
        // gets another code (replaces); the code 1212 may move when its slot is rewritten.
        const std::string csv = "user,name,code,door 1,door 2\n"
                                "12,Ann,1212,Momentary,Disabled\n"
                                "20,,3030,,\n"
                                "21,Eve,2020,,\n";
        const ImportPlan plan = PlanUserImport(csv, table(), "");
        QCOMPARE(plan.Skipped, 0);
        QCOMPARE(int(plan.Rows[0].What), int(ImportRow::Outcome::Unchanged));
        QCOMPARE(int(plan.Rows[1].What), int(ImportRow::Outcome::Replaces));
        QCOMPARE(OutcomeText(plan.Rows[1]), std::string("replaces User 020"));
        QCOMPARE(int(plan.Rows[2].What), int(ImportRow::Outcome::New));
        // The blank door fields leave Toggle on both doors; only the code changes.
        QCOMPARE(plan.Result[20], (UserSlot{"3030", Toggle, Toggle, ""}));
        QCOMPARE(ImportSummary(plan), std::string("1 new, 1 replaced, 1 unchanged"));

        // Had row 3 been skipped, 2020 would stay in User 020 and the move would clash.
        const ImportPlan clash = PlanUserImport("user,code\n20,12\n21,2020\n", table(), "");
        QCOMPARE(clash.Rows[1].Problems, std::vector<std::string>{"Line 3: code 2020 is already held by User 020"});
    }

    void fileErrors()
    {
        QCOMPARE(PlanUserImport("", table(), "").Error, std::string("The file holds no header line naming the columns"));
        // The code column is the one that must be there; other tests here import with just user
        // and code, or code alone.
        const ImportPlan plan = PlanUserImport("user,name\n5,Ann\n", table(), "");
        QCOMPARE(plan.Error, std::string("Line 1: no code column; the first line must name the columns "
                                         "(user, name, code, door 1, door 2)"));
        QVERIFY(plan.Rows.empty());
    }

    void noEmptySlotLeft()
    {
        UserTable full;
        full.ActiveUserCount = 400;
        // Codes 10000 to 10399 are distinct and none is 5555, so the lack of a slot is the one
        // problem left to report. Slots from 400 on are empty but lie beyond the active count and
        // are not offered.
        for (int u = 0; u < 400; ++u)
            full[u].code = std::to_string(10000 + u);
        const ImportPlan plan = PlanUserImport("code\n5555\n", full, "");
        QCOMPARE(plan.Rows[0].Problems, std::vector<std::string>{"Line 2: no empty user slot is left"});
    }
};

QTEST_GUILESS_MAIN(TestUserImport)
#include "tst_userimport.moc"
