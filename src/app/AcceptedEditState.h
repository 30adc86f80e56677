#pragma once
// The focused field's last accepted text and selection, used to undo a refused change.
#include <QString>

namespace qel {

struct AcceptedEditState {
    QString Text;
    int SelStart = 0;
    int SelLength = 0;
};

// One for the whole window: only the focused field is ever being edited.
inline AcceptedEditState EditState;

} // namespace qel
