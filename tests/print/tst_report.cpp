// The report's layout: rows of each section, the text area, paging and clipping.
#include <QtTest>

#include "print/Report.h"

using namespace qel;

namespace {

// A fixed-pitch font: every character 10 pixels wide.
int Mono(std::string_view s) { return static_cast<int>(s.size()) * 10; }

// A4 at 600 dpi with a 100-pixel unprintable border on every side.
PageDevice A4Portrait()
{
    // At 600 dpi A4, 210 x 297 mm, is 4960 x 7016 px. The printable size is that less 100 px on
    // both sides: 4960 - 200 = 4760 and 7016 - 200 = 6816.
    PageDevice p;
    p.dpiX = p.dpiY = 600;
    p.physicalWidth = 4960;
    p.physicalHeight = 7016;
    p.printableWidth = 4760;
    p.printableHeight = 6816;
    p.offsetX = p.offsetY = 100;
    return p;
}

// Works on its own copy, so the caller's device stays portrait. Resolution and offsets are the
// same in both directions here and need no swap; a device with unequal offsets would.
PageDevice Landscape(PageDevice p)
{
    std::swap(p.physicalWidth, p.physicalHeight);
    std::swap(p.printableWidth, p.printableHeight);
    return p;
}

// Type and series count from 0, so (1, 2, 0) is a QEL2 Series 3 decoder with compatibility off.
DecoderSettings Settings(int type, int series, int compat)
{
    DecoderSettings s;
    s.DecoderType = type;
    s.DecoderSeries = series;
    s.Series2Compatibility = compat;
    return s;
}

std::vector<std::string> Cells(const ReportRow &r) { return r.cells; }

// Texts of one page line, in drawing order; line 0 is the header.
QStringList LineTexts(const ReportLayout &l, int page, int line)
{
    // A line is found by its exact y position, which must be the area's top plus a whole number of
    // line heights. Text placed even one pixel off is not returned, so tests built on this also
    // check the vertical spacing.
    QStringList out;
    for (const PlacedText &t : l.pages.at(page).texts)
        if (t.y == l.area.top + line * l.lineHeight)
            out << QString::fromStdString(t.text);
    return out;
}

} // namespace

// The layout is tested in stages: the rows of both sections, the text area, the whole report with
// its paging, and the cutting of a single text. Page sizes are filled in by hand and widths come
// from Mono, so expected positions can be worked out on paper and no printer or font is involved.
class TestReport : public QObject {
    Q_OBJECT
private slots:
    void settingsRows_data();
    void settingsRows();
    void shownTexts();
    void usersRows_data();
    void usersRows();
    void textArea_data();
    void textArea();
    void errors_data();
    void errors();
    void paging_data();
    void paging();
    void cellPlacementAndClipping();
    void visiblePart_data();
    void visiblePart();
};

void TestReport::settingsRows_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("series");
    QTest::addColumn<int>("compat");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("doorCells");
    QTest::addColumn<bool>("dtaRow");

    // The smallest table: decoder, management code, a blank row, ten door rows and another blank
    // row make 14.
    QTest::newRow("QEL1 series 1") << 0 << 0 << 0 << 14 << 2 << false;
    // Two doors need a heading row above the door rows, which makes 15, and a third cell in each
    // door row.
    QTest::newRow("QEL2 series 2") << 1 << 1 << 0 << 15 << 3 << false;
    QTest::newRow("QEL1 series 3") << 0 << 2 << 0 << 18 << 2 << false;
    // Series 3 adds four rows after the door block, so 14 becomes 18 for QEL1 and 15 becomes 19
    // for QEL2. The DTA row, printed for QEL2, brings the latter to 20.
    QTest::newRow("QEL2 series 3") << 1 << 2 << 0 << 20 << 3 << true;
    // Series 3 with compatibility on still prints the series-3 options.
    QTest::newRow("QEL2 series 3 compat") << 1 << 2 << 1 << 20 << 3 << true;
    QTest::newRow("QEL1 series 3 compat") << 0 << 2 << 1 << 18 << 2 << false;
}

