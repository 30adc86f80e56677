#include "files/SettingsFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "model/TypeRule.h"
#include "model/UserNames.h"
#include "model/UserTable.h"

namespace qel {

std::size_t StringSink::Write(std::string_view bytes)
{
    ++Calls;
    const std::size_t room = Limit > Bytes.size() ? Limit - Bytes.size() : 0;
    const std::size_t n = std::min(room, bytes.size());
    Bytes.append(bytes.substr(0, n));
    return n;
}

namespace {

// The settings lines after DecoderType and ManagementCode, in the order they are written.
enum class FieldKind { List, Time };
enum class ListSize { Fixed, Egress, DefaultCodeMode };

struct Field {
    const char *name;
    int door;                       // 0/1 for OP1/OP2 fields, -1 for decoder-wide ones
    int DoorSettings::*doorMember;  // when door >= 0
    int DecoderSettings::*member;   // when door < 0
    FieldKind kind;
    ListSize size;
    int count;                      // fixed list size; or the time range's minimum
    int maximum;                    // time range's maximum
};

constexpr Field wide(const char *name, int DecoderSettings::*m, int count)
{
    return {name, -1, nullptr, m, FieldKind::List, ListSize::Fixed, count, 0};
}
constexpr Field list(const char *name, int door, int DoorSettings::*m, int count,
                     ListSize size = ListSize::Fixed)
{
    return {name, door, m, nullptr, FieldKind::List, size, count, 0};
}
constexpr Field timeField(const char *name, int door, int DoorSettings::*m, int minimum, int maximum)
{
    return {name, door, m, nullptr, FieldKind::Time, ListSize::Fixed, minimum, maximum};
}

#define QEL_DOOR_FIELDS(P, d)                                                                  \
    list(P "AutoRelock", d, &DoorSettings::AutoRelock, 2),                                     \
        list(P "Egress", d, &DoorSettings::Egress, 0, ListSize::Egress),                       \
        list(P "ELCType", d, &DoorSettings::ELCType, 2),                                       \
        timeField(P "ELCTime", d, &DoorSettings::ELCTime, 1, 255),                                  \
        list(P "DoorInput", d, &DoorSettings::DoorInput, 2),                                   \
        timeField(P "DOTLTime", d, &DoorSettings::DOTLTime, 0, 9999),                               \
        list(P "DoorForced", d, &DoorSettings::DoorForced, 2),                                 \
        list(P "MinLockout", d, &DoorSettings::MinLockout, 2),                                 \
        list(P "TwoCodesMode", d, &DoorSettings::TwoCodesMode, 4),                             \
        timeField(P "TwoCodesTime", d, &DoorSettings::TwoCodesTime, 1, 255)

const std::array<Field, 24> Fields{{
    {"Series2Compatibility", -1, nullptr, &DecoderSettings::Series2Compatibility, FieldKind::List,
     ListSize::Fixed, 2, 0},
    {"DefaultCodeMode", -1, nullptr, &DecoderSettings::DefaultCodeMode, FieldKind::List,
     ListSize::DefaultCodeMode, 0, 0},
    wide("MomentaryCodesCancelToggle", &DecoderSettings::MomentaryCodesCancelToggle, 2),
    wide("DTAInputtoDoorControl", &DecoderSettings::DTAInputtoDoorControl, 3),
    QEL_DOOR_FIELDS("OP1", 0),
    QEL_DOOR_FIELDS("OP2", 1),
}};
#undef QEL_DOOR_FIELDS

int &FieldValue(DecoderSettings &s, const Field &f)
{
    return f.door >= 0 ? s.OP[static_cast<std::size_t>(f.door)].*f.doorMember : s.*f.member;
}
int FieldValue(const DecoderSettings &s, const Field &f)
{
    return f.door >= 0 ? s.OP[static_cast<std::size_t>(f.door)].*f.doorMember : s.*f.member;
}

int ActiveSlots(const UserTable &users)
{
    return std::clamp(users.ActiveUserCount, 0, MaxUsers);
}

void AppendNumber(std::string &to, int v)
{
    char digits[12];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    to.append(digits, r.ptr);
}

// One write per line; false once a write falls short.
bool WriteLine(ByteSink &sink, const std::string &line)
{
    return sink.Write(line) == line.size();
}

bool IsBlankOrControl(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlankOrControl(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlankOrControl(s.back()))
        s.remove_suffix(1);
    return s;
}

// A whole decimal integer with an optional sign that fits in 32 bits; nothing otherwise.
std::optional<int> ParseInt(std::string_view s)
{
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return std::nullopt;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > 2147483648LL)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL)
        return std::nullopt;
    return static_cast<int>(v);
}

