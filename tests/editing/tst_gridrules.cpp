// The grid's decisions without widgets: scroll actions, keyboard and tab travel, field entry.
#include <QtTest>

#include "editing/GridRules.h"
#include "model/UserTable.h"

using namespace qel;

// Checks the grid's decision functions by table: a situation goes in as plain values, and the
// decision that comes back is compared with the expected one. A _data slot builds the rows, and
// the slot of the same name without that suffix runs once per row, so the two must agree on column
// names and types. The grid has 15 rows, 0 to 14, and row r shows user position + r; the expected
// rows and positions rest on that sum. The two code checks share one small user table, built
// afresh for each row. No window is opened and no order between the slots matters.
Q_DECLARE_METATYPE(qel::ScrollAction)
Q_DECLARE_METATYPE(qel::GridFocus)
Q_DECLARE_METATYPE(qel::TravelKey)
Q_DECLARE_METATYPE(qel::ExitOutcome)

namespace {
// The highest position of the first row: at 585 the 15 rows show users 585 to 599, so the last of
// 600 users sits on row 14 and no row is blank.
constexpr int Max = 585; // 600 users
}

class TestGridRules : public QObject {
    Q_OBJECT
private slots:
    void scroll_data();
    void scroll();
    void keyTravel_data();
    void keyTravel();
    void tabTravel();
    void rowFromName_data();
    void rowFromName();
    void keyCharacters_data();
    void keyCharacters();
    void userCodeExit_data();
    void userCodeExit();
    void managementCodeExit_data();
    void managementCodeExit();
};