void TestReport::settingsRows()
{
    QFETCH(int, type);
    QFETCH(int, series);
    QFETCH(int, compat);
    QFETCH(int, rows);
    QFETCH(int, doorCells);
    QFETCH(bool, dtaRow);

    const auto r = SettingsSectionRows(ShownSettingsText(Settings(type, series, compat)), Mono);
    QCOMPARE(int(r.size()), rows);
    QCOMPARE(r[0].cells.at(0), std::string("Decoder"));
    QCOMPARE(r[1].cells.at(0), std::string("Management Code"));
    QCOMPARE(r[2].cells, std::vector<std::string>{""});
    // Rows 0 to 2 are the same for all decoders. With two doors the heading takes row 3 and pushes
    // the door rows down by one.
    const int firstDoorRow = doorCells == 3 ? 4 : 3;
    if (doorCells == 3)
        QCOMPARE(Cells(r[3]), (std::vector<std::string>{"", "Door 1", "Door 2"}));
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(int(r[firstDoorRow + i].cells.size()), doorCells);
        QCOMPARE(r[firstDoorRow + i].cells[0], std::string(DoorRowLabels()[i]));
    }
    // A blank row closes the door block, at index 13 with one door and 14 with two. In the 14-row
    // table it is also the last row.
    QCOMPARE(r[firstDoorRow + 10].cells, std::vector<std::string>{""});

    bool hasDta = false;
    // Reading cells[0] needs at least one cell in each row; blank rows meet this with one empty
    // string.
    for (const auto &row : r)
        hasDta |= row.cells[0] == "DTA Input to Door Control";
    QCOMPARE(hasDta, dtaRow);

    // Second column after "Momentary Codes Cancel Toggle =  ", third after the widest mode.
    QCOMPARE(r[0].columnStart[1], Mono("Momentary Codes Cancel Toggle =  "));
    // In numbers: the longest label with its gap is 33 characters, so the second column starts at
    // 330 px; the widest mode adds 31 characters, so the third starts at 640 px. Row 4 is the
    // first door row.
    if (doorCells == 3)
        QCOMPARE(r[4].columnStart[2],
                 r[4].columnStart[1] + Mono("Code 000 or 001 & Any Other,   "));
}

// The settings hold list indexes, and ShownSettingsText turns them into the words on paper. The
// row numbers below hold for the 20-row QEL2 Series 3 table: door rows from 4 to 13, a blank row
// 14, and the general options from 15 on.
void TestReport::shownTexts()
{
    DecoderSettings s = Settings(1, 2, 0);
    s.ManagementCode = "1234";
    s.OP[0].Egress = 3;
    s.OP[1].TwoCodesMode = 2;
    s.OP[1].DOTLTime = 9999;
    s.DefaultCodeMode = 5;
    s.DTAInputtoDoorControl = 2;
    s.OP[0].DoorInput = -1; // nothing selected
    const auto r = SettingsSectionRows(ShownSettingsText(s), Mono);
    QCOMPARE(Cells(r[0]), (std::vector<std::string>{"Decoder", "QEL2 Series 3"}));
    QCOMPARE(Cells(r[1]), (std::vector<std::string>{"Management Code", "1234"}));
    QCOMPARE(Cells(r[5]), (std::vector<std::string>{"EGRESS Switch Type", "NC Edge", "NO Level"}));
    // An index of -1 gives an empty text but keeps its cell; dropping the cell would move Door 2's
    // value under Door 1.
    QCOMPARE(Cells(r[8]), (std::vector<std::string>{"Door Input", "", "Disabled"}));
    // Just the second door's time was set above, so the 60 is the value DecoderSettings starts
    // with.
    QCOMPARE(Cells(r[9]), (std::vector<std::string>{"DOTL Time", "60", "9999"}));
    QCOMPARE(Cells(r[12]), (std::vector<std::string>{"High Security Mode", "Normal Mode",
                                                     "Code 000 or 001 & Any Other"}));
    QCOMPARE(Cells(r[15]), (std::vector<std::string>{"Default Code Mode", "OP1 Toggle, OP2 Disabled"}));
    QCOMPARE(Cells(r[17]), (std::vector<std::string>{"DTA Input to Door Control", "Door 1 from both DTAs"}));
    QCOMPARE(Cells(r[18]), (std::vector<std::string>{"Series 2 Compatibility", "Disabled"}));

    // Compatibility on: the two-entry egress wording.
    s.Series2Compatibility = 1;
    s.OP[0].Egress = 1;
    const auto c = SettingsSectionRows(ShownSettingsText(s), Mono);
    // The wording for an egress index depends on the compatibility setting. Compatibility removes
    // no rows, so rows 5 and 18 are still the egress and compatibility rows.
    QCOMPARE(c[5].cells[1], std::string("Normally Closed"));
    QCOMPARE(c[18].cells[1], std::string("Enabled"));

    // Outside series-3 mode the default-code-mode list shows what it last held.
    s.DefaultCodeMode = 1;
    QCOMPARE(ShownSettingsText(s).DefaultCodeMode, std::string("OP1 Toggle, OP2 Toggle"));
    // The same index 1 now reads "Toggle": with compatibility on, the second argument picks the
    // list the index is looked up in.
    QCOMPARE(ShownSettingsText(s, 2).DefaultCodeMode, std::string("Toggle"));
    s.Series2Compatibility = 0; // in series-3 mode the type decides
    QCOMPARE(ShownSettingsText(s, 2).DefaultCodeMode, std::string("OP1 Toggle, OP2 Toggle"));
}