bool ContainsNoCase(std::string_view text, std::string_view what)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), what.begin(), what.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// Where the reader notes what it could not use: the line being applied and the list that
// collects the findings (none when the caller did not ask).
struct LineReport {
    std::vector<FileFinding> *out = nullptr;
    int line = 0;
    mutable bool sawCompatibility = false;
    // Names are applied once the whole file is read, so that the user lines, which empty
    // the table first, cannot wipe a name whatever order the lines come in.
    mutable std::vector<std::pair<int, std::string>> names;
    void Add(FileFinding::Kind kind, std::string_view name, const std::string &what) const
    {
        if (!out)
            return;
        std::string text = "line " + std::to_string(line) + ": ";
        if (!name.empty())
            text.append(name).append(": ");
        out->push_back({kind, line, text + what});
    }
};

// A value that is not a whole number is read as 0, as the reader always has; the finding
// says so, since 0 is rarely what was meant.
int NumberOr0(std::string_view value, const LineReport &report, std::string_view name)
{
    const std::optional<int> n = ParseInt(value);
    if (!n)
        report.Add(FileFinding::Kind::Clamped, name, "'" + std::string(value) + "' is not a number; read as 0");
    return n.value_or(0);
}

constexpr const char *CodeRuleText = "3 to 9 of 0-9, * and #, not starting with * or #";

// Splits "code, out1, out2" as the reader always has: the code is what precedes the first
// comma (nothing without one), the outputs what the rest holds either side of its first comma.
void ApplyUserLine(SettingsModel &m, std::string_view name, std::string_view value, bool &usersReplaced,
                   const LineReport &report, std::vector<bool> *named)
{
    const int slot = ParseInt(name.substr(4, 3)).value_or(-1);
    if (slot < 0 || slot >= MaxUsers) {
        report.Add(FileFinding::Kind::Ignored, name, "no user slot 000 to 799; the line is ignored");
        return;
    }
    std::string_view codePart, rest = value;
    if (const auto c = value.find(','); c != std::string_view::npos) {
        codePart = value.substr(0, c);
        rest = value.substr(c + 1);
    }
    std::string_view out1Part, out2Part = rest;
    if (const auto c = rest.find(','); c != std::string_view::npos) {
        out1Part = rest.substr(0, c);
        out2Part = rest.substr(c + 1);
    }
    // Without both commas the parts are not what they seem (a code may sit where an output
    // mode is read): one finding for the line, and no value repeated from it.
    const bool shaped = value.find(',') != std::string_view::npos && rest.find(',') != std::string_view::npos;
    const LineReport quiet{nullptr, report.line, false, {}};
    const int out1 = NumberOr0(Trim(out1Part), shaped ? report : quiet, name);
    const int out2 = NumberOr0(Trim(out2Part), shaped ? report : quiet, name);
    const bool inRange = out1 >= Disabled && out1 <= Toggle && out2 >= Disabled && out2 <= Toggle;
    if (!shaped)
        report.Add(inRange ? FileFinding::Kind::Clamped : FileFinding::Kind::Refused, name,
                   std::string("not written as 'code, output 1, output 2'; ") +
                       (inRange ? "read with output modes " + std::to_string(out1) + " and " + std::to_string(out2)
                                : std::string("the line is not applied")));
    else if (!inRange)
        report.Add(FileFinding::Kind::Refused, name,
                   "output modes " + std::to_string(out1) + " and " + std::to_string(out2) +
                       " (each 0 to 2); the line is not applied");
    // The slot has its line, applied or not: a refused line is reported once, as refused.
    if (named)
        (*named)[static_cast<std::size_t>(slot)] = true;
    if (!inRange)
        return;
    // A file with user lines holds the whole table: what an earlier file or the window had
    // in slots it does not name must not survive to be sent with another site's codes. A
    // line ignored as damaged does not count, so a damaged file still changes nothing.
    if (!usersReplaced) {
        const int active = m.Users.ActiveUserCount;
        m.Users.Clear();
        m.Users.ActiveUserCount = active;
        usersReplaced = true;
    }
    const std::string_view whole = Trim(codePart);
    const std::string_view code = whole.substr(0, MaxCodeLength);
    // Codes are not repeated in findings: they may be read where the file's owner did not mean
    // them to be.
    if (whole.size() > MaxCodeLength && IsValidCode(code))
        report.Add(FileFinding::Kind::Clamped, name, "the code is longer than 9 characters; it is cut to 9");
    else if (!IsValidCode(code))
        report.Add(FileFinding::Kind::Refused, name,
                   std::string("the code is not valid (") + CodeRuleText + "); the slot is left empty");
    UserSlot &s = m.Users[slot];
    s.code = IsValidCode(code) ? std::string(code) : std::string();
    s.output1 = static_cast<std::uint8_t>(out1);
    s.output2 = static_cast<std::uint8_t>(out2);
}

