#pragma once
// The settings-and-users report laid out as plain data: rows of up to four cells, the text
// area left by the margins, and every text of every page with its position and clipping
// rectangle, all in the printer's device pixels. The painter only draws what this decides.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/DecoderSettings.h"
#include "model/UserTable.h"

namespace qel {

// Width of a text in the report font, in device pixels.
using TextWidthFn = std::function<int(std::string_view)>;

// The settings as the window shows them: the text of each list's selected entry (empty when
// nothing is selected) and each time field's text.
struct SettingsShownText {
    std::string DecoderType, DecoderSeries, ManagementCode;
    bool TwoDoor = false; // type index not 0
    bool Series3 = false; // series index 2, whatever Series2Compatibility says
    // Door[d][r]: door d's value for row r of DoorRowLabels().
    std::array<std::array<std::string, 10>, 2> Door{};
    std::string DefaultCodeMode, MomentaryCodesCancelToggle, DTAInputtoDoorControl,
        Series2Compatibility;
};

// The shown texts of a settings record, through the entry lists its type and series load.
// Outside series-3 mode the default-code-mode list keeps the entries it last had: pass their
// number (2 or 8) when known, 0 to take the list of the decoder type.
SettingsShownText ShownSettingsText(const DecoderSettings &settings, int defaultCodeModeEntries = 0);

struct SettingsModel;
// The one path from a loaded or shown model to the report: each list's text is its entry in
// the list the model holds (EgressEntryCount, DefaultCodeModeEntryCount), as the window's
// lists show it, whether the model came from a file or from the window.
SettingsShownText ShownSettingsTextOf(const SettingsModel &model);

const std::array<const char *, 10> &DoorRowLabels();

struct ReportRow {
    std::vector<std::string> cells;  // 1 to 5 (the fifth: a two-door user's name)
    std::array<int, 5> columnStart{}; // relative to the text area's left edge; [0] is 0
};

std::vector<ReportRow> SettingsSectionRows(const SettingsShownText &settings,
                                           const TextWidthFn &width);
std::vector<ReportRow> UsersSectionRows(const UserTable &users, bool twoDoor, bool blankCodes,
                                        const TextWidthFn &width);

// The printer's page in device pixels, read after the orientation is set.
struct PageDevice {
    int dpiX = 0, dpiY = 0;                      // pixels per inch
    int physicalWidth = 0, physicalHeight = 0;   // the whole sheet
    int printableWidth = 0, printableHeight = 0; // the area the printer can mark
    int offsetX = 0, offsetY = 0;                // printable area from the sheet's left/top edge
};

struct MarginsMm {
    double top = 10, bottom = 10, left = 10, right = 10;
};

// Millimetres to device pixels, truncated toward zero.
int MarginPixels(double mm, int dpi);

// Offsets of the text area; left/top are positions in drawing coordinates (origin at the
// printable area's top-left), right/bottom the amounts taken from the sheet's size.
struct TextArea {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width = 0, height = 0;
};
TextArea ComputeTextArea(const PageDevice &page, const MarginsMm &margins);

struct ReportOptions {
    bool settings = true;
    bool users = true;
    bool blankCodes = false;
};

std::string ReportTitle(const ReportOptions &options);

struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// One text to draw: its top-left corner and the rectangle it is cut to. text holds only the
// characters that start inside the rectangle, so a cut-off code is cut in the document too.
struct PlacedText {
    std::string text;
    int x = 0, y = 0;
    PixelRect clip;
};

struct ReportPage {
    std::vector<PlacedText> texts; // the header first
};

enum class ReportError { None, NothingToPrint, NoPrintableArea };

inline constexpr const char *ReportErrorCaption = "Error";
inline constexpr const char *NothingToPrintText =
    "Nothing to print.\n\nSelect Settings and Options and/or User Codes.";
inline constexpr const char *NoPrintableAreaText =
    "Margins leave no printable area.\n\nReset margins and try again.";

struct ReportInput {
    ReportOptions options;
    SettingsShownText settings;
    const UserTable *users = nullptr; // needed when options.users
};

struct ReportLayout {
    ReportError error = ReportError::None;
    std::string title;
    TextArea area;
    int lineHeight = 0;
    int linesPerPage = 0;
    int rowCount = 0;
    int totalPages = 0;
    std::vector<ReportPage> pages;
};

// Checks the choices and the page, then places every row. With an error no page is laid out.
// Fewer than three lines per page leave no line for a row below the header: that is reported
// as the margins error too.
ReportLayout LayOutReport(const ReportInput &input, const PageDevice &page,
                          const MarginsMm &margins, int lineHeight, const TextWidthFn &width);

// The characters (UTF-8, never cut inside one) of text that start before clipWidth (the ones that show at all).
std::string VisiblePart(const std::string &text, int clipWidth, const TextWidthFn &width);

} // namespace qel
