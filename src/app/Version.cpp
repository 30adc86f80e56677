#include "app/Version.h"

#include "BuildInfo.h"

namespace qel {

std::string ProgramVersion() { return QEL_VERSION; }
std::string ProgramCopyright() { return QEL_BUILD_COPYRIGHT; }
std::string CompanyName() { return QEL_BUILD_COMPANY; }

namespace {
// Cuts a trailing ".0"; false when the text after the last "." is anything else.
bool CutTrailingZero(std::string &text)
{
    const auto dot = text.rfind('.');
    if (dot == std::string::npos || text.compare(dot + 1, std::string::npos, "0") != 0)
        return false;
    text.erase(dot);
    return true;
}
} // namespace

std::string VersionLine(std::string_view fileVersion)
{
    if (fileVersion.empty())
        return "Version 0.0.0";
    std::string line = "Version " + std::string(fileVersion);
    // Two cuts at most, so that 2.0.0.0 still reads "2.0".
    if (CutTrailingZero(line))
        CutTrailingZero(line);
    return line;
}

} // namespace qel