// Columns: the situation, then what must follow. restoreRow -1 = no restore; source 1 = the
// table's code of tableUser, 0 = the focused field's text.
void TestGridRules::scroll_data()
{
    // Columns are filled by position and read by name. A row must stream its values in this order
    // and in exactly these types, or Qt Test stops the run. P is the position before the scroll
    // and Q the one proposed.
    QTest::addColumn<ScrollAction>("action");
    QTest::addColumn<GridFocus>("focus");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("user");
    QTest::addColumn<int>("P");
    QTest::addColumn<int>("Q");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("selectWhole");
    QTest::addColumn<int>("restoreRow");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("tableUser");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<bool>("refreshNow");
    QTest::addColumn<int>("listRow");

    using A = ScrollAction;
    const auto C = GridFocus::CodeField, L = GridFocus::OutputList, O = GridFocus::Other;
    // Takes plain typed parameters, so that an int literal or an enum always reaches the stream as
    // the column's own type, and a forgotten value fails to compile instead of leaving a short
    // row.
    auto row = [](const char *name, A a, GridFocus f, int g, int u, int P, int Q, bool valid,
                  bool held, int pos, bool sel, int rr, int src, int tu, bool whole, bool now,
                  int lr) {
        QTest::newRow(name) << a << f << g << u << P << Q << valid << held << pos << sel << rr
                            << src << tu << whole << now << lr;
    };
    // Code field focused.
    row("line back follows user", A::LineBack, C, 3, 103, 100, 99, true, false, 99, false, 4, 0, -1, false, false, -1);
    // An invalid code doesn't stop a scroll that keeps its user in view: user 103 goes from row 3
    // to 103 - 99 = row 4, and the unfinished text goes along with it.
    row("line back carries invalid", A::LineBack, C, 3, 103, 100, 99, false, false, 99, false, 4, 0, -1, false, false, -1);
    // At position 99 user 114 would need row 15, which doesn't exist. The scroll is refused with
    // the position left at 100, and the whole text is selected. With a valid code, in the next
    // row, the scroll goes ahead and nothing has to be restored.
    row("line back row 14 invalid refused", A::LineBack, C, 14, 114, 100, 99, false, false, 100, true, -1, 0, -1, false, false, -1);
    row("line back row 14 valid moves", A::LineBack, C, 14, 114, 100, 99, true, false, 99, false, -1, 0, -1, false, false, -1);
    // Already at the end of the range, so P equals Q and nothing moves. The invalid text is then
    // neither refused nor restored.
    row("line back at top", A::LineBack, C, 5, 5, 0, 0, false, false, 0, false, -1, 0, -1, false, false, -1);
    row("line forward follows user", A::LineForward, C, 5, 105, 100, 101, false, false, 101, false, 4, 0, -1, false, false, -1);
    // The mirror of row 14 above: at position 101 user 100 would be above row 0, so an invalid
    // code holds the grid where it is.
    row("line forward row 0 invalid refused", A::LineForward, C, 0, 100, 100, 101, false, false, 100, true, -1, 0, -1, false, false, -1);
    row("line forward row 0 valid moves", A::LineForward, C, 0, 100, 100, 101, true, false, 101, false, -1, 0, -1, false, false, -1);
    row("line forward at bottom", A::LineForward, C, 5, Max + 5, Max, Max, false, false, Max, false, -1, 0, -1, false, false, -1);
    // A full page back to 85 would lose user 105 below the grid. The position stops at 105 - 14 =
    // 91 instead, which puts the user on row 14, the last place where the invalid code can still
    // be seen.
    row("page back invalid keeps user in row 14", A::PageBack, C, 5, 105, 100, 85, false, false, 91, false, 14, 0, -1, true, false, -1);
    // The same rule cut off at the top: 8 - 14 is negative, so the position becomes 0 and user 8
    // is restored on row 8 rather than row 14.
    row("page back invalid near top", A::PageBack, C, 5, 8, 3, 0, false, false, 0, false, 8, 0, -1, true, false, -1);
    row("page back invalid at top drops restore", A::PageBack, C, 8, 8, 0, 0, false, false, 0, false, -1, 0, -1, false, false, -1);
    row("page back valid", A::PageBack, C, 5, 105, 100, 85, true, false, 85, false, -1, 0, -1, false, false, -1);
    // Forward, the invalid code's user goes to row 0, so the position is the user's own number,
    // 105, and not the proposed 115.
    row("page forward invalid keeps user in row 0", A::PageForward, C, 5, 105, 100, 115, false, false, 105, false, 0, 0, -1, true, false, -1);
    // The user's number can be higher than the last position: 590 is cut to 585, and the code then
    // belongs on row 590 - 585 = 5.
    row("page forward invalid near bottom", A::PageForward, C, 10, 590, 580, Max, false, false, Max, false, 5, 0, -1, true, false, -1);
    row("page forward valid", A::PageForward, C, 5, 105, 100, 115, true, false, 115, false, -1, 0, -1, false, false, -1);
    // A valid code may be left behind. User 102 lies before position 300, so focus lands on row 0
    // and the field takes the table's code of user 300, now shown there.
    row("thumb past user valid", A::ThumbReleased, C, 2, 102, 100, 300, true, false, 300, false, 0, 1, 300, true, false, -1);
    // With an invalid code the thumb can't leave the user: the position is pulled from 300 back to
    // 102, and the field keeps its own text on row 0.
    row("thumb past user invalid", A::ThumbReleased, C, 2, 102, 100, 300, false, false, 102, false, 0, 0, -1, true, false, -1);
    // User 102 lies beyond 50 + 14 = 64, so focus lands on the last row, with the table's code of
    // user 64.
    row("thumb before user valid", A::ThumbReleased, C, 2, 102, 100, 50, true, false, 50, false, 14, 1, 64, true, false, -1);
    // The invalid counterpart goes to 102 - 14 = 88, where user 102 is still on row 14.
    row("thumb before user invalid", A::ThumbReleased, C, 2, 102, 100, 50, false, false, 88, false, 14, 0, -1, true, false, -1);
    // Position 95 still shows user 102, on row 7. The code follows its user there even though it
    // is invalid, and the selection isn't widened to the whole text.
    row("thumb user stays in view", A::ThumbReleased, C, 2, 102, 100, 95, false, false, 95, false, 7, 0, -1, false, false, -1);
    row("thumb in place drops restore", A::ThumbReleased, C, 2, 102, 100, 100, false, false, 100, false, -1, 0, -1, false, false, -1);
    // For held text the user is given apart from the row: row 2 at position 100 shows user 102,
    // but the text belongs to user 105. It goes back to row 105 - 100 = 5 even though the thumb
    // didn't move, and the grid must refresh at once.
    row("held code in view refreshes", A::ThumbReleased, C, 2, 105, 100, 100, false, true, 100, false, 5, 0, -1, false, true, -1);
    // Here user 105 isn't among the rows at 300, so the position itself goes back to 105 to show
    // the held text on row 0.
    row("held code out of view", A::ThumbReleased, C, 2, 105, 300, 300, false, true, 105, false, 0, 0, -1, true, false, -1);
    // While the thumb is still being dragged the grid just follows it: the invalid code sets no
    // limit and no restore is asked for. Those belong to the release, in the rows above.
    row("drag step", A::ThumbDragged, C, 2, 102, 100, 140, false, false, 140, false, -1, 0, -1, false, false, -1);
    row("to top", A::ToTop, C, 2, 102, 100, 0, false, false, 0, false, -1, 0, -1, false, false, -1);
    // A proposal past the range is cut to it: 595 becomes 585.
    row("proposal bounded", A::PageForward, C, 2, 582, 580, 595, true, false, Max, false, -1, 0, -1, false, false, -1);
    // Output list focused.
    row("list line back", A::LineBack, L, 3, 103, 100, 99, true, false, 99, false, -1, 0, -1, false, false, 4);
    // The user leaves the grid at the bottom, so no row is named for the focus, and the scroll
    // isn't refused as it is for an invalid code.
    row("list line back row 14", A::LineBack, L, 14, 114, 100, 99, true, false, 99, false, -1, 0, -1, false, false, -1);
    row("list line back at top", A::LineBack, L, 3, 3, 0, 0, true, false, 0, false, -1, 0, -1, false, false, -1);
    row("list line forward", A::LineForward, L, 3, 103, 100, 101, true, false, 101, false, -1, 0, -1, false, false, 2);
    row("list line forward row 0", A::LineForward, L, 0, 100, 100, 101, true, false, 101, false, -1, 0, -1, false, false, -1);
    row("list line forward at bottom", A::LineForward, L, 3, Max + 3, Max, Max, true, false, Max, false, -1, 0, -1, false, false, -1);
    // After a release the list focus goes to the row nearest its user: row 0 when the user is now
    // above the grid, row 14 when below, and 102 - 95 = row 7 when still in view. The refresh is
    // immediate in these three.
    row("list thumb past user", A::ThumbReleased, L, 2, 102, 100, 300, true, false, 300, false, -1, 0, -1, false, true, 0);
    row("list thumb before user", A::ThumbReleased, L, 2, 102, 100, 50, true, false, 50, false, -1, 0, -1, false, true, 14);
    row("list thumb user in view", A::ThumbReleased, L, 2, 102, 100, 95, true, false, 95, false, -1, 0, -1, false, true, 7);
    row("list page", A::PageForward, L, 2, 102, 100, 115, true, false, 115, false, -1, 0, -1, false, false, -1);
    // Focus elsewhere.
    row("other thumb refreshes", A::ThumbReleased, O, 0, 0, 100, 200, true, false, 200, false, -1, 0, -1, false, true, -1);
    row("other line", A::LineBack, O, 0, 0, 100, 99, true, false, 99, false, -1, 0, -1, false, false, -1);
}

