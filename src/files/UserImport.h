#pragma once
// Import of users from a spreadsheet's CSV: the parser, and the plan of what each row does to
// the user table, so that the window's preview and qelctl show and apply the same thing.
//
//     ImportPlan plan = PlanUserImport(csv, model.Users, model.Settings.ManagementCode);
//     for (const ImportRow &row : plan.Rows) ...      // row.What, row.Problems
//     model.Users = plan.Result;                      // every row without a problem applied
//
// The CSV: comma or semicolon between fields (whichever the header line holds more of),
// UTF-8 with or without a byte-order mark, fields in double quotes ("" inside for one), line
// ends CR LF, LF or CR. The first line that is not blank names the columns, in any case and
// order: user (or slot), name, code (or pin, card), door 1, door 2 (or output 1, output 2);
// only a code column is required. The program's own export (id,name,...,pins,cards) is
// read too: its "User 007" names give the slot.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/UserTable.h"

namespace qel {

// What happens to a row whose user slot is already taken by an earlier row of the file, or
// that names no slot at all: no slot named always goes to the first empty one.
enum class DuplicatePolicy { Skip, FirstEmptySlot };

struct ImportRow {
    enum class Outcome { New, Replaces, Unchanged, Skipped };

    int Line = 0;          // the file's line the row starts on, from 1
    int Slot = -1;         // where it goes; -1 when skipped before a slot was known
    bool PlacedFree = false; // put in the first empty slot (none named, or a duplicate)
    std::string Name;      // as it will be kept (CleanUserName)
    std::string Code;
    std::uint8_t Output1 = Disabled, Output2 = Disabled;
    Outcome What = Outcome::Skipped;
    // "Line 9: code 12 is too short"; a row with any problem is skipped.
    std::vector<std::string> Problems;
};

struct ImportPlan {
    // Set when the file cannot be imported at all ("Line 1: no code column ..."); then there
    // are no rows and Result is the table unchanged.
    std::string Error;
    std::vector<ImportRow> Rows;
    int New = 0, Replaced = 0, Unchanged = 0, Skipped = 0;
    UserTable Result;
};

// Plans the import of csv into users (only the slots below users.ActiveUserCount are used).
// A code equal to managementCode, or held by a slot the import leaves as it is, is refused.
ImportPlan PlanUserImport(std::string_view csv, const UserTable &users, std::string_view managementCode,
                          DuplicatePolicy policy = DuplicatePolicy::Skip);

// "3 new, 8 replaced, 1 unchanged, 2 skipped": the plan's counts, those that are not zero.
std::string ImportSummary(const ImportPlan &plan);

// "new", "replaces User 007", "unchanged" or "skipped".
std::string OutcomeText(const ImportRow &row);

// One parsed record of a CSV file and the line it starts on.
struct CsvRecord {
    int Line = 0;
    std::vector<std::string> Fields;
    bool Unterminated = false; // a quoted field ran to the end of the file
};
// Splits CSV bytes (a byte-order mark already removed) into records.
std::vector<CsvRecord> ParseCsv(std::string_view bytes, char separator);

} // namespace qel