void TestReport::usersRows_data()
{
    QTest::addColumn<int>("active");
    QTest::addColumn<bool>("twoDoor");
    QTest::addColumn<bool>("blank");
    QTest::addColumn<QList<int>>("codedSlots");
    QTest::addColumn<QStringList>("firstRow");
    QTest::addColumn<QStringList>("numbers"); // slot numbers of the rows after the header

    // Without any code to show, the section is a single message row in place of the column header,
    // so no numbered rows follow.
    QTest::newRow("no codes") << 400 << false << false << QList<int>{}
                              << QStringList{"** No User Codes Programmed **"} << QStringList{};
    // With 400 active users the slots run from 0 to 399. A code in slot 400 is neither printed nor
    // enough to suppress the message.
    QTest::newRow("code beyond active count") << 400 << true << false << QList<int>{400}
                              << QStringList{"** No User Codes Programmed **"} << QStringList{};
    // Slot 599 is the last active one of 600. A one-door table still has four cells per row, the
    // fourth being empty.
    QTest::newRow("QEL1 codes") << 600 << false << false << QList<int>{0, 7, 599}
                                << QStringList{"User", "Code", "Door", ""}
                                << QStringList{"000", "007", "599"};
    QTest::newRow("QEL2 codes") << 800 << true << false << QList<int>{42, 799}
                                << QStringList{"User", "Code", "Door 1", "Door 2"}
                                << QStringList{"042", "799"};
    // With blank codes asked for, each active slot gets a row although none has a code, and the
    // message row does not appear.
    QStringList all;
    for (int i = 0; i < 400; ++i)
        all << QString::asprintf("%03d", i);
    QTest::newRow("400 blank") << 400 << false << true << QList<int>{} << QStringList{"User", "Code", "Door", ""}
                               << all;
}

void TestReport::usersRows()
{
    QFETCH(int, active);
    QFETCH(bool, twoDoor);
    QFETCH(bool, blank);
    QFETCH(QList<int>, codedSlots);
    QFETCH(QStringList, firstRow);
    QFETCH(QStringList, numbers);

    UserTable users;
    users.ActiveUserCount = active;
    for (int slot : codedSlots) {
        // The code is built from the slot number, such as 1107 for slot 7 and 1899 for slot 799,
        // so a row that took its code from another slot would fail.
        users[slot].code = "1" + std::to_string(100 + slot);
        users[slot].output1 = Momentary;
        users[slot].output2 = Toggle;
    }
    const auto r = UsersSectionRows(users, twoDoor, blank, Mono);
    // The first row is the column header or the message; one row per expected slot number comes
    // after it.
    QCOMPARE(int(r.size()), 1 + int(numbers.size()));
    QStringList first;
    for (const auto &c : r[0].cells)
        first << QString::fromStdString(c);
    QCOMPARE(first, firstRow);
    for (int i = 0; i < numbers.size(); ++i) {
        const ReportRow &row = r[std::size_t(i) + 1];
        QCOMPARE(int(row.cells.size()), 4);
        QCOMPARE(QString::fromStdString(row.cells[0]), numbers[i]);
        const int slot = numbers[i].toInt();
        QCOMPARE(row.cells[1], users[slot].code);
        // Slots without a code keep their starting modes, which print as "Disabled".
        const bool coded = !users[slot].code.empty();
        QCOMPARE(row.cells[2], std::string(coded ? "Momentary" : "Disabled"));
        // The second output is set to Toggle for one-door tables too, which shows that its cell
        // stays empty because of the decoder type and not for lack of a value.
        QCOMPARE(row.cells[3], std::string(!twoDoor ? "" : coded ? "Toggle" : "Disabled"));
    }
    // Column starts are checked just when there are user rows. With Mono they are 70 px, then 70 +
    // 130 = 200 and 200 + 130 = 330.
    if (!numbers.isEmpty()) {
        const auto &s = r[0].columnStart;
        QCOMPARE(s[1], Mono("User   "));
        QCOMPARE(s[2], s[1] + Mono("000000000    "));
        QCOMPARE(s[3], s[2] + Mono("Momentary    "));
    }
}

