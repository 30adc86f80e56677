#pragma once
// The program's version, copyright and maker, compiled in from the build (the same values
// go into the Windows version resource).
#include <string>
#include <string_view>

namespace qel {

// "major.minor.patch.build" as the build gives it; empty when the build carries none.
std::string ProgramVersion();
std::string ProgramCopyright();
std::string CompanyName();

// The About box's version line: "Version " + the version with at most two trailing ".0"
// parts cut (1.1.0.0 -> "Version 1.1", 2.0.0.0 -> "Version 2.0", 1.0.0.5 unchanged).
// Without a version the box keeps its design text "Version 0.0.0".
std::string VersionLine(std::string_view fileVersion);

} // namespace qel
