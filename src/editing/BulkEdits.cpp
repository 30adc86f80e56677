/*
 * Picks an output mode by case-sensitive words in a caption and writes a mode to all slots; any
 * output number other than 1 means output 2.
 */
#include "editing/BulkEdits.h"

namespace qel {

OutputMode OutputModeFromCaption(std::string_view caption)
{
    if (caption.find("Toggle") != std::string_view::npos)
        return Toggle;
    if (caption.find("Momentary") != std::string_view::npos)
        return Momentary;
    return Disabled;
}

void SetAllOutputs(UserTable &users, int output, std::uint8_t mode)
{
    for (int u = 0; u < MaxUsers; ++u) {
        if (output == 1)
            users[u].output1 = mode;
        else
            users[u].output2 = mode;
    }
}

} // namespace qel