void TestReport::textArea_data()
{
    QTest::addColumn<double>("mm");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");

    // 10 mm at 600 dpi = 236.2 -> 236 px. Top/left: less the 100 px offset of the printable
    // area; bottom/right: plus it, so the text ends 10 mm from the sheet's edge.
    QTest::newRow("10 mm") << 10.0 << false << 136 << 336 << 136 << 336;
    // 12.5 mm = 295.27 -> 295 px: the fraction is used.
    QTest::newRow("12.5 mm") << 12.5 << false << 195 << 395 << 195 << 395;
    // A margin inside the unprintable border: the text keeps to the printable area.
    QTest::newRow("0 mm") << 0.0 << false << 100 << 200 << 100 << 200;
    QTest::newRow("10 mm landscape") << 10.0 << true << 136 << 336 << 136 << 336;
}

void TestReport::textArea()
{
    QFETCH(double, mm);
    QFETCH(bool, landscape);
    QFETCH(int, top);
    QFETCH(int, bottom);
    QFETCH(int, left);
    QFETCH(int, right);

    const PageDevice p = landscape ? Landscape(A4Portrait()) : A4Portrait();
    const TextArea a = ComputeTextArea(p, {mm, mm, mm, mm});
    QCOMPARE(a.top, top);
    QCOMPARE(a.bottom, bottom);
    QCOMPARE(a.left, left);
    QCOMPARE(a.right, right);
    // The offset taken off on the left is added on the right, so it cancels out: for 10 mm
    // portrait the width is 4960 - 136 - 336 = 4488 px, the sheet less two margins of 236.
    QCOMPARE(a.width, p.physicalWidth - left - right);
    QCOMPARE(a.height, p.physicalHeight - top - bottom);
    // On the sheet the text area stays inside the printable area and inside the margins.
    const int mmPx = MarginPixels(mm, 600);
    // The area is measured from the corner of the printable area, so the offset is added to get
    // back to the sheet. For 10 mm portrait the bottom is 100 + 136 + 6544 = 6780, exactly 236 px
    // above the sheet's edge.
    const int sheetBottom = p.offsetY + a.top + a.height;
    const int sheetRight = p.offsetX + a.left + a.width;
    // The 0 mm row decides this check: 100 + 100 + 6716 = 6916 is exactly the lower end of the
    // printable area, so one pixel more would fail.
    QVERIFY(sheetBottom <= p.offsetY + p.printableHeight);
    QVERIFY(sheetRight <= p.offsetX + p.printableWidth);
    QVERIFY(sheetBottom <= p.physicalHeight - mmPx);
    QVERIFY(sheetRight <= p.physicalWidth - mmPx);
}