void TestGridRules::scroll()
{
    QFETCH(ScrollAction, action);
    QFETCH(GridFocus, focus);
    QFETCH(int, row);
    QFETCH(int, user);
    QFETCH(int, P);
    QFETCH(int, Q);
    QFETCH(bool, valid);
    QFETCH(bool, held);

    ScrollInput in;
    in.Action = action;
    in.Focus = focus;
    in.Row = row;
    in.User = user;
    in.Position = P;
    in.Proposed = Q;
    in.Maximum = Max;
    in.Valid = valid;
    in.HeldText = held;
    const ScrollDecision d = DecideScroll(in);

    QTEST(d.Position, "position");
    QTEST(d.SelectWhole, "selectWhole");
    QTEST(d.RefreshNow, "refreshNow");
    QTEST(d.FocusListRow, "listRow");
    QFETCH(int, restoreRow);
    // Checked before the fields of Restore are read: a missing or unexpected restore ends the row
    // here.
    QCOMPARE(d.Restore.has_value(), restoreRow >= 0);
    if (d.Restore) {
        QCOMPARE(d.Restore->Row, restoreRow);
        // Compared as a number because the column is an int, so the order of the enum's values is
        // part of what the table expects.
        QTEST(int(d.Restore->Source), "source");
        QFETCH(int, source);
        // TableUser has a meaning only when the text comes from the table. In the other rows the
        // -1 in that column is a filler and is never compared.
        if (source == 1)
            QTEST(d.Restore->TableUser, "tableUser");
        QTEST(d.Restore->WholeSelection, "whole");
    }
}

