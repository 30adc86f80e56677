#pragma once
// Identification and login: the first step of every Get and Send.
#include <optional>
#include <string>

#include "comm/Frames.h"
#include "model/DecoderSettings.h"
#include "model/UserTable.h"

namespace qel {

// What an exchange reads and writes: the settings as selected (type and series included),
// the revision caption, the users and the management code's wire form. The window fills one
// from its controls before an exchange and takes the result back after it; the command line
// uses one on its own.
class DecoderModel {
public:
    virtual ~DecoderModel() = default;

    DecoderSettings Settings;
    std::string Revision; // "'a'" and so on, or empty
    UserTable Users;
    CodeBytes ManagementCodeBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The code to log in with when it is not ManagementCodeBytes (the command line's --code
    // while the file's code is the one to store); frames after the code update use the new one.
    std::optional<CodeBytes> LoginCodeBytes;
    const CodeBytes &LoginCode() const { return LoginCodeBytes ? *LoginCodeBytes : ManagementCodeBytes; }

    // Runs the type/series rule after Settings.DecoderType or DecoderSeries (or the revision)
    // was set; the window runs its change handler here, which may remap list values.
    virtual void TypeSeriesChanged() { Users.ActiveUserCount = ApplyTypeRuleCore(); }

protected:
    int ApplyTypeRuleCore();
};

// Logs in with the model's login code and asks type, series and revision. Sets
// Settings.DecoderType / DecoderSeries and Revision as the decoder reports them, calling
// TypeSeriesChanged after each, as the window's combo handlers would run. Returns 0, 1, 2 or 3.
// A type byte other than 1 or 2, or a series byte outside '!'..'#', is an unexpected reply
// (3) and changes nothing.
LinkResult IdentifyDecoder(Link &link, Progress &progress, DecoderModel &model);

} // namespace qel