void TestReport::errors_data()
{
    QTest::addColumn<bool>("settings");
    QTest::addColumn<bool>("users");
    QTest::addColumn<double>("margin");
    QTest::addColumn<int>("lineHeight");
    QTest::addColumn<int>("error");

    QTest::newRow("nothing selected") << false << false << 10.0 << 50 << int(ReportError::NothingToPrint);
    // Nothing to print is reported before the margins are looked at.
    QTest::newRow("nothing, huge margins") << false << false << 9999.0 << 50 << int(ReportError::NothingToPrint);
    // 200 mm is 4724 px, and two such margins add up to 9448 px, more than the 7016 px height of
    // the sheet.
    QTest::newRow("huge margins") << true << true << 200.0 << 50 << int(ReportError::NoPrintableArea);
    // 7016 - (1181 - 100) - (1181 + 100) = 4654 px high: three lines of 1551 fit, of 1552 two.
    QTest::newRow("three lines") << true << false << 50.0 << 1551 << int(ReportError::None);
    // Three lines are the least a page needs: the page header, the blank line under it and one
    // row. Three times 1552 is 4656, 2 px more than the area's height.
    QTest::newRow("two lines") << true << false << 50.0 << 1552 << int(ReportError::NoPrintableArea);
    // The lines per page come from dividing by the line height, so a height of 0 has to end in an
    // error instead of a division.
    QTest::newRow("no line height") << false << true << 10.0 << 0 << int(ReportError::NoPrintableArea);
}

void TestReport::errors()
{
    QFETCH(bool, settings);
    QFETCH(bool, users);
    QFETCH(double, margin);
    QFETCH(int, lineHeight);
    QFETCH(int, error);

    UserTable table;
    // The first braces are settings, users and blank codes, in that order. The input holds a
    // pointer to the table, so the table must live until the layout is done.
    ReportInput in{{settings, users, false}, ShownSettingsText({}), &table};
    const ReportLayout l = LayOutReport(in, A4Portrait(), {margin, margin, margin, margin},
                                        lineHeight, Mono);
    QCOMPARE(int(l.error), error);
    // A failed layout must come back without pages, so a caller cannot print part of a report by
    // accident.
    if (error != int(ReportError::None))
        QVERIFY(l.pages.empty());
    else
        QCOMPARE(int(l.pages.size()), l.totalPages);
}

void TestReport::paging_data()
{
    QTest::addColumn<int>("lineHeight");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<int>("linesPerPage");
    QTest::addColumn<int>("pages");

    // The portrait text area is 6544 px high, the landscape one 4488 px; 401 rows.
    QTest::newRow("40 lines") << 163 << false << 40 << 11;
    // Two lines of each page go to the header and the blank line. Here 4488 / 163 gives 27 lines,
    // so 25 rows per page, and 401 rows need 17 pages, the last with a single row.
    QTest::newRow("40 lines landscape") << 163 << true << 27 << 17;
    // With three lines a page has room for just one row, so there are as many pages as rows.
    QTest::newRow("3 lines") << 2181 << false << 3 << 401;
    // 6544 / 16 gives 409 lines; the 407 left for rows hold all 401.
    QTest::newRow("one page") << 16 << false << 409 << 1;
}

void TestReport::paging()
{
    QFETCH(int, lineHeight);
    QFETCH(bool, landscape);
    QFETCH(int, linesPerPage);
    QFETCH(int, pages);

    UserTable users;
    users.ActiveUserCount = 400;
    ReportInput in{{false, true, true}, ShownSettingsText({}), &users};
    const PageDevice p = landscape ? Landscape(A4Portrait()) : A4Portrait();
    // The empty braces stand for the default margins, and the expected heights are those that 10
    // mm on each side gives.
    const ReportLayout l = LayOutReport(in, p, {}, lineHeight, Mono);
    QCOMPARE(l.error, ReportError::None);
    QCOMPARE(l.linesPerPage, linesPerPage);
    QCOMPARE(l.rowCount, 401);
    QCOMPARE(l.totalPages, pages);
    QCOMPARE(int(l.pages.size()), pages);

    int rowsSeen = 0;
    for (int n = 0; n < pages; ++n) {
        const QString header = QStringLiteral("QEL Users - Page %1 of %2").arg(n + 1).arg(pages);
        QCOMPARE(LineTexts(l, n, 0), QStringList{header});
        QVERIFY(LineTexts(l, n, 1).isEmpty());
        for (int line = 2; line < linesPerPage; ++line) {
            // An empty line ends the page, which is normal where the last page is not full. A gap
            // in the middle would also stop the loop early, but then the next number or the final
            // count of 401 would not match.
            const QStringList texts = LineTexts(l, n, line);
            if (texts.isEmpty())
                break;
            // Rows run on without a gap: row k is the header, then slot k-1.
            QCOMPARE(texts.first(), rowsSeen == 0 ? QStringLiteral("User")
                                                  : QString::asprintf("%03d", rowsSeen - 1));
            ++rowsSeen;
        }
    }
    QCOMPARE(rowsSeen, 401);
}