void TestGridRules::keyTravel_data()
{
    // The position is that of row 0 before the key, and focusRow -1 means that no row is named for
    // the focus. In this table exit is true exactly where the position changes.
    QTest::addColumn<TravelKey>("key");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("P");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("exit");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("focusRow");
    QTest::addColumn<bool>("selectWhole");

    using K = TravelKey;
    auto row = [](const char *name, K k, bool ctrl, int r, int P, bool valid, bool exit, int pos,
                  int fr, bool sel) {
        QTest::newRow(name) << k << ctrl << r << P << valid << exit << pos << fr << sel;
    };
    // A step inside the grid needs no valid code and doesn't scroll: from row 5 the focus goes to
    // row 4 and the position stays at 100.
    row("up moves a row", K::Up, false, 5, 100, false, false, 100, 4, false);
    row("ctrl up moves a row", K::Up, true, 5, 100, true, false, 100, 4, false);
    row("up row 0 at top", K::Up, false, 0, 0, true, false, 0, -1, false);
    row("up row 0 scrolls", K::Up, false, 0, 10, true, true, 9, -1, true);
    // Row 0 can go up only by scrolling, which an invalid code blocks. The position stays at 10
    // and the text is selected, whereas at position 0 the key does nothing at all.
    row("up row 0 invalid", K::Up, false, 0, 10, false, false, 10, -1, true);
    row("down moves a row", K::Down, false, 13, 100, false, false, 100, 14, false);
    row("down row 14 at bottom", K::Down, false, 14, Max, true, false, Max, -1, false);
    row("down row 14 scrolls", K::Down, false, 14, 100, true, true, 101, -1, true);
    row("down row 14 invalid", K::Down, false, 14, 100, false, false, 100, -1, true);
    // Less than a page is left, so position 7 becomes 0 and the focus goes to the very first user,
    // on row 0.
    row("page up near top", K::PageUp, false, 6, 7, true, true, 0, 0, true);
    row("page up", K::PageUp, false, 6, 100, true, true, 85, -1, true);
    // 15 - 15 is exactly 0, a full page, so no row is named. This row and the one near the top fix
    // the boundary between the two cases.
    row("page up exactly one page", K::PageUp, false, 6, 15, true, true, 0, -1, true);
    row("ctrl page up", K::PageUp, true, 6, 300, true, true, 0, 0, true);
    row("page up invalid", K::PageUp, false, 6, 100, false, false, 100, -1, true);
    // 582 + 15 passes 585, so the position is cut and the focus goes to the last user, on row 14.
    // From 570 a full page fits exactly and no row is named.
    row("page down near bottom", K::PageDown, false, 3, Max - 3, true, true, Max, 14, true);
    row("page down", K::PageDown, false, 3, 100, true, true, 115, -1, true);
    row("page down exactly one page", K::PageDown, false, 3, Max - 15, true, true, Max, -1, true);
    row("ctrl page down", K::PageDown, true, 3, 0, true, true, Max, 14, true);
    row("page down invalid", K::PageDown, true, 3, 0, false, false, 0, -1, true);
}

