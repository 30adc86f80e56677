/*
 * Translates between the text form of a fault and the Fault struct, in both directions, from two
 * shared tables of names. ParseFault peels the optional parts off the end of the text until the
 * kind name is left, then looks the names up. FaultToString writes the parts back in the order the
 * parser expects, so a fault that came from ParseFault reads back as an equal one. Nothing is kept
 * between calls.
 */
#include "sim/Faults.h"

#include <charconv>

namespace qel::sim {

namespace {

struct StepName {
    Step step;
    const char *name;
};
constexpr StepName stepNames[] = {
    {Step::Frame, "frame"},           {Step::Login, "login"},
    {Step::TypeQuery, "type-query"},  {Step::Confirmation, "confirm"},
    {Step::RevisionQuery, "revision"}, {Step::ReadHeader, "read-header"},
    {Step::SettingsBlock, "settings"}, {Step::CodeBlock, "code-block"},
    {Step::SetManagementCode, "set-code"}, {Step::ClearUsers, "clear"},
    {Step::Option, "option"},         {Step::DoorSetting, "door"},
    {Step::UserWrite, "user"},
};

struct KindName {
    const char *name;
    FaultKind kind;
    Step defaultStep; // where the kind acts when no @step is given
};
// Several names may share a kind and differ in their default step. FaultToString takes the first
// row of a kind, so the general name has to stand before its aliases.
constexpr KindName kindNames[] = {
    {"no-reply", FaultKind::NoReply, Step::Frame},
    {"reply-b", FaultKind::ReplyB, Step::Frame},
    {"refuse-login", FaultKind::ReplyB, Step::Login},
    {"refuse-setting", FaultKind::ReplyB, Step::DoorSetting},
    {"unanswered-user", FaultKind::NoReply, Step::UserWrite},
    {"wrong-header", FaultKind::WrongHeader, Step::ReadHeader},
    {"bad-checksum", FaultKind::BadChecksum, Step::SettingsBlock},
    {"short-block", FaultKind::ShortBlock, Step::CodeBlock},
    {"stray-before", FaultKind::StrayBytesBefore, Step::Frame},
    {"stray-after", FaultKind::StrayBytesAfter, Step::Frame},
    {"conflict", FaultKind::SlotConflict, Step::UserWrite},
    {"conflict-no-slot", FaultKind::ConflictWithoutSlot, Step::UserWrite},
    {"drop", FaultKind::DropLink, Step::Frame},
    {"babble", FaultKind::Babble, Step::UserWrite},
    {"drop-write", FaultKind::DropWrite, Step::UserWrite},
};

// Reads decimal or 0x hex, so "0x10" gives 16. The number must fill the whole text; empty,
// overflowing and negative input is refused, but out may already have been overwritten by then.
bool parseInt(std::string_view s, int &out)
{
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    if (s.empty())
        return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return ec == std::errc() && p == s.data() + s.size() && out >= 0;
}

// Lets a parse step report its reason and return in one statement; error may be null when the
// caller does not want the reason.
std::optional<Fault> fail(std::string *error, std::string why)
{
    if (error)
        *error = std::move(why);
    return std::nullopt;
}

// Cuts text at the first of the marks and returns the part after it (without the mark).
std::string_view cutAt(std::string_view &text, char mark, bool &found)
{
    const auto pos = text.find(mark);
    // found tells an empty part from a missing one: "drop=" has an empty value and is refused,
    // while "drop" keeps the default.
    found = pos != std::string_view::npos;
    if (!found)
        return {};
    // Both pieces are views into the caller's text, so nothing is copied and that text must
    // outlive them.
    std::string_view tail = text.substr(pos + 1);
    text = text.substr(0, pos);
    return tail;
}

} // namespace

std::optional<Fault> ParseFault(std::string_view text, std::string *error)
{
    bool has = false;
    // The cuts run from the last mark of the form to the first, since each takes everything to its
    // right. "short-block@code-block:0+1*2=100" yields 100, then 2, then 1, then "code-block:0",
    // and leaves "short-block". Marks in another order fail: "drop=1*2" has the value "1*2", which
    // is not a number.
    const std::string_view value = cutAt(text, '=', has);
    Fault f;
    if (has && !parseInt(value, f.Value))
        return fail(error, "bad value: " + std::string(value));
    const std::string_view times = cutAt(text, '*', has);
    if (has && (!parseInt(times, f.Times) || f.Times < 1))
        return fail(error, "bad repeat count: " + std::string(times));
    const std::string_view skip = cutAt(text, '+', has);
    if (has && !parseInt(skip, f.Skip))
        return fail(error, "bad skip count: " + std::string(skip));
    std::string_view where = cutAt(text, '@', has);
    const bool hasStep = has;

    const KindName *kind = nullptr;
    for (const auto &k : kindNames)
        if (text == k.name)
            kind = &k;
    if (!kind)
        return fail(error, "unknown fault: " + std::string(text));
    f.Kind = kind->kind;
    // The default goes in first and an explicit step replaces it below, so "refuse-login" alone
    // acts at the login.
    f.At = kind->defaultStep;

    if (hasStep) {
        const std::string_view index = cutAt(where, ':', has);
        if (has) {
            bool hasDoor = false;
            std::string_view idx = index;
            const std::string_view door = cutAt(idx, '/', hasDoor);
            // An index must be a number once ':' is given, and the door may be 0 to 2: "door:83/2"
            // passes, "door:83/3" does not.
            if (!parseInt(idx, f.Index) || (hasDoor && (!parseInt(door, f.Door) || f.Door > 2)))
                return fail(error, "bad index: " + std::string(index));
        }
        bool known = false;
        for (const auto &s : stepNames)
            if (where == s.name) {
                f.At = s.step;
                known = true;
            }
        if (!known)
            return fail(error, "unknown step: " + std::string(where));
    }
    return f;
}

std::string FaultToString(const Fault &f)
{
    std::string s;
    for (const auto &k : kindNames)
        if (k.kind == f.Kind) {
            s = k.name;
            break;
        }
    // The step is written even when it is the default, because the name chosen above may have
    // another default. "refuse-login" becomes "reply-b@login"; a bare "reply-b" would read back as
    // acting on frames.
    for (const auto &n : stepNames)
        if (n.step == f.At)
            s += std::string("@") + n.name;
    // From here on a part is written when it differs from its default, where -1 stands for an
    // unset index or value.
    if (f.Index >= 0)
        s += ":" + std::to_string(f.Index);
    if (f.Door > 0)
        s += "/" + std::to_string(f.Door);
    if (f.Skip > 0)
        s += "+" + std::to_string(f.Skip);
    if (f.Times != 1)
        s += "*" + std::to_string(f.Times);
    if (f.Value >= 0)
        s += "=" + std::to_string(f.Value);
    return s;
}

std::string FaultHelp()
{
    std::string s = "faults: kind[@step[:index[/door]]][+skip][*times][=value]\n  kinds:";
    for (const auto &k : kindNames)
        s += std::string(" ") + k.name;
    s += "\n  steps:";
    for (const auto &n : stepNames)
        s += std::string(" ") + n.name;
    s += "\n";
    return s;
}

} // namespace qel::sim
