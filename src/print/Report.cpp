/*
 * Turns decoder settings and a user table into pages of positioned, clipped texts, without
 * touching a printer. Stored indexes first become entry texts, the settings and user sections then
 * become one list of rows, and LayOutReport spreads those rows over pages. Widths come from the
 * caller's measuring function, so the columns fit only if it measures with the font and device
 * that later draw the page. Nothing is kept between calls but constant tables, whose order matters
 * because stored values index them.
 */
#include "print/Report.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "files/SettingsFile.h"
#include "model/TypeRule.h"

namespace qel {

namespace {

using List = std::vector<std::string>;

const List &DisabledEnabled()
{
    static const List e{"Disabled", "Enabled"};
    return e;
}
const List &NormallyOpenClosed()
{
    static const List e{"Normally Open", "Normally Closed"};
    return e;
}
const List &TwoCodesModes()
{
    static const List e{"Normal Mode", "Any Two Codes", "Code 000 or 001 & Any Other",
                        "Sequential User Codes"};
    return e;
}
const List &DTAEntries()
{
    static const List e{"Each DTA to its door", "Both doors from either DTA",
                        "Door 1 from both DTAs"};
    return e;
}
const List &TypeEntries()
{
    static const List e{"QEL1", "QEL2"};
    return e;
}
const List &SeriesEntries()
{
    static const List e{"1", "2", "3"};
    return e;
}

// A list with nothing selected (or a value it cannot show) has no entry text: an empty cell.
std::string Entry(const List &list, int index)
{
    return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(index)]
                                                               : std::string();
}

ReportRow Row(std::vector<std::string> cells, std::array<int, 5> starts = {})
{
    return ReportRow{std::move(cells), starts};
}

const char *ModeName(std::uint8_t mode)
{
    switch (mode) {
    case Disabled: return "Disabled";
    case Momentary: return "Momentary";
    case Toggle: return "Toggle";
    default: return "";
    }
}

} // namespace

const std::array<const char *, 10> &DoorRowLabels()
{
    // Row r here labels Door[d][r], so the order must match the initializer in ShownSettingsText
    // and the fixed row numbers used elsewhere: 1 for the egress text, and 3, 5 and 9 for the time
    // fields.
    static const std::array<const char *, 10> labels{
        "Automatic Relock", "EGRESS Switch Type",         "ELC Relay Type",
        "ELC Relay Time",   "Door Input",                 "DOTL Time",
        "Door Forced Open Detection", "One Minute Lockout", "High Security Mode",
        "High Security Time"};
    return labels;
}

SettingsShownText ShownSettingsText(const DecoderSettings &s, int defaultCodeModeEntries)
{
    SettingsShownText t;
    t.DecoderType = Entry(TypeEntries(), s.DecoderType);
    t.DecoderSeries = Entry(SeriesEntries(), s.DecoderSeries);
    t.ManagementCode = s.ManagementCode;
    t.TwoDoor = s.DecoderType != 0;
    t.Series3 = s.DecoderSeries == 2;

    const List &egress = IsSeries3Mode(s) ? EgressEntries4() : EgressEntries2();
    for (std::size_t d = 0; d < 2; ++d) {
        const DoorSettings &op = s.OP[d];
        t.Door[d] = {Entry(DisabledEnabled(), op.AutoRelock),
                     Entry(egress, op.Egress),
                     Entry(NormallyOpenClosed(), op.ELCType),
                     std::to_string(op.ELCTime),
                     Entry(DisabledEnabled(), op.DoorInput),
                     std::to_string(op.DOTLTime),
                     Entry(DisabledEnabled(), op.DoorForced),
                     Entry(DisabledEnabled(), op.MinLockout),
                     Entry(TwoCodesModes(), op.TwoCodesMode),
                     std::to_string(op.TwoCodesTime)};
    }
    // The decoder type picks the list unless the settings are outside series-3 mode and the caller
    // knows the list length: a one-door decoder passed 8 then reads its entry from
    // DefaultCodeModeEntries2.
    bool eightModes = t.TwoDoor;
    if (!IsSeries3Mode(s) && defaultCodeModeEntries > 0)
        eightModes = defaultCodeModeEntries == 8;
    t.DefaultCodeMode = Entry(eightModes ? DefaultCodeModeEntries2() : DefaultCodeModeEntries1(),
                              s.DefaultCodeMode);
    t.MomentaryCodesCancelToggle = Entry(DisabledEnabled(), s.MomentaryCodesCancelToggle);
    t.DTAInputtoDoorControl = Entry(DTAEntries(), s.DTAInputtoDoorControl);
    t.Series2Compatibility = Entry(DisabledEnabled(), s.Series2Compatibility);
    return t;
}