void TestGridRules::keyTravel()
{
    QFETCH(TravelKey, key);
    QFETCH(bool, ctrl);
    QFETCH(int, row);
    QFETCH(int, P);
    QFETCH(bool, valid);
    QFETCH(bool, exit);
    QFETCH(int, position);
    QFETCH(int, focusRow);
    QFETCH(bool, selectWhole);
    const KeyTravelDecision d = DecideKeyTravel({key, ctrl, row, P, Max, valid});
    // One comparison of the whole decision. The extra parentheses keep the commas inside the
    // braces from splitting the macro's arguments.
    QCOMPARE(d, (KeyTravelDecision{exit, position, focusRow, selectWhole}));
}

void TestGridRules::tabTravel()
{
    // Tab leaves the grid only at the far end of the range. One position before it, the grid
    // scrolls the last step first, and Shift+Tab mirrors this at 0.
    QVERIFY(ForwardTabTravel(Max, Max).LeaveGrid);
    QCOMPARE(ForwardTabTravel(Max - 1, Max).Position, Max);
    QVERIFY(!ForwardTabTravel(Max - 1, Max).LeaveGrid);
    QVERIFY(BackwardTabTravel(0).LeaveGrid);
    QCOMPARE(BackwardTabTravel(1).Position, 0);
    QVERIFY(!BackwardTabTravel(1).LeaveGrid);
}

void TestGridRules::rowFromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("row"); // -1: none
    // A name is the prefix, in either case, followed by the row's digits. Both 15, one past the
    // last row, and a name with no digits give no row.
    QTest::newRow("code edit") << "CodeEdit07" << "codeedit" << 7;
    QTest::newRow("case blind") << "op1user00" << "OP1User" << 0;
    QTest::newRow("last row") << "OP2User14" << "op2user" << 14;
    QTest::newRow("past last row") << "CodeEdit15" << "codeedit" << -1;
    QTest::newRow("not digits") << "CodeEditX7" << "codeedit" << -1;
    QTest::newRow("other prefix") << "UserLabel03" << "codeedit" << -1;
    QTest::newRow("door setting") << "OP1AutoRelock" << "op1user" << -1;
    QTest::newRow("prefix only") << "codeedit" << "codeedit" << -1;
}

void TestGridRules::rowFromName()
{
    // value_or folds "no row" into the -1 of the table, which can't be mistaken for a real row.
    QFETCH(QString, name);
    QFETCH(QString, prefix);
    QFETCH(int, row);
    const auto r = GridRowFromName(name.toStdString(), prefix.toStdString());
    QCOMPARE(r.value_or(-1), row);
}

void TestGridRules::keyCharacters_data()
{
    QTest::addColumn<uint>("ch");
    QTest::addColumn<bool>("accepted");
    for (char c : std::string("0123456789*#"))
        QTest::addRow("'%c'", c) << uint(c) << true;
    // Backspace comes in as character 8 and must pass, or typed codes could not be corrected.
    QTest::newRow("erase back") << 8u << true;
    for (char c : std::string("aZ -+.,"))
        QTest::addRow("'%c'", c) << uint(c) << false;
    QTest::newRow("ctrl-v") << 22u << false;
    QTest::newRow("enter") << 13u << false;
    // A digit to Unicode but not one of the ASCII digits, so a general "is it a digit" test would
    // wrongly let it through.
    QTest::newRow("fullwidth one") << 0xFF11u << false;
}

void TestGridRules::keyCharacters()
{
    QFETCH(uint, ch);
    QTEST(IsCodeKeyCharacter(char32_t(ch)), "accepted");
}