void RunRule(SettingsModel &m, const TypeRuleHook &hook)
{
    if (hook)
        hook(m);
    m.RunTypeRule();
}

// Outside series-3 mode the rule leaves the default-code-mode list as it was, so what a file
// loads would depend on what the window showed before. The file's type decides it instead:
// the list that type has in series-3 mode, reached by a pass through that mode.
void LoadListsOfType(SettingsModel &m, const TypeRuleHook &hook)
{
    if (IsSeries3Mode(m.Settings))
        return;
    SettingsModel pass = m;
    pass.Settings.DecoderSeries = 2;
    pass.Settings.Series2Compatibility = 0;
    RunRule(pass, hook);
    m.Settings.DefaultCodeMode = pass.Settings.DefaultCodeMode;
    m.DefaultCodeModeEntryCount = pass.DefaultCodeModeEntryCount;
    RunRule(m, hook);
}

void ApplyLine(SettingsModel &m, std::string_view line, const TypeRuleHook &hook, bool &usersReplaced,
               const LineReport &report, std::vector<bool> *named)
{
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
        // Blank lines (the one after the header, the LF of a CR LF) are no finding.
        if (!Trim(line).empty())
            report.Add(FileFinding::Kind::Ignored, {}, "no \"=\"; the line is ignored");
        return;
    }
    const std::string_view name = Trim(line.substr(0, eq));
    const std::string_view value = Trim(line.substr(eq + 1));

    if (name == "DecoderType") {
        const int n = NumberOr0(value, report, name);
        if (n < 0 || n > 5) {
            report.Add(FileFinding::Kind::Refused, name,
                       "decoder type number " + std::to_string(n) + " (0 to 5); the line is not applied");
            return;
        }
        // Type first, then series, with the rule after each, as the window's lists go.
        m.Settings.DecoderType = n % 2;
        RunRule(m, hook);
        m.Settings.DecoderSeries = n / 2;
        RunRule(m, hook);
        LoadListsOfType(m, hook);
        return;
    }
    if (name == "ManagementCode") {
        if (!IsValidCode(value))
            report.Add(FileFinding::Kind::Refused, name,
                       std::string("the code is not valid (") + CodeRuleText + "); it is left empty");
        m.Settings.ManagementCode = IsValidCode(value) ? std::string(value) : std::string();
        return;
    }
    if (name.substr(0, 4) == "User") {
        ApplyUserLine(m, name, value, usersReplaced, report, named);
        return;
    }
    if (name.size() > 4 && name.substr(0, 4) == "Name" &&
        name.find_first_not_of("0123456789", 4) == std::string_view::npos) {
        const std::optional<int> slot = ParseInt(name.substr(4));
        if (!slot || *slot >= MaxUsers) {
            report.Add(FileFinding::Kind::Ignored, name, "no user slot 0 to 799; the line is ignored");
            return;
        }
        std::string clean = CleanUserName(value);
        if (clean != value)
            report.Add(FileFinding::Kind::Clamped, name,
                       "the name is longer than " + std::to_string(MaxNameLength) +
                           " characters or not UTF-8 text; it is shortened or mended");
        report.names.emplace_back(*slot, std::move(clean));
        return;
    }
    for (const Field &f : Fields) {
        if (name != f.name)
            continue;
        const int v = NumberOr0(value, report, name);
        if (f.kind == FieldKind::Time) {
            FieldValue(m.Settings, f) = std::clamp(v, f.count, f.maximum);
            if (v < f.count || v > f.maximum)
                report.Add(FileFinding::Kind::Clamped, name,
                           std::to_string(v) + " is outside " + std::to_string(f.count) + " to " +
                               std::to_string(f.maximum) + " seconds; set to " +
                               std::to_string(FieldValue(m.Settings, f)));
            return;
        }
        const int count = f.size == ListSize::Egress            ? m.EgressEntryCount
                          : f.size == ListSize::DefaultCodeMode ? m.DefaultCodeModeEntryCount
                                                                : f.count;
        if (v < 0 || v >= count) {
            report.Add(FileFinding::Kind::Refused, name,
                       "entry " + std::to_string(v) + " is not in its list (0 to " + std::to_string(count - 1) +
                           "); the line is not applied");
            return;
        }
        FieldValue(m.Settings, f) = v;
        if (f.member == &DecoderSettings::Series2Compatibility)
            report.sawCompatibility = true;
        // The compatibility decides the lists and the user count as much as the type does:
        // left to the window's earlier value, an 800-user file would load with 400 active.
        if (f.member == &DecoderSettings::Series2Compatibility) {
            RunRule(m, hook);
            LoadListsOfType(m, hook);
        }
        return;
    }
    report.Add(FileFinding::Kind::Ignored, name, "unknown name; the line is ignored");
}

} // namespace

