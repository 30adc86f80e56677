/*
 * Works out from the decoder type, the series and the series 2 compatibility which controls are
 * enabled, which entry lists apply and how many users are active. DecoderTypeSeriesChange computes
 * everything from its input and changes nothing else. ApplyTypeRule runs the same rule on a
 * settings record and writes back just the remapped indexes. Settings are stored as positions in
 * the entry lists, so the order of the entries is part of the rule.
 */
#include "model/TypeRule.h"

namespace qel {

const std::vector<std::string> &EgressEntries2()
{
    static const std::vector<std::string> e{"Normally Open", "Normally Closed"};
    return e;
}

const std::vector<std::string> &EgressEntries4()
{
    // Open entries sit at even positions and closed ones at odd, which lets the remainder by 2 map
    // this list onto the two-entry one.
    static const std::vector<std::string> e{"NO Level", "NC Level", "NO Edge", "NC Edge"};
    return e;
}

const std::vector<std::string> &DefaultCodeModeEntries1()
{
    static const std::vector<std::string> e{"Momentary", "Toggle"};
    return e;
}

const std::vector<std::string> &DefaultCodeModeEntries2()
{
    // The one-door remapping relies on this order: positions 4 and 5 are the later entries with
    // OP1 on Toggle.
    static const std::vector<std::string> e{
        "OP1 Momentary, OP2 Momentary", "OP1 Toggle, OP2 Toggle",
        "OP1 Momentary, OP2 Toggle",    "OP1 Momentary, OP2 Disabled",
        "OP1 Toggle, OP2 Momentary",    "OP1 Toggle, OP2 Disabled",
        "OP1 Disabled, OP2 Momentary",  "OP1 Disabled, OP2 Toggle"};
    return e;
}

TypeRuleResult DecoderTypeSeriesChange(const TypeRuleInput &in)
{
    TypeRuleResult r;
    r.TwoDoor = in.DecoderType != 0;
    r.SettingsEnabled = in.DecoderSeries != 0;

    if (in.DecoderSeries < 2) {
        r.RevisionShown = false;
        r.Series3GroupEnabled = false;
        r.Series2CompatibilityEnabled = false;
        r.DefaultCodeModeEnabled = false;
        r.MomentaryCodesCancelToggleEnabled = false;
        r.DTAInputtoDoorControlEnabled = false;
    } else {
        // The revision is emptied just when the series itself was changed, so a change of type or
        // compatibility keeps it.
        r.RevisionCleared = in.SenderIsDecoderSeries;
        r.RevisionShown = true;
        r.Series3GroupEnabled = true;
        r.Series2CompatibilityEnabled = true;
        if (in.Series2Compatibility == 1) {
            r.DefaultCodeModeEnabled = false;
            r.MomentaryCodesCancelToggleEnabled = false;
            r.DTAInputtoDoorControlEnabled = false;
        } else {
            r.DefaultCodeModeEnabled = true;
            r.MomentaryCodesCancelToggleEnabled = true;
            // Unlike the two settings above, this one also needs a two-door type.
            r.DTAInputtoDoorControlEnabled = r.TwoDoor;
        }
    }

    const bool series3Mode = in.DecoderSeries == 2 && in.Series2Compatibility == 0;
    if (!series3Mode) {
        // C++ % keeps the dividend's sign, so -1 (nothing selected) stays -1.
        r.EgressEntries = EgressEntries2();
        // Edge entries fall back to the level entry of the same contact: 2 (NO Edge) becomes 0 and
        // 3 (NC Edge) becomes 1. Going back to the four-entry list does not restore the edge
        // choice.
        r.OP1Egress = in.OP1Egress % 2;
        r.OP2Egress = in.OP2Egress % 2;
        r.ActiveUserCount = 400;
        r.DefaultCodeModeReloaded = false;
        // The list is not reloaded in this mode, so the index passes through unchanged even though
        // the control is disabled.
        r.DefaultCodeMode = in.DefaultCodeMode;
    } else {
        r.EgressEntries = EgressEntries4();
        r.OP1Egress = in.OP1Egress;
        r.OP2Egress = in.OP2Egress;
        int d = in.DefaultCodeMode;
        r.DefaultCodeModeReloaded = true;
        if (r.TwoDoor) {
            r.ActiveUserCount = 800;
            r.DefaultCodeModeEntries = DefaultCodeModeEntries2();
            r.DefaultCodeModeLeft = 166;
            r.DefaultCodeModeWidth = 184;
            r.Memory90LabelLeft = 119;
        } else {
            r.ActiveUserCount = 600;
            r.DefaultCodeModeEntries = DefaultCodeModeEntries1();
            r.DefaultCodeModeLeft = 253;
            r.DefaultCodeModeWidth = 97;
            r.Memory90LabelLeft = 206;
            // Keeps OP1's half of a two-door choice: 4 and 5 become Toggle (1), while 2, 3, 6 and
            // 7 become Momentary (0), including those where OP1 was disabled. Indexes 0 and 1
            // already mean the same for OP1 in both lists.
            if (d >= 2)
                d = (d == 4 || d == 5) ? 1 : 0;
        }
        // An index the new list cannot show leaves it with nothing selected.
        if (d >= static_cast<int>(r.DefaultCodeModeEntries.size()))
            d = -1;
        r.DefaultCodeMode = d;
    }
    // Same for egress: a value outside the loaded list selects nothing.
    const int egressCount = static_cast<int>(r.EgressEntries.size());
    // Just the upper end needs a check, as -1 already means nothing selected.
    if (r.OP1Egress >= egressCount)
        r.OP1Egress = -1;
    if (r.OP2Egress >= egressCount)
        r.OP2Egress = -1;

    r.ScrollMaximum = r.ActiveUserCount - 15;
    r.Door1ControlsEnabled = r.SettingsEnabled;
    r.Door2ControlsEnabled = r.SettingsEnabled && r.TwoDoor;
    return r;
}

int ApplyTypeRule(DecoderSettings &s)
{
    TypeRuleInput in;
    in.DecoderType = s.DecoderType;
    in.DecoderSeries = s.DecoderSeries;
    in.Series2Compatibility = s.Series2Compatibility;
    in.OP1Egress = s.OP[0].Egress;
    in.OP2Egress = s.OP[1].Egress;
    in.DefaultCodeMode = s.DefaultCodeMode;
    const TypeRuleResult r = DecoderTypeSeriesChange(in);
    // The record is changed in place, and the loss is lasting: an edge egress folded to a level
    // here is gone from the settings.
    s.OP[0].Egress = r.OP1Egress;
    s.OP[1].Egress = r.OP2Egress;
    s.DefaultCodeMode = r.DefaultCodeMode;
    return r.ActiveUserCount;
}

} // namespace qel