SettingsShownText ShownSettingsTextOf(const SettingsModel &m)
{
    // The base texts are reused, but the egress and default-code-mode texts are looked up again in
    // the lists the model holds, because those can differ from the ones the type and series imply.
    SettingsShownText t = ShownSettingsText(m.Settings, m.DefaultCodeModeEntryCount);
    const List &egress = m.EgressEntryCount == 4 ? EgressEntries4() : EgressEntries2();
    for (std::size_t d = 0; d < 2; ++d)
        t.Door[d][1] = Entry(egress, m.Settings.OP[d].Egress);
    t.DefaultCodeMode = Entry(m.DefaultCodeModeEntryCount == 8 ? DefaultCodeModeEntries2()
                                                               : DefaultCodeModeEntries1(),
                              m.Settings.DefaultCodeMode);
    return t;
}

std::vector<ReportRow> SettingsSectionRows(const SettingsShownText &s, const TextWidthFn &width)
{
    std::vector<ReportRow> rows;
    const int second = width("Momentary Codes Cancel Toggle =  ");
    const std::array<int, 5> two{0, second, 0, 0};

    rows.push_back(Row({"Decoder", s.DecoderType + " Series " + s.DecoderSeries}, two));
    rows.push_back(Row({"Management Code", s.ManagementCode}, two));
    // A row with one empty cell is a blank line; it still takes a line on the page and counts in
    // the page total.
    rows.push_back(Row({""}));
    const auto &labels = DoorRowLabels();
    if (!s.TwoDoor) {
        for (std::size_t r = 0; r < labels.size(); ++r)
            rows.push_back(Row({labels[r], s.Door[0][r]}, two));
    } else {
        const std::array<int, 5> three{0, second, second + width("Code 000 or 001 & Any Other,   "),
                                       0};
        rows.push_back(Row({"", "Door 1", "Door 2"}, three));
        for (std::size_t r = 0; r < labels.size(); ++r)
            rows.push_back(Row({labels[r], s.Door[0][r], s.Door[1][r]}, three));
    }
    rows.push_back(Row({""}));
    if (s.Series3) {
        rows.push_back(Row({"Default Code Mode", s.DefaultCodeMode}, two));
        rows.push_back(Row({"Momentary Codes Cancel Toggle", s.MomentaryCodesCancelToggle}, two));
        if (s.TwoDoor)
            rows.push_back(Row({"DTA Input to Door Control", s.DTAInputtoDoorControl}, two));
        rows.push_back(Row({"Series 2 Compatibility", s.Series2Compatibility}, two));
        rows.push_back(Row({""}));
    }
    return rows;
}

