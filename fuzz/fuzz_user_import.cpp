// Feeds arbitrary bytes to the CSV user import, then checks that every row it would apply
// keeps the table's rules: valid codes, modes 0 to 2, clean names, no code in two slots.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "files/UserImport.h"
#include "model/UserNames.h"

namespace {

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG, and the fuzzer
// records the input as a crash.
void Require(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    qel::UserTable users;
    users.ActiveUserCount = 400;
    // One occupied slot lets a row clash with a code already in the table, and "2468" below is the
    // code no slot may end up with.
    users[3] = {"3333", qel::Momentary, qel::Disabled, "Ann"};
    for (const qel::DuplicatePolicy policy : {qel::DuplicatePolicy::Skip, qel::DuplicatePolicy::FirstEmptySlot}) {
        const qel::ImportPlan plan = qel::PlanUserImport(bytes, users, "2468", policy);
        // A plan with an error has no rows, so the skipped count must then be 0.
        Require(plan.Error.empty() || plan.Rows.empty());
        int skipped = 0;
        for (const qel::ImportRow &row : plan.Rows) {
            const bool isSkipped = row.What == qel::ImportRow::Outcome::Skipped;
            Require(isSkipped == !row.Problems.empty());
            skipped += isSkipped;
            if (!isSkipped)
                Require(row.Slot >= 0 && row.Slot < 400 && plan.Result[row.Slot].code == row.Code);
        }
        Require(skipped == plan.Skipped);
        std::set<std::string> codes;
        // The validity checks cover every slot, empty ones included. Slots from 400 up lie beyond
        // the active count and must equal the table before the import. Below that, each non-empty
        // code must be new to the set; empty codes are left out because many slots may share them.
        for (int u = 0; u < qel::MaxUsers; ++u) {
            const qel::UserSlot &s = plan.Result[u];
            Require(qel::IsValidCode(s.code) && s.code != "2468");
            Require(s.output1 <= qel::Toggle && s.output2 <= qel::Toggle);
            Require(qel::CleanUserName(s.name) == s.name);
            if (u >= 400)
                Require(s == users[u]);
            else if (!s.code.empty())
                Require(codes.insert(s.code).second);
        }
    }
    return 0;
}