bool HasDamageFindings(const std::vector<FileFinding> &findings)
{
    return std::any_of(findings.begin(), findings.end(),
                       [](const FileFinding &f) { return f.What != FileFinding::Kind::UsersMissing; });
}

std::string FindingsText(const std::string &file, const std::vector<FileFinding> &findings)
{
    std::string text = "Not everything in '" + file + "' could be loaded as written (" +
                       std::to_string(findings.size()) + (findings.size() == 1 ? " finding" : " findings") + "):\n";
    for (std::size_t i = 0; i < findings.size() && i < FindingsShown; ++i)
        text += "\n" + findings[i].Text;
    if (findings.size() > FindingsShown)
        text += AndMore("\n... and ", findings.size() - FindingsShown);
    text += "\n\nThe rest was loaded. Check the settings and users before sending them to a QEL.";
    return text;
}

std::vector<NamedSetting> NamedSettings(const DecoderSettings &s)
{
    std::vector<NamedSetting> named;
    named.reserve(Fields.size());
    for (const Field &f : Fields)
        named.push_back({f.name, f.kind == FieldKind::Time, FieldValue(s, f)});
    return named;
}

bool WriteSettingsFile(ByteSink &sink, const DecoderSettings &s, const UserTable &users, SettingsFileParts parts)
{
    if (!WriteLine(sink, std::string(SettingsFileHeader) + "\n") || !WriteLine(sink, "\n"))
        return false;
    if (!WriteLine(sink, "DecoderType = " + std::to_string(DecoderTypeNumber(s)) + "\n"))
        return false;
    if (parts != SettingsFileParts::UsersOnly) {
        if (!WriteLine(sink, "ManagementCode = " + s.ManagementCode + "\n"))
            return false;
        for (const NamedSetting &f : NamedSettings(s))
            if (!WriteLine(sink, std::string(f.Name) + " = " + std::to_string(f.Value) + "\n"))
                return false;
    }
    // Up to 800 of these per file: one buffer for all of them, no temporaries per line.
    std::string line;
    line.reserve(48);
    const int count = parts == SettingsFileParts::SettingsOnly ? 0 : ActiveSlots(users);
    for (int u = 0; u < count; ++u) {
        const UserSlot &slot = users[u];
        char head[16];
        const int n = std::snprintf(head, sizeof head, "User%03d = ", u);
        line.assign(head, static_cast<std::size_t>(n));
        line += slot.code;
        line += ", ";
        AppendNumber(line, slot.output1);
        line += ", ";
        AppendNumber(line, slot.output2);
        line += '\n';
        if (!WriteLine(sink, line))
            return false;
    }
    // Names after every user line: a reader that knows no names skips them as unknown.
    for (int u = 0; u < count; ++u) {
        if (users[u].name.empty())
            continue;
        char head[16];
        const int n = std::snprintf(head, sizeof head, "Name%03d = ", u);
        line.assign(head, static_cast<std::size_t>(n));
        line += CleanUserName(users[u].name);
        line += '\n';
        if (!WriteLine(sink, line))
            return false;
    }
    return true;
}