std::vector<ReportRow> UsersSectionRows(const UserTable &users, bool twoDoor, bool blankCodes,
                                        const TextWidthFn &width)
{
    std::vector<ReportRow> rows;
    // Clamped to 0..MaxUsers before it bounds the three loops over the slots below, so a bad count
    // cannot carry them past either limit.
    const int count = std::clamp(users.ActiveUserCount, 0, MaxUsers);
    if (!blankCodes) {
        bool any = false;
        for (int u = 0; u < count && !any; ++u)
            any = !users[u].code.empty();
        if (!any) {
            rows.push_back(Row({"** No User Codes Programmed **"}));
            return rows;
        }
    }
    // Each start adds the width of a sample text to the previous one: nine zeros leave room for
    // the code, Momentary for a mode. The fifth start serves only rows with five cells, those of a
    // two-door report with names.
    const int second = width("User   ");
    const int third = second + width("000000000    ");
    const int fourth = third + width("Momentary    ");
    const int fifth = fourth + width("Momentary    ");
    // A Name column only when some printed slot has a name: a report without names is laid
    // out as it always was. A one-door report has it where Door 2 would be.
    bool names = false;
    for (int u = 0; u < count && !names; ++u)
        names = !users[u].name.empty() && (blankCodes || !users[u].code.empty());
    const std::array<int, 5> starts{0, second, third, fourth, fifth};

    // The one-door heading keeps an empty fourth cell, which the name heading replaces; with two
    // doors the name is added as a fifth cell. The slot rows below do the same, so both must
    // change together.
    std::vector<std::string> heading = twoDoor ? std::vector<std::string>{"User", "Code", "Door 1", "Door 2"}
                                               : std::vector<std::string>{"User", "Code", "Door", ""};
    if (names) {
        if (twoDoor)
            heading.push_back("Name");
        else
            heading.back() = "Name";
    }
    rows.push_back(Row(std::move(heading), starts));
    for (int u = 0; u < count; ++u) {
        const UserSlot &slot = users[u];
        if (!blankCodes && slot.code.empty())
            continue;
        char number[16];
        // The printed number is the slot's index in the table, padded to three digits: slot 7
        // prints as 007. Skipped slots leave gaps and do not renumber the rest.
        std::snprintf(number, sizeof number, "%03d", u);
        std::vector<std::string> cells{number, slot.code, ModeName(slot.output1),
                                       twoDoor ? ModeName(slot.output2) : ""};
        if (names) {
            if (twoDoor)
                cells.push_back(slot.name);
            else
                cells.back() = slot.name;
        }
        rows.push_back(Row(std::move(cells), starts));
    }
    return rows;
}

// A 10 mm margin at 600 dpi is 236.2 pixels and becomes 236.
int MarginPixels(double mm, int dpi)
{
    // 1/25.4 written out, as the conversion has always used it.
    return static_cast<int>(mm * dpi * 0.03937007874015748);
}

TextArea ComputeTextArea(const PageDevice &p, const MarginsMm &m)
{
    TextArea a;
    // Drawing starts at the printable area, offsetX/offsetY in from the sheet's edges. The top
    // and left margins are measured from the sheet's edge, so the offset comes off them.
    a.top = std::max(MarginPixels(m.top, p.dpiY) - p.offsetY, p.offsetY);
    a.left = std::max(MarginPixels(m.left, p.dpiX) - p.offsetX, p.offsetX);
    // The text then ends at sheet size - bottom in drawing coordinates, which is
    // offsetY + sheet size - bottom on the sheet: the bottom margin needs the offset added,
    // and the text must not run past the printable area. Likewise on the right.
    a.bottom = std::max(MarginPixels(m.bottom, p.dpiY) + p.offsetY,
                        p.physicalHeight - p.printableHeight);
    a.right = std::max(MarginPixels(m.right, p.dpiX) + p.offsetX,
                       p.physicalWidth - p.printableWidth);
    // Example at 600 dpi for a sheet 5100 wide, 4900 of it printable, offset 100, margins 10 mm:
    // left is 236 - 100 = 136, right is 236 + 100 = 336, width is 5100 - 136 - 336 = 4628. On the
    // sheet the text runs from 236 to 4864, leaving 236 on both sides. Large margins can make
    // width or height negative; LayOutReport checks for that.
    a.width = p.physicalWidth - a.left - a.right;
    a.height = p.physicalHeight - a.top - a.bottom;
    return a;
}

std::string ReportTitle(const ReportOptions &o)
{
    if (o.settings && o.users)
        return "QEL Settings & Users";
    return o.settings ? "QEL Settings" : "QEL Users";
}