void TestReport::cellPlacementAndClipping()
{
    UserTable users;
    users.ActiveUserCount = 800;
    users[5].code = "123456789012345"; // longer than the code column
    users[5].output1 = Toggle;
    ReportInput in{{true, true, false}, ShownSettingsText(Settings(1, 2, 0)), &users};
    const PageDevice portrait = A4Portrait();
    const ReportLayout l = LayOutReport(in, portrait, {}, 100, Mono);
    QCOMPARE(l.error, ReportError::None);
    QCOMPARE(l.title, std::string("QEL Settings & Users"));
    // 20 settings rows, the users' column header and the one user with a code.
    QCOMPARE(l.rowCount, 20 + 2);

    // The header spans the text width, one line high.
    const PlacedText &header = l.pages[0].texts[0];
    QCOMPARE(header.text, std::string("QEL Settings & Users - Page 1 of 1"));
    QCOMPARE(header.x, l.area.left);
    QCOMPARE(header.y, l.area.top);
    QCOMPARE(header.clip.right, l.area.left + l.area.width);
    QCOMPARE(header.clip.bottom, l.area.top + 100);

    // The user row is the last one: line 2 + 21.
    const auto &texts = l.pages[0].texts;
    const PlacedText *code = nullptr;
    // The code cell is looked up by position, so this also checks where it was placed. If nothing
    // stands there the pointer stays null, and the check after the loop stops the test before it
    // is used.
    for (const PlacedText &t : texts)
        if (t.y == l.area.top + 23 * 100 && t.x == l.area.left + Mono("User   "))
            code = &t;
    QVERIFY(code);
    const int columnWidth = Mono("000000000    ");
    // The clip is as wide as the code column, 130 px, and not as wide as the text, so a long code
    // cannot run into the door column.
    QCOMPARE(code->clip.right - code->clip.left, columnWidth);
    QCOMPARE(code->text, std::string("1234567890123")); // 13 characters start inside 130 px

    // The last cell of a row reaches the text area's right edge.
    QCOMPARE(texts.back().clip.right, l.area.left + l.area.width);

    // Landscape: a wider, lower page holds fewer lines.
    const ReportLayout land = LayOutReport(in, Landscape(portrait), {}, 100, Mono);
    // With lines of 100 px, portrait holds 6544 / 100 = 65 and landscape 4488 / 100 = 44.
    QVERIFY(land.linesPerPage < l.linesPerPage);
    QCOMPARE(land.linesPerPage, ComputeTextArea(Landscape(portrait), {}).height / 100);
}

void TestReport::visiblePart_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("clip");
    QTest::addColumn<QString>("visible");

    QTest::newRow("fits") << "12345" << 50 << "12345";
    // A character is kept if it starts inside the clip. The fifth starts at 40 px, so at 45 it
    // stays, and the clip cuts it when it is drawn.
    QTest::newRow("cut in a character") << "12345" << 45 << "12345";
    // At 40 px the fifth character starts exactly on the edge and is dropped.
    QTest::newRow("cut at a boundary") << "12345" << 40 << "1234";
    QTest::newRow("one pixel") << "12345" << 1 << "1";
    // Without any width not even the first character is kept, since it starts at 0 and the clip
    // ends there.
    QTest::newRow("no room") << "12345" << 0 << "";
    QTest::newRow("empty") << "" << 30 << "";
}

void TestReport::visiblePart()
{
    QFETCH(QString, text);
    QFETCH(int, clip);
    QFETCH(QString, visible);
    QCOMPARE(QString::fromStdString(VisiblePart(text.toStdString(), clip, Mono)), visible);
}

// No application object is needed, because widths come from Mono and not from a real font.
QTEST_APPLESS_MAIN(TestReport)
#include "tst_report.moc"
