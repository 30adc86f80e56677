// Feeds arbitrary bytes to the settings-file reader, then checks that nothing out of range
// reached the model and that what the writer makes of it reads back cleanly.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "files/SettingsFile.h"

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

bool InList(int v, int count) { return v >= 0 && v < count; }

void CheckModel(const qel::SettingsModel &m, bool users = true)
{
    const qel::DecoderSettings &s = m.Settings;
    Require(InList(s.DecoderType, 2) && InList(s.DecoderSeries, 3));
    Require(m.Users.ActiveUserCount == 400 || m.Users.ActiveUserCount == 600 ||
            m.Users.ActiveUserCount == 800);
    Require(m.EgressEntryCount == 2 || m.EgressEntryCount == 4);
    Require(m.DefaultCodeModeEntryCount == 2 || m.DefaultCodeModeEntryCount == 8);
    Require(InList(s.Series2Compatibility, 2) && InList(s.DefaultCodeMode, m.DefaultCodeModeEntryCount));
    Require(InList(s.MomentaryCodesCancelToggle, 2) && InList(s.DTAInputtoDoorControl, 3));
    Require(qel::IsValidCode(s.ManagementCode));
    for (const qel::DoorSettings &d : s.OP) {
        Require(InList(d.AutoRelock, 2) && InList(d.Egress, m.EgressEntryCount) && InList(d.ELCType, 2));
        Require(InList(d.DoorInput, 2) && InList(d.DoorForced, 2) && InList(d.MinLockout, 2));
        Require(InList(d.TwoCodesMode, 4));
        Require(d.ELCTime >= 1 && d.ELCTime <= 255 && d.DOTLTime >= 0 && d.DOTLTime <= 9999);
        Require(d.TwoCodesTime >= 1 && d.TwoCodesTime <= 255);
    }
    for (int u = 0; users && u < qel::MaxUsers; ++u) {
        Require(qel::IsValidCode(m.Users[u].code));
        Require(m.Users[u].output1 <= qel::Toggle && m.Users[u].output2 <= qel::Toggle);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    qel::SettingsModel m = qel::SettingsModel::Start();
    std::vector<qel::FileFinding> findings;
    const bool header =
        qel::ReadSettingsFile(bytes, m, [](const qel::SettingsModel &at) { CheckModel(at, false); }, &findings);
    // Asking for the findings changes nothing in what is applied.
    qel::SettingsModel plain = qel::SettingsModel::Start();
    Require(qel::ReadSettingsFile(bytes, plain) == header && plain == m);
    for (const qel::FileFinding &f : findings)
        Require(!f.Text.empty() && f.Line >= 0);
    // Without the header nothing is applied: the model is the start state, whose round trip
    // below is the same every time. Checked once, not for every such input; the round trip
    // of a whole 400-800 user file is most of the cost of an input.
    static bool startChecked = false;
    if (!header) {
        Require(m == qel::SettingsModel::Start());
        if (startChecked)
            return 0;
        startChecked = true;
    }
    CheckModel(m);

    qel::StringSink saved;
    saved.Bytes.reserve(32 * 1024); // a whole 800-user file, without regrowing
    Require(qel::WriteSettingsFile(saved, m.Settings, m.Users));
    qel::SettingsModel again = qel::SettingsModel::Start();
    std::vector<qel::FileFinding> savedFindings;
    Require(qel::ReadSettingsFile(saved.Bytes, again, {}, &savedFindings));
    Require(savedFindings.empty()); // what the program writes reads back clean
    CheckModel(again);
    for (int u = 0; u < m.Users.ActiveUserCount; ++u)
        Require(again.Users[u] == m.Users[u]);

    qel::StringSink exported;
    Require(qel::WriteUserExport(exported, m.Users));
    return 0;
}