std::string VisiblePart(const std::string &text, int clipWidth, const TextWidthFn &width)
{
    if (clipWidth <= 0)
        return {};
    if (text.empty() || width(text) <= clipWidth)
        return text;
    // A character shows, at least in part, when it starts before the edge.
    std::size_t k = 0;
    auto next = [&text](std::size_t at) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
        return at;
    };
    // The width of the text before k is where character k starts. With characters 10 pixels wide
    // and a clip of 25, starts 0, 10 and 20 pass and 30 stops the loop, so three characters stay
    // and the third shows in part.
    while (k < text.size() && width(std::string_view(text).substr(0, k)) < clipWidth)
        k = next(k);
    return text.substr(0, k);
}

ReportLayout LayOutReport(const ReportInput &in, const PageDevice &page, const MarginsMm &margins,
                          int lineHeight, const TextWidthFn &width)
{
    ReportLayout out;
    if (!in.options.settings && !in.options.users) {
        out.error = ReportError::NothingToPrint;
        return out;
    }
    out.area = ComputeTextArea(page, margins);
    out.lineHeight = lineHeight;
    out.title = ReportTitle(in.options);
    // A line height of 0 must be caught here, before it divides the area height.
    if (out.area.width <= 0 || out.area.height <= 0 || lineHeight <= 0) {
        out.error = ReportError::NoPrintableArea;
        return out;
    }
    out.linesPerPage = out.area.height / lineHeight;
    if (out.linesPerPage < 3) {
        out.error = ReportError::NoPrintableArea;
        return out;
    }

    std::vector<ReportRow> rows;
    if (in.options.settings)
        rows = SettingsSectionRows(in.settings, width);
    if (in.options.users && in.users) {
        // The door count comes from the settings texts, so in.settings.TwoDoor has to be set even
        // for a report of users alone. These rows follow the settings section without a page
        // break.
        auto users = UsersSectionRows(*in.users, in.settings.TwoDoor, in.options.blankCodes, width);
        rows.insert(rows.end(), std::make_move_iterator(users.begin()),
                    std::make_move_iterator(users.end()));
    }
    out.rowCount = static_cast<int>(rows.size());
    // Two lines of each page go to the header and the blank line under it. The division below
    // rounds up: 50 lines leave 48 for rows, and 100 rows give (100 + 47) / 48 = 3 pages.
    const int perPage = out.linesPerPage - 2;
    out.totalPages = (out.rowCount + perPage - 1) / perPage;

    const TextArea &a = out.area;
    auto place = [&](ReportPage &p, const std::string &text, int x, int y, int clipRight) {
        PlacedText t;
        t.x = x;
        t.y = y;
        t.clip = {x, y, clipRight, y + lineHeight};
        t.text = VisiblePart(text, clipRight - x, width);
        p.texts.push_back(std::move(t));
    };

    // Starting as if a page were full makes the first row open page 1, so pages are added in one
    // place and none is created without a row.
    int line = out.linesPerPage;
    int pageNumber = 1;
    for (const ReportRow &row : rows) {
        if (line >= out.linesPerPage) {
            out.pages.emplace_back();
            const std::string header = out.title + " - Page " + std::to_string(pageNumber) +
                                       " of " + std::to_string(out.totalPages);
            ++pageNumber;
            place(out.pages.back(), header, a.left, a.top, a.left + a.width);
            line = 2;
        }
        const int top = a.top + line * lineHeight;
        const std::size_t n = std::min<std::size_t>(row.cells.size(), 5);
        for (std::size_t i = 0; i < n; ++i) {
            const int x = a.left + row.columnStart[i];
            // A cell is cut where the next cell's column starts, while the last cell of a row may
            // run to the right edge of the text area. A one-cell row such as the no-codes message
            // thus gets the full width.
            const int right = i + 1 < n ? a.left + row.columnStart[i + 1] : a.left + a.width;
            place(out.pages.back(), row.cells[i], x, top, right);
        }
        ++line;
    }
    return out;
}

} // namespace qel
