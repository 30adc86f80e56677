/*
 * Turns CSV text into a plan for changing the user table, without touching the table passed in.
 * The text is split into records, the header decides which column is which, and each later row is
 * checked on its own before rows are compared with one another and with the codes already in the
 * table. A row is refused by adding a message to its Problems, and later passes skip rows that
 * have one, so the passes must run in this order. What survives goes into the plan's Result, with
 * counts and outcomes that the two text functions at the end put into words.
 */
#include "files/UserImport.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "model/UserNames.h"

namespace qel {

// Walks the bytes once, one outer round per record and one inner round per character. Line ends
// count as LF, CR or CR LF, and a separator or line end inside quotes belongs to the field. A
// final line end adds no extra record, but an empty line gives a record with one empty field,
// which the caller drops. "a," gives two fields, the second empty.
std::vector<CsvRecord> ParseCsv(std::string_view in, char separator)
{
    std::vector<CsvRecord> records;
    int line = 1;
    std::size_t i = 0;
    while (i < in.size()) {
        CsvRecord record;
        // The line the record starts on; a quoted field may carry the record over further lines.
        record.Line = line;
        std::string field;
        bool quoted = false;      // inside a quoted field
        bool fieldStarted = false; // anything but blanks seen in this field
        bool ended = false;
        while (i < in.size() && !ended) {
            const char c = in[i++];
            if (quoted) {
                if (c == '"') {
                    // Two quotes in a row inside a quoted field stand for one: "a""b" reads as
                    // a"b. A single quote closes the quoting, and text after it up to the
                    // separator is still added to the field.
                    if (i < in.size() && in[i] == '"') {
                        field += '"';
                        ++i;
                    } else {
                        quoted = false;
                    }
                } else {
                    // A CR directly before an LF is not counted here, because the LF that follows
                    // is; CR LF inside quotes thus moves the line number by one.
                    if (c == '\n' || (c == '\r' && (i >= in.size() || in[i] != '\n')))
                        ++line;
                    field += c;
                }
                continue;
            }
            // A quote opens quoting only at the start of a field. Later in a field it is an
            // ordinary character, so 5"x stays as written.
            if (c == '"' && !fieldStarted) {
                // Blanks before an opening quote are not part of the field.
                field.clear();
                quoted = true;
                fieldStarted = true;
            } else if (c == separator) {
                record.Fields.push_back(std::move(field));
                // The moved-from string has no dependable content, so it is cleared before the
                // next field is collected.
                field.clear();
                fieldStarted = false;
            } else if (c == '\r' || c == '\n') {
                if (c == '\r' && i < in.size() && in[i] == '\n')
                    ++i;
                ++line;
                ended = true;
            } else {
                field += c;
                fieldStarted = fieldStarted || c != ' ';
            }
        }
        // Still quoted here means the input ended before the closing quote; the rest of the file
        // is then in this one field.
        record.Unterminated = quoted;
        record.Fields.push_back(std::move(field));
        records.push_back(std::move(record));
    }
    return records;
}

namespace {

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Lower case without blanks, '_', '-' or '.': "Door 1 Mode" and "door_1_mode" alike.
std::string Compact(std::string_view s)
{
    std::string out;
    for (char c : s) {
        if (c == ' ' || c == '_' || c == '-' || c == '.' || c == '\t')
            continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// The order must match the rows of the name table in ColumnOf. ColumnKinds is the count, used for
// array sizes and as the loop's end.
enum Column { UserColumn, NameColumn, CodeColumn, Door1Column, Door2Column, ColumnKinds };

// Compares in compacted form, so the names in the table must be lower case without blanks, '_',
// '-' or '.', or they could never match. "User-Number" becomes "usernumber" and gives UserColumn;
// an unknown header gives nothing and its column is ignored.
std::optional<Column> ColumnOf(std::string_view header)
{
    static const std::array<std::vector<std::string_view>, ColumnKinds> names{{
        {"user", "slot", "usernumber", "slotnumber", "userno", "number"},
        {"name", "username", "tenant"},
        {"code", "usercode", "pin", "pins", "card", "cards"},
        {"door1", "door1mode", "output1", "output1mode", "op1", "mode1"},
        {"door2", "door2mode", "output2", "output2mode", "op2", "mode2"},
    }};
    const std::string h = Compact(header);
    for (int k = 0; k < ColumnKinds; ++k)
        for (std::string_view n : names[static_cast<std::size_t>(k)])
            if (h == n)
                return static_cast<Column>(k);
    return std::nullopt;
}

// A cell as a message quotes it: no control characters, at most 40 characters.
std::string Shown(std::string_view s)
{
    std::string out;
    for (char c : s.substr(0, 160))
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    const std::string clean = CleanUserName(out);
    return NameLength(out) > static_cast<std::size_t>(MaxNameLength) ? clean + "..." : clean;
}

// Accepts the word, its number or its first letter in either case, plus "off". Anything else gives
// nothing, which the caller reports; an empty cell must be sorted out before the call, since it
// would count as unknown too.
std::optional<std::uint8_t> ModeOf(std::string_view cell)
{
    const std::string m = Compact(cell);
    if (m == "disabled" || m == "0" || m == "off" || m == "d")
        return Disabled;
    if (m == "momentary" || m == "1" || m == "m")
        return Momentary;
    if (m == "toggle" || m == "2" || m == "t")
        return Toggle;
    return std::nullopt;
}

// "User 007" (the export's name of a slot without one): the slot number.
std::optional<int> PlaceholderSlot(std::string_view name)
{
    // Three to five digits after "User " are accepted, so the number stays at or below 99999 and
    // cannot overflow. "User 7" is an ordinary name. Whether the slot exists is for the caller to
    // check.
    if (name.size() < 8 || name.substr(0, 5) != "User " ||
        name.find_first_not_of("0123456789", 5) != std::string_view::npos || name.size() > 10)
        return std::nullopt;
    int n = 0;
    for (char c : name.substr(5))
        n = n * 10 + (c - '0');
    return n;
}

// Returns the first rule the code breaks, or an empty string for a usable one. The order matters:
// the empty check comes before code[0] is read, and IsValidCode comes last so that its message
// covers only what the more exact ones did not catch.
std::string CodeProblem(const std::string &code)
{
    const std::string shown = "code " + Shown(code);
    if (code.empty())
        return "no code";
    if (code.size() < 3)
        return shown + " is too short";
    if (code.size() > static_cast<std::size_t>(MaxCodeLength))
        return shown + " is too long";
    if (!HasOnlyCodeCharacters(code))
        return shown + " holds a character other than 0-9, * and #";
    if (code[0] == '*' || code[0] == '#')
        return shown + " starts with * or #";
    if (!IsValidCode(code))
        return shown + " is too large for the decoder";
    return {};
}

// A row between reading and placing. The flags keep "not given" apart from "given as empty" or as
// a default mode, which the last pass needs to decide what the slot keeps.
struct Pending {
    ImportRow Row;
    std::optional<int> Named;    // the slot the file names
    bool HasName = false;        // the file has a name for it (or a name column)
    bool Door1Given = false, Door2Given = false;
};

// A slot with a name but no code counts as occupied, so automatic placement does not overwrite the
// name.
bool IsFree(const UserSlot &s) { return s.code.empty() && s.name.empty(); }

} // namespace

ImportPlan PlanUserImport(std::string_view csv, const UserTable &users, std::string_view managementCode,
                          DuplicatePolicy policy)
{
    ImportPlan plan;
    // Starting from the current table means that an early error return, and the slot of a refused
    // row, leave things as they were.
    plan.Result = users;
    // A UTF-8 byte order mark would otherwise stick to the first header name and keep it from
    // being recognised.
    if (csv.substr(0, 3) == "\xEF\xBB\xBF")
        csv.remove_prefix(3);
    // Clamped because the count bounds slot numbers that index arrays of MaxUsers entries further
    // down.
    const int active = std::clamp(users.ActiveUserCount, 0, MaxUsers);

    // The separator is the one the header line holds more of, outside quotes.
    const std::string_view firstLine = csv.substr(0, csv.find_first_of("\r\n"));
    int commas = 0, semicolons = 0;
    bool inQuotes = false;
    for (char c : firstLine) {
        // A doubled quote flips the state twice and so leaves it as it was. On a tie, such as a
        // header with one column, the comma is used.
        inQuotes = c == '"' ? !inQuotes : inQuotes;
        commas += !inQuotes && c == ',';
        semicolons += !inQuotes && c == ';';
    }
    std::vector<CsvRecord> records = ParseCsv(csv, semicolons > commas ? ';' : ',');
    auto blank = [](const CsvRecord &r) {
        return std::all_of(r.Fields.begin(), r.Fields.end(), [](const std::string &f) { return TrimBlanks(f).empty(); });
    };
    // Records keep the line numbers set while parsing, so dropping blank ones does not shift the
    // numbers in messages.
    records.erase(std::remove_if(records.begin(), records.end(), blank), records.end());
    if (records.empty()) {
        plan.Error = "The file holds no header line naming the columns";
        return plan;
    }

    // Columns: the first of each kind, and every code column (the export has pins and cards).
    std::array<int, ColumnKinds> column;
    // -1 marks a kind the header does not have; the cell lookup turns it into an empty cell.
    column.fill(-1);
    std::vector<int> codeColumns;
    const CsvRecord &header = records.front();
    for (std::size_t c = 0; c < header.Fields.size(); ++c) {
        const std::optional<Column> kind = ColumnOf(TrimBlanks(header.Fields[c]));
        if (!kind)
            continue;
        if (*kind == CodeColumn)
            codeColumns.push_back(static_cast<int>(c));
        if (column[*kind] < 0)
            column[*kind] = static_cast<int>(c);
    }
    if (codeColumns.empty()) {
        plan.Error = "Line " + std::to_string(header.Line) +
                     ": no code column; the first line must name the columns (user, name, code, door 1, door 2)";
        return plan;
    }

    // Each row on its own: its cells read and checked.
    std::vector<Pending> rows;
    // The subtraction cannot wrap, since records holds at least the header here.
    rows.reserve(records.size() - 1);
    for (std::size_t r = 1; r < records.size(); ++r) {
        const CsvRecord &rec = records[r];
        Pending p;
        ImportRow &row = p.Row;
        row.Line = rec.Line;
        const std::string line = "Line " + std::to_string(rec.Line) + ": ";
        // A short row or a missing column reads as an empty cell. The view points into rec, so it
        // must not outlive the records.
        auto cell = [&rec](int c) {
            return c >= 0 && static_cast<std::size_t>(c) < rec.Fields.size() ? TrimBlanks(rec.Fields[static_cast<std::size_t>(c)])
                                                                               : std::string_view();
        };
        // Messages pile up, so one row can report several faults at once. A non-empty list is what
        // marks the row as refused from here on.
        auto problem = [&](const std::string &text) { row.Problems.push_back(line + text); };
        if (rec.Unterminated)
            problem("a quoted field has no closing quote");

        // The first code column with something in it wins. '0123' between apostrophes and '0123
        // with only a leading one both give 0123; a cell of just two apostrophes becomes empty,
        // and the next code column is tried.
        for (int c : codeColumns) {
            std::string_view code = cell(c);
            // Spreadsheets keep leading zeros with an apostrophe; the export puts codes between two.
            if (code.size() >= 2 && code.front() == '\'' && code.back() == '\'')
                code = code.substr(1, code.size() - 2);
            else if (!code.empty() && code.front() == '\'')
                code.remove_prefix(1);
            if (!code.empty()) {
                row.Code = std::string(code);
                break;
            }
        }
        if (const std::string bad = CodeProblem(row.Code); !bad.empty())
            problem(bad);
        else if (!managementCode.empty() && row.Code == managementCode)
            problem("code " + row.Code + " is the management code");

        const std::string_view name = cell(column[NameColumn]);
        std::optional<int> placeholder = PlaceholderSlot(name);
        p.HasName = column[NameColumn] >= 0;
        // A placeholder is held back from row.Name for now, because whether it is a real name
        // depends on the user cell read next.
        if (!placeholder) {
            if (NameLength(name) > static_cast<std::size_t>(MaxNameLength))
                problem("the name is longer than " + std::to_string(MaxNameLength) + " characters");
            row.Name = CleanUserName(name);
        }

        // The user cell decides the slot when it is filled. Only when it is empty does a
        // placeholder in the name column name the slot, so a row with just the name "User 007"
        // goes to slot 7.
        const std::string_view user = cell(column[UserColumn]);
        if (!user.empty()) {
            std::string_view digits = user;
            if (const std::optional<int> s = PlaceholderSlot(user))
                p.Named = s;
            else if (digits.size() <= 6 && digits.find_first_not_of("0123456789") == std::string_view::npos) {
                // At most six digits get here, so n stays at or below 999999.
                int n = 0;
                for (char c : digits)
                    n = n * 10 + (c - '0');
                p.Named = n;
            } else {
                problem("user \"" + Shown(user) + "\" is not a user number");
            }
        } else if (placeholder) {
            p.Named = placeholder;
        }
        // "User 007" in the name column of the row for User 007 is the export's stand-in.
        if (placeholder && p.Named != placeholder)
            row.Name = CleanUserName(name);
        // Rows without problems therefore name a slot below active, which the later passes rely on
        // when they index by it without checking.
        if (p.Named && *p.Named >= active)
            problem("user " + std::to_string(*p.Named) + " is beyond the decoder's " + std::to_string(active) +
                    " users");

        for (int door = 0; door < 2; ++door) {
            const std::string_view m = cell(column[door == 0 ? Door1Column : Door2Column]);
            // An empty cell is no error; the given flag stays false and the slot's own mode is
            // kept later.
            if (m.empty())
                continue;
            const std::optional<std::uint8_t> mode = ModeOf(m);
            if (!mode) {
                problem("unknown mode \"" + Shown(m) + "\" for Door " + std::to_string(door + 1) +
                        " (Disabled, Momentary or Toggle)");
                continue;
            }
            (door == 0 ? row.Output1 : row.Output2) = *mode;
            (door == 0 ? p.Door1Given : p.Door2Given) = true;
        }
        rows.push_back(std::move(p));
    }

    // Slots the file names for rows that may be applied: no free slot is taken from them.
    std::vector<bool> reserved(static_cast<std::size_t>(MaxUsers), false);
    for (const Pending &p : rows)
        if (p.Row.Problems.empty() && p.Named)
            reserved[static_cast<std::size_t>(*p.Named)] = true;
    // 0 means not taken, which works because line numbers start at 1.
    std::vector<int> takenBy(static_cast<std::size_t>(MaxUsers), 0); // line of the row that takes it
    // Only moves forward: a slot passed over as reserved, taken or occupied does not become free
    // again during placement, so the search need not restart.
    int nextFree = 0;
    auto freeSlot = [&]() -> int {
        for (; nextFree < active; ++nextFree) {
            const auto s = static_cast<std::size_t>(nextFree);
            if (!reserved[s] && !takenBy[s] && IsFree(users[nextFree]))
                return nextFree++;
        }
        return -1;
    };

    // In file order: codes given twice, slots given twice, rows without a slot.
    std::unordered_map<std::string, int> codeLine;
    // The first row in the file keeps a code or slot. A code is recorded only once its row has a
    // slot, so a row refused for lack of one does not block a later row with the same code.
    for (Pending &p : rows) {
        ImportRow &row = p.Row;
        if (!row.Problems.empty())
            continue;
        const std::string line = "Line " + std::to_string(row.Line) + ": ";
        if (const auto seen = codeLine.find(row.Code); seen != codeLine.end()) {
            row.Problems.push_back(line + "code " + row.Code + " is also on line " + std::to_string(seen->second));
            continue;
        }
        int slot = p.Named.value_or(-1);
        if (slot >= 0 && takenBy[static_cast<std::size_t>(slot)]) {
            if (policy == DuplicatePolicy::Skip) {
                row.Problems.push_back(line + "user " + std::to_string(slot) + " is also on line " +
                                       std::to_string(takenBy[static_cast<std::size_t>(slot)]));
                continue;
            }
            // Under the other policy the later row goes to an empty slot, as if it had named none.
            slot = -1;
        }
        if (slot < 0) {
            slot = freeSlot();
            row.PlacedFree = true;
            if (slot < 0) {
                row.Problems.push_back(line + "no empty user slot is left");
                continue;
            }
        }
        row.Slot = slot;
        takenBy[static_cast<std::size_t>(slot)] = row.Line;
        codeLine.emplace(row.Code, row.Line);
    }

    // Codes the table keeps: held by a slot no applied row writes. A row refused here leaves
    // its slot's code in place, which may refuse another: until nothing changes.
    std::unordered_map<std::string, int> held; // code -> lowest active slot holding it
    // Counting down lets the lowest slot write last, so each code ends up with its lowest holder.
    for (int u = active - 1; u >= 0; --u)
        if (!users[u].code.empty())
            held[users[u].code] = u;
    // Example: users 3, 4 and 9 hold 1111, 2222 and 3333; one row gives 2222 to user 3, another
    // 3333 to user 4. The first round refuses the second row, as user 9 keeps 3333. User 4 then
    // keeps 2222, so the next round refuses the first row too. The loop ends because a round
    // repeats only after refusing a row, and refused rows stay refused.
    for (bool changed = true; changed;) {
        changed = false;
        // Rebuilt each round from the rows still standing. Because slots about to be written do
        // not count as holders, two users can swap codes in one import.
        std::vector<bool> written(static_cast<std::size_t>(MaxUsers), false);
        for (const Pending &p : rows)
            if (p.Row.Problems.empty())
                written[static_cast<std::size_t>(p.Row.Slot)] = true;
        for (Pending &p : rows) {
            ImportRow &row = p.Row;
            if (!row.Problems.empty())
                continue;
            // The lowest holder the import leaves, other than the row's own slot.
            int holder = -1;
            if (const auto h = held.find(row.Code); h != held.end()) {
                // The search goes on past the lowest holder, since that slot may be rewritten
                // while a higher one keeps the same code.
                for (int u = h->second; u < active; ++u)
                    if (u != row.Slot && !written[static_cast<std::size_t>(u)] && users[u].code == row.Code) {
                        holder = u;
                        break;
                    }
            }
            if (holder >= 0) {
                row.Problems.push_back("Line " + std::to_string(row.Line) + ": code " + row.Code +
                                       " is already held by " + UserSlotName(holder));
                changed = true;
            }
        }
    }

    for (Pending &p : rows) {
        ImportRow &row = p.Row;
        if (!row.Problems.empty()) {
            row.What = ImportRow::Outcome::Skipped;
            ++plan.Skipped;
            plan.Rows.push_back(std::move(row));
            continue;
        }
        // Read from the table passed in, not from Result. Placement gives a slot to one row at
        // most, so no earlier row's change is missed.
        const UserSlot &before = users[row.Slot];
        UserSlot after = before;
        after.code = row.Code;
        // Modes not given stay as the slot has them; a name not given stays with its code.
        if (!p.Door1Given)
            row.Output1 = before.output1;
        if (!p.Door2Given)
            row.Output2 = before.output2;
        // Without a name column, the old name survives only if the code is the same; a different
        // code gets an empty name, as it may belong to someone else.
        if (!p.HasName)
            row.Name = before.code == row.Code ? before.name : std::string();
        after.output1 = row.Output1;
        after.output2 = row.Output2;
        after.name = row.Name;
        // Compared after the kept modes and name are filled in, so a row that only repeats what
        // the slot has counts as unchanged.
        if (after == before) {
            row.What = ImportRow::Outcome::Unchanged;
            ++plan.Unchanged;
        } else if (IsFree(before)) {
            row.What = ImportRow::Outcome::New;
            ++plan.New;
        } else {
            row.What = ImportRow::Outcome::Replaces;
            ++plan.Replaced;
        }
        // Must come before the row is moved into the plan, as it still needs row.Slot.
        plan.Result[row.Slot] = after;
        plan.Rows.push_back(std::move(row));
    }
    return plan;
}

// Counts of zero are left out: 3 new and 1 skipped give "3 new, 1 skipped", and four zeros give
// "no rows".
std::string ImportSummary(const ImportPlan &plan)
{
    std::string out;
    auto add = [&out](int n, const char *what) {
        if (n == 0)
            return;
        out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    add(plan.New, "new");
    add(plan.Replaced, "replaced");
    add(plan.Unchanged, "unchanged");
    add(plan.Skipped, "skipped");
    return out.empty() ? "no rows" : out;
}

// Goes by What rather than Slot, because a row refused over a code held elsewhere still carries
// the slot it had been given.
std::string OutcomeText(const ImportRow &row)
{
    switch (row.What) {
    case ImportRow::Outcome::New: return "new";
    case ImportRow::Outcome::Replaces: return "replaces " + UserSlotName(row.Slot);
    case ImportRow::Outcome::Unchanged: return "unchanged";
    case ImportRow::Outcome::Skipped: break;
    }
    return "skipped";
}

} // namespace qel
