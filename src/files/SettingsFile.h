#pragma once
// Settings files (".qel") and the user export (".csv"): writers, the reader and the
// file-name rule, in plain C++ so the window, qelctl and the fuzzer share them.
//
// Writing: every line goes to a ByteSink in one Write call; the first short write stops
// the writer, which then returns false. What was written before stays written.
//
//     StringSink sink;
//     WriteSettingsFile(sink, settings, users);   // sink.Bytes holds the file
//
// Reading applies a file to a SettingsModel, the window's state as plain values. A file with
// user lines replaces the whole table (slots it does not name end empty); one without them
// keeps the table, and one without settings lines keeps the settings:
//
//     SettingsModel m = SettingsModel::Start();   // a freshly started window
//     ReadSettingsFile(bytes, m);                 // m.Settings, m.Users updated
//     WriteUserExport(sink, m.Users);
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/DecoderSettings.h"
#include "model/UserTable.h"

namespace qel {

inline constexpr std::string_view SettingsFileHeader = "[QEL SETTINGS FILES]";
inline constexpr std::string_view SettingsFileExtension = ".qel";
inline constexpr std::string_view UserExportHeader = "id,name,details,enabled,groupNames,pins,cards";
inline constexpr std::string_view UserExportExtension = ".csv";

// Where writers put their bytes. Write returns how many bytes it took; fewer than given
// is a short write.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual std::size_t Write(std::string_view bytes) = 0;
};

// Collects everything in memory; Limit (if set) makes it take no more than that many
// bytes in total, to stand in for a full disk.
class StringSink : public ByteSink {
public:
    std::size_t Write(std::string_view bytes) override;
    std::string Bytes;
    std::size_t Limit = static_cast<std::size_t>(-1);
    int Calls = 0;
};

// The decoder type line's number: type index + 2 x series index.
inline int DecoderTypeNumber(const DecoderSettings &s) { return s.DecoderType + 2 * s.DecoderSeries; }

// What a settings file holds. A partial file keeps the part it leaves out of whatever is
// loaded: SettingsOnly leaves the user lines out, UsersOnly every settings line but
// DecoderType (which sets the user count).
enum class SettingsFileParts { All, SettingsOnly, UsersOnly };

// Header, empty line, the 26 settings lines, then one line per slot below ActiveUserCount,
// then "Name007 = text" for each of those slots that has a name (UTF-8); LF line ends.
// False after a short write.
bool WriteSettingsFile(ByteSink &sink, const DecoderSettings &settings, const UserTable &users,
                       SettingsFileParts parts = SettingsFileParts::All);

// The settings lines between ManagementCode and the user lines, in file order: each one's
// name (also the name of the window control that shows it), whether it is a time field, and
// its value in the record.
struct NamedSetting {
    std::string_view Name;
    bool IsTime;
    int Value;
};
std::vector<NamedSetting> NamedSettings(const DecoderSettings &settings);

// The TR7 user-import CSV: header, then one line per slot below ActiveUserCount that holds a
// code, named by its name or else "User 007"; CR LF line ends. False after a short write.
bool WriteUserExport(ByteSink &sink, const UserTable &users);

// A CSV field: as it is, or between double quotes (doubled inside) when it holds a comma,
// a double quote or a line end.
std::string CsvField(std::string_view text);

// The window's state as a settings file sees it: the settings, the users and what the last
// run of the type rule left behind (user count, and the sizes of the two lists it reloads).
struct SettingsModel {
    DecoderSettings Settings;
    UserTable Users;                 // Users.ActiveUserCount as the type rule set it
    int EgressEntryCount = 4;        // entries in OP1Egress/OP2Egress
    int DefaultCodeModeEntryCount = 2;

    // Defaults, all slots empty, QEL1 series 3 with the type rule run: the window at start.
    static SettingsModel Start();
    // Runs the type rule on the record and keeps its results (remapped indexes, user count,
    // list sizes), as the window does after setting the type or series from code.
    void RunTypeRule();

    bool operator==(const SettingsModel &) const = default;
};

// Called right before each run of the type rule while reading, with the model as it stands
// (type and series already set for that run), so a window can mirror the same steps.
using TypeRuleHook = std::function<void(const SettingsModel &)>;

// Applies a settings file's bytes to the model, line by line in file order, and returns
// whether the header was found (nothing is applied without it). Lines end at CR or LF.
// The first user line applied empties all 800 slots first, so the file's users are the only
// ones left; a file without user lines (or only damaged ones) leaves the table as it was.
// The type rule runs where a line sets the type, the series or the Series 2 compatibility,
// and outside series-3 mode the default-code-mode list becomes the one of the file's type,
// so a complete file loads to the same state whatever the model held before.
// "Name007 = text" lines give slots their names (after all other lines, whatever their place).
// Values that do not fit never reach the model: a list index outside the entries its list
// holds at that moment, a decoder type number outside 0..5 or an output mode outside 0..2
// makes its whole line ignored, like a line with an unknown name. Time values are clamped
// to their field's range, as the time fields do with typed text.
//
// findings, when given, receives what the reader could not use as the file states it (see
// FileFinding); the model is changed exactly as without it.
struct FileFinding;
bool ReadSettingsFile(std::string_view bytes, SettingsModel &model, const TypeRuleHook &beforeTypeRule = {},
                      std::vector<FileFinding> *findings = nullptr);

// A line the reader ignored, a value it refused or clamped, user lines missing below the
// user count, or a last line without its line end: signs of a damaged or hand-edited file.
// A file this program writes has none.
struct FileFinding {
    enum class Kind {
        Ignored,      // an unknown name, a line without "=", a slot number outside 0..799
        Refused,      // a value outside its range or a code that breaks the rule: not applied
        Clamped,      // a value applied otherwise than written (a time brought into range,
                      // a number read as 0)
        UsersMissing, // slots below the user count that no user line names
        NoLineEnd,    // the last line ends without a line end: the file may be cut short
    };
    Kind What = Kind::Ignored;
    int Line = 0;     // 1 for the first line (CR LF counts as one line end); 0 for the file
    std::string Text; // "line 12: OP1ELCtime: unknown name; the line is ignored"

    bool operator==(const FileFinding &) const = default;
};

// Whether findings hold anything beyond user lines left out below the user count, which a
// file made by a script that names only the users it sets may do.
bool HasDamageFindings(const std::vector<FileFinding> &findings);

// The warning after a load with findings: the file, at most ten findings, how many more.
std::string FindingsText(const std::string &file, const std::vector<FileFinding> &findings);
inline constexpr std::size_t FindingsShown = 10;

// No settings file comes near this size (800 users make about 20 KB); anything larger is
// refused before it is read, so a device or a huge file cannot exhaust memory.
inline constexpr std::size_t MaxSettingsFileSize = 16u * 1024u * 1024u;

// A settings file's bytes, read only from a regular file of at most MaxSettingsFileSize bytes.
// On failure Bytes is empty and Error says why ("not a regular file", "larger than 16 MiB"
// or the system's reason).
struct SettingsFileBytes {
    bool Ok = false;
    std::string Bytes;
    std::string Error;
};
SettingsFileBytes ReadSettingsFileBytes(const std::filesystem::path &path);

// The save dialogs' extension rule: ext (".qel", ".csv") is appended unless its first
// occurrence in the file-name part (after the last '/', '\' or ':') ends the name exactly.
// Case-sensitive, so "X.QEL" becomes "X.QEL.qel".
std::string WithExtension(std::string path, std::string_view ext);

} // namespace qel
