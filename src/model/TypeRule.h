#pragma once
// The rule that ties what is shown and editable, two entry lists and the number of users
// to the decoder type, the series and the series-2 compatibility setting.
#include <string>
#include <vector>

#include "model/DecoderSettings.h"

namespace qel {

struct TypeRuleInput {
    int DecoderType = 0;
    int DecoderSeries = 2;
    int Series2Compatibility = 0;
    bool SenderIsDecoderSeries = false; // the user chose a series: the revision is emptied
    int OP1Egress = 0;
    int OP2Egress = 0;
    int DefaultCodeMode = 0;
};

struct TypeRuleResult {
    int ActiveUserCount = 600;
    int ScrollMaximum = 585; // ActiveUserCount - 15

    bool TwoDoor = false;          // SetOP2MenuItem, the door-2 headings, the grid's OP2User lists
    bool SettingsEnabled = true;   // OutputSettingsGroupBox, SendButton, SendSettingsButton
    bool Door1ControlsEnabled = true; // OP1* inside the output settings group
    bool Door2ControlsEnabled = false; // OP2* inside the output settings group

    bool RevisionShown = true;
    bool RevisionCleared = false;
    bool Series3GroupEnabled = true;
    bool Series2CompatibilityEnabled = true;
    bool DefaultCodeModeEnabled = true;
    bool MomentaryCodesCancelToggleEnabled = true;
    bool DTAInputtoDoorControlEnabled = false;

    std::vector<std::string> EgressEntries; // loaded into OP1Egress and OP2Egress
    int OP1Egress = 0;
    int OP2Egress = 0;

    bool DefaultCodeModeReloaded = false; // false: its entries and value stay as they are
    std::vector<std::string> DefaultCodeModeEntries;
    int DefaultCodeMode = 0;
    int DefaultCodeModeLeft = 253;
    int DefaultCodeModeWidth = 97;
    int Memory90LabelLeft = 206;
};

TypeRuleResult DecoderTypeSeriesChange(const TypeRuleInput &in);

// The rule's effect on a settings record (egress and default-code-mode remapping) and the
// user count, for callers without a window: file loading, identification, the command line.
int ApplyTypeRule(DecoderSettings &settings);

const std::vector<std::string> &EgressEntries2();
const std::vector<std::string> &EgressEntries4();
const std::vector<std::string> &DefaultCodeModeEntries1();
const std::vector<std::string> &DefaultCodeModeEntries2();

} // namespace qel
