/*
 * Counts out sequential codes, writes them into consecutive user slots and words the messages
 * about the result. BatchRun first bounds the run to the active users, then generates just the
 * codes that fit and hands them to StoreRun, which checks the whole list before it changes a slot.
 * The RunOutcome that comes back feeds RunMessages. FirstEmptyUser and OccupiedInRun only read the
 * table, so they can serve a dialog before the run.
 */
#include "editing/BatchSequence.h"

#include <algorithm>

namespace qel {

RunBuffer::RunBuffer(std::string_view startCode)
{
    chars_.fill(' ');
    const std::size_t n = std::min(startCode.size(), chars_.size());
    // Aligned right, so \"123\" becomes six blanks and 123. A longer start code keeps its last
    // nine characters.
    std::copy_n(startCode.end() - static_cast<std::ptrdiff_t>(n), n, chars_.end() - static_cast<std::ptrdiff_t>(n));
}

std::string RunBuffer::Code() const
{
    auto first = std::find_if(chars_.begin(), chars_.end(), [](char c) { return c != ' '; });
    return std::string(first, chars_.end());
}

void RunBuffer::Advance(bool base12)
{
    // Works from the last character leftwards and stops at the first one that does not carry. In
    // base 10, 199 becomes 200, and 99 becomes 100 because the blank in front turns into 1. In
    // base 12, 19 goes to 1*, then 1#, then 20. Nine 9s in base 10 become nine 0s.
    for (auto i = chars_.size(); i-- > 0;) {
        char &c = chars_[i];
        bool carry = false;
        switch (c) {
        case ' ': c = '1'; break;
        case '#': c = '0'; carry = true; break;
        case '*': c = '#'; break;
        case '9':
            if (base12) {
                c = '*';
            } else {
                c = '0';
                carry = true;
            }
            break;
        default: ++c; break; // '0'..'8'
        }
        if (!carry)
            return;
    }
    // A carry out of the first character is dropped.
}

std::vector<std::string> BatchCodes(std::string_view startCode, int count, bool base12)
{
    std::vector<std::string> codes;
    // Must precede reserve, where a negative count would turn into a huge size.
    if (count <= 0)
        return codes;
    codes.reserve(static_cast<std::size_t>(count));
    RunBuffer run(startCode);
    for (int k = 0; k < count; ++k) {
        codes.push_back(run.Code());
        run.Advance(base12);
    }
    return codes;
}

RunOutcome BoundRun(const UserTable &users, int start, int count)
{
    const int active = std::clamp(users.ActiveUserCount, 0, MaxUsers);
    RunOutcome r;
    r.Start = std::clamp(start, 0, active);
    r.End = r.Start + std::max(count, 0);
    // With 50 active users, start 45 and count 10 the end would be 55; it is cut to 50, leaving
    // five slots.
    if (r.End > active) {
        r.Cut = true;
        r.End = active;
    }
    return r;
}

RunOutcome StoreRun(UserTable &users, int start, const std::vector<std::string> &codes,
                    std::uint8_t output1, std::uint8_t output2, std::string_view managementCode)
{
    RunOutcome r = BoundRun(users, start, static_cast<int>(codes.size()));
    // Indexed from the bounded start, so codes[0] goes into the first slot even when start was
    // clamped.
    auto codeFor = [&](int i) { return codes[static_cast<std::size_t>(i - r.Start)].substr(0, MaxCodeLength); };
    // The whole run is looked at before anything is stored. A code of a run is never empty.
    for (int i = r.Start; i < r.End; ++i) {
        const std::string code = codeFor(i);
        if (code.empty() || !IsValidCode(code)) {
            r.Invalid = true;
            // If the third code is bad this is 2. Start and End still describe the planned range,
            // although nothing was stored.
            r.ValidBefore = i - r.Start;
            r.InvalidCode = code;
            return r;
        }
    }
    for (int i = r.Start; i < r.End; ++i) {
        const std::string code = codeFor(i);
        UserSlot &slot = users[i];
        // The run gives the slot a new code: whoever held the old one is not its holder.
        slot.name.clear();
        // Slots inside the run are left out of the search because they are being overwritten;
        // otherwise repeating a batch over its own users would refuse its codes.
        if (code == managementCode || users.CodeUsedOutside(code, r.Start, r.End)) {
            slot.code.clear();
            r.Refused = true;
            r.RefusedSlots.push_back(i);
        } else {
            slot.code = code;
            slot.output1 = output1;
            slot.output2 = output2;
        }
    }
    return r;
}

RunOutcome BatchRun(UserTable &users, int start, int count, std::string_view startCode, bool base12,
                    std::uint8_t output1, std::uint8_t output2, std::string_view managementCode)
{
    // Bounding first also means that an invalid code beyond the cut cannot refuse the run.
    const RunOutcome bound = BoundRun(users, start, count);
    RunOutcome r = StoreRun(users, bound.Start, BatchCodes(startCode, bound.End - bound.Start, base12), output1,
                            output2, managementCode);
    // StoreRun got a list that already fits and so reports no cut; the flag has to come from the
    // first bounding.
    r.Cut = bound.Cut;
    return r;
}

std::string InvalidRunText(int validBefore, const std::string &invalidCode)
{
    return "The run reaches " + invalidCode + ", which is not a valid code: only " + std::to_string(validBefore) +
           (validBefore == 1 ? " code fits" : " codes fit") + " before it.\n\nNo codes have been added.";
}

std::vector<RunMessage> RunMessages(const RunOutcome &run)
{
    std::vector<RunMessage> out;
    if (run.Cut)
        out.push_back({RunWarningTitle, RunWarningText, 2});
    if (run.Invalid)
        out.push_back({RunWarningTitle, InvalidRunText(run.ValidBefore, run.InvalidCode), 2});
    if (run.Refused) {
        // The slots left blank, named as the grid names them, so they can be found again.
        std::string text = RunCodeErrorText;
        // Ten slots at most are named: with 13 refused, the last 3 are only counted.
        const std::size_t most = std::min<std::size_t>(run.RefusedSlots.size(), 10);
        for (std::size_t k = 0; k < most; ++k)
            text += (k ? ", " : "\n\n") + UserSlotName(run.RefusedSlots[k]);
        if (run.RefusedSlots.size() > most)
            text += AndMore(" and ", run.RefusedSlots.size() - most);
        out.push_back({RunCodeErrorTitle, text, 3});
    }
    return out;
}

int FirstEmptyUser(const UserTable &users)
{
    const int active = std::clamp(users.ActiveUserCount, 0, MaxUsers);
    for (int u = 0; u < active; ++u)
        if (users[u].code.empty())
            return u;
    // Also the answer when no active slot is empty, so 0 does not prove that user 0 is free.
    return 0;
}

OccupiedUsers OccupiedInRun(const UserTable &users, int start, int count)
{
    OccupiedUsers o;
    if (count <= 0)
        return o;
    const RunOutcome run = BoundRun(users, start, count);
    // Uses the same bounds as the run itself, so users beyond the cut are not counted. Codes at 3
    // and 7 give Count 2, First 3, Last 7, whatever lies empty between.
    for (int u = std::max(run.Start, 0); u < run.End && u < MaxUsers; ++u) {
        if (users[u].code.empty())
            continue;
        if (o.Count++ == 0)
            o.First = u;
        o.Last = u;
    }
    return o;
}

std::string ReplaceCodesQuestion(const OccupiedUsers &occupied)
{
    if (occupied.Count == 0)
        return {};
    if (occupied.Count == 1)
        return "1 user in this run already holds a code (" + UserSlotName(occupied.First) + "). Replace it?";
    return std::to_string(occupied.Count) + " users in this run already hold codes (" + UserSlotName(occupied.First) +
           " to " + UserSlotName(occupied.Last) + "). Replace them?";
}

} // namespace qel
