// Feeds arbitrary bytes to Bulk Add's code assembler as the interface module's stream, with
// reads that time out in between, and checks what reaches the list and the replies.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "comm/CodeAssembler.h"
#include "model/UserTable.h"

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the room left; 0x00 in the stream stands for a read that timed out.
    static constexpr int counts[] = {400, 600, 800, 1, 2, 0};
    const int active = counts[data[0] % 6];
    qel::CodeAssembler a;
    qel::BulkCodeList list;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0x00) {
            a.EmptyRead();
            Require(!a.Pending());
            continue;
        }
        const std::size_t before = list.Codes().size();
        const auto code = a.Feed(data[i]);
        Require(a.Position() >= 0 && a.Position() <= 9);
        if (!code)
            continue;
        Require(code->size() <= 9);
        Require(!a.Pending());
        const std::uint8_t reply = list.Accept(*code, active);
        Require(reply == qel::BulkReplyAccepted || reply == qel::BulkReplyRefused);
        const bool grew = list.Codes().size() == before + 1;
        Require(grew == (reply == qel::BulkReplyAccepted));
        Require(grew || list.Codes().size() == before);
        if (grew) {
            Require(list.Codes().back() == *code);
            Require(code->size() >= 3 && qel::IsValidCode(*code));
        }
        Require(static_cast<int>(list.Codes().size()) <= std::max(active, 0));
        Require(!list.Status().empty());
    }
    const std::set<std::string> unique(list.Codes().begin(), list.Codes().end());
    Require(unique.size() == list.Codes().size());
    return 0;
}