namespace {
UserTable fixture()
{
    // Users 12 and 40 hold the same code on purpose, to show which holder is reported. User 650
    // has a code but lies above the 600 active users, so it must not count as a holder.
    UserTable t;
    t.ActiveUserCount = 600;
    t[7].code = "555";
    t[12].code = "12345";
    t[40].code = "12345";
    t[650].code = "888"; // above the active count
    return t;
}
} // namespace

void TestGridRules::userCodeExit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("management");
    QTest::addColumn<int>("user");
    QTest::addColumn<ExitOutcome>("outcome");
    QTest::addColumn<QString>("message");
    const auto A = ExitOutcome::Accept, R = ExitOutcome::RefuseRule;
    const auto M = ExitOutcome::RefuseManagementCode, D = ExitOutcome::RefuseDuplicate;
    QTest::newRow("empty") << "" << "4321" << 3 << A << "";
    QTest::newRow("empty management code too") << "" << "" << 3 << A << "";
    QTest::newRow("two characters") << "12" << "4321" << 3 << R << "";
    QTest::newRow("leading star") << "*123" << "4321" << 3 << R << "";
    QTest::newRow("base 12 overflow") << "#########" << "4321" << 3 << R << "";
    QTest::newRow("management code") << "4321" << "4321" << 3 << M
                                     << "This code already exists as the Management Code.";
    // The search reports the lowest other holder: 12 for user 3, but 40 when user 12 is the one
    // being edited, since a user's own slot is no duplicate.
    QTest::newRow("first of two holders") << "12345" << "4321" << 3 << D
                                          << "This code already exists as User 012.";
    QTest::newRow("own slot skipped") << "12345" << "4321" << 12 << D
                                      << "This code already exists as User 040.";
    QTest::newRow("three digits") << "555" << "4321" << 3 << D
                                  << "This code already exists as User 007.";
    QTest::newRow("own code") << "555" << "4321" << 7 << A << "";
    QTest::newRow("inactive slot") << "888" << "4321" << 3 << A << "";
    // Codes are compared as text, not as numbers: 0555 is another code than the 555 of user 7.
    QTest::newRow("leading zero differs") << "0555" << "4321" << 3 << A << "";
}

void TestGridRules::userCodeExit()
{
    QFETCH(QString, text);
    QFETCH(QString, management);
    QFETCH(int, user);
    const UserTable t = fixture();
    // The edited user's number goes in with the text so that the search can pass over that slot.
    const ExitDecision d = DecideUserCodeExit(text.toStdString(), management.toStdString(), t, user);
    QTEST(d.Outcome, "outcome");
    QTEST(QString::fromStdString(CodeErrorText(d)), "message");
}

void TestGridRules::managementCodeExit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ExitOutcome>("outcome");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << "" << ExitOutcome::Accept << "";
    QTest::newRow("two characters") << "12" << ExitOutcome::RefuseRule << "";
    QTest::newRow("active user") << "12345" << ExitOutcome::RefuseDuplicate
                                 << "This code already exists as User 012.";
    // Only user 650 holds 888, and that slot is above the active count, so the code is free for
    // management.
    QTest::newRow("inactive user") << "888" << ExitOutcome::Accept << "";
    QTest::newRow("unused") << "4321" << ExitOutcome::Accept << "";
}

void TestGridRules::managementCodeExit()
{
    QFETCH(QString, text);
    const UserTable t = fixture();
    // No user number is passed here: a management code has no slot of its own, so the first active
    // holder is enough to refuse it.
    const ExitDecision d = DecideManagementCodeExit(text.toStdString(), t);
    QTEST(d.Outcome, "outcome");
    QTEST(QString::fromStdString(CodeErrorText(d)), "message");
}

// The functions under test need no application object, so none is created.
QTEST_APPLESS_MAIN(TestGridRules)
#include "tst_gridrules.moc"