std::string CsvField(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

bool WriteUserExport(ByteSink &sink, const UserTable &users)
{
    if (!WriteLine(sink, std::string(UserExportHeader) + "\r\n"))
        return false;
    const int count = ActiveSlots(users);
    for (int u = 0; u < count; ++u) {
        const UserSlot &slot = users[u];
        if (slot.code.empty())
            continue;
        // Up to seven characters is a PIN, eight or nine a card number.
        const bool card = slot.code.size() >= 8;
        const std::string name = CleanUserName(slot.name);
        std::string line = "," + (name.empty() ? UserSlotName(u) : CsvField(name)) + ",,1,,";
        line += card ? ",'" + slot.code + "'\r\n" : "'" + slot.code + "',\r\n";
        if (!WriteLine(sink, line))
            return false;
    }
    return true;
}

SettingsModel SettingsModel::Start()
{
    SettingsModel m;
    m.Settings = DecoderSettings{};
    m.Settings.DecoderType = 0;
    m.Settings.DecoderSeries = 2;
    m.Users.Clear();
    m.RunTypeRule();
    return m;
}

void SettingsModel::RunTypeRule()
{
    TypeRuleInput in;
    in.DecoderType = Settings.DecoderType;
    in.DecoderSeries = Settings.DecoderSeries;
    in.Series2Compatibility = Settings.Series2Compatibility;
    in.OP1Egress = Settings.OP[0].Egress;
    in.OP2Egress = Settings.OP[1].Egress;
    in.DefaultCodeMode = Settings.DefaultCodeMode;
    const TypeRuleResult r = DecoderTypeSeriesChange(in);
    Settings.OP[0].Egress = r.OP1Egress;
    Settings.OP[1].Egress = r.OP2Egress;
    Settings.DefaultCodeMode = r.DefaultCodeMode;
    Users.ActiveUserCount = r.ActiveUserCount;
    EgressEntryCount = static_cast<int>(r.EgressEntries.size());
    // Outside series-3 mode the default-code-mode list keeps the entries it had.
    if (r.DefaultCodeModeReloaded)
        DefaultCodeModeEntryCount = static_cast<int>(r.DefaultCodeModeEntries.size());
}

bool ReadSettingsFile(std::string_view bytes, SettingsModel &model, const TypeRuleHook &beforeTypeRule,
                      std::vector<FileFinding> *findings)
{
    bool headerFound = false;
    bool usersReplaced = false;
    LineReport report{findings, 1, false, {}};
    // Which slots a user line named, to find those missing below the user count.
    std::vector<bool> named(findings ? static_cast<std::size_t>(MaxUsers) : 0u, false);
    bool anyUserLine = false;
    const bool cutShort = !bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r';
    while (!bytes.empty()) {
        // A line runs up to and including the next CR or LF, so CR LF gives a line of its
        // own holding only LF, which has no '=' and is skipped.
        const auto end = bytes.find_first_of("\r\n");
        const std::size_t length = end == std::string_view::npos ? bytes.size() : end + 1;
        const std::string_view line = bytes.substr(0, length);
        bytes.remove_prefix(length);
        if (!headerFound)
            headerFound = ContainsNoCase(line, SettingsFileHeader);
        else
            ApplyLine(model, line, beforeTypeRule, usersReplaced, report, findings ? &named : nullptr);
        // Line numbers as an editor shows them: CR LF ends one line, not two.
        if (line.back() == '\n' || (line.back() == '\r' && (bytes.empty() || bytes.front() != '\n')))
            ++report.line;
    }
    for (auto &[slot, name] : report.names)
        model.Users[slot].name = std::move(name);
    if (!findings || !headerFound)
        return headerFound;
    for (bool n : named)
        anyUserLine = anyUserLine || n;
    // A file with no user line at all holds only settings (saved that way on purpose); one
    // with some names every slot below the count it sets. A file without the compatibility
    // line (saved with users only) leaves that part of the count to the window: only the
    // smaller count is the file's.
    int count = std::clamp(model.Users.ActiveUserCount, 0, MaxUsers);
    if (!report.sawCompatibility) {
        SettingsModel other = model;
        other.Settings.Series2Compatibility = other.Settings.Series2Compatibility ? 0 : 1;
        other.RunTypeRule();
        count = std::min(count, other.Users.ActiveUserCount);
    }
    int missing = 0, first = -1;
    for (int u = 0; anyUserLine && u < count; ++u) {
        if (named[static_cast<std::size_t>(u)])
            continue;
        ++missing;
        if (first < 0)
            first = u;
    }
    if (missing) {
        char from[16];
        std::snprintf(from, sizeof from, "User%03d", first);
        findings->push_back({FileFinding::Kind::UsersMissing, 0,
                             std::to_string(missing) + " of the " + std::to_string(count) +
                                 " user slots have no line (the first is " + from + ")"});
    }
    if (cutShort)
        findings->push_back({FileFinding::Kind::NoLineEnd, report.line,
                             "line " + std::to_string(report.line) +
                                 ": the last line has no line end; the file may have been cut short"});
    return headerFound;
}

SettingsFileBytes ReadSettingsFileBytes(const std::filesystem::path &path)
{
    SettingsFileBytes r;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) {
        r.Error = ec.message();
        return r;
    }
    if (!std::filesystem::is_regular_file(status)) {
        r.Error = "not a regular file";
        return r;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        r.Error = std::strerror(errno);
        return r;
    }
    // Read in pieces up to one byte past the limit: the size on disk may change meanwhile.
    char piece[64 * 1024];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        r.Bytes.append(piece, static_cast<std::size_t>(in.gcount()));
        if (r.Bytes.size() > MaxSettingsFileSize) {
            r.Bytes.clear();
            r.Error = "larger than 16 MiB";
            return r;
        }
    }
    if (in.bad()) {
        r.Bytes.clear();
        r.Error = "read error";
        return r;
    }
    r.Ok = true;
    return r;
}

std::string WithExtension(std::string path, std::string_view ext)
{
    const auto sep = path.find_last_of("/\\:");
    const std::string_view name =
        sep == std::string::npos ? std::string_view(path) : std::string_view(path).substr(sep + 1);
    const auto at = name.find(ext);
    if (at == std::string_view::npos || at + ext.size() != name.size())
        path += ext;
    return path;
}

} // namespace qel
