// The raw command line of the process, in the one-text form the package loader splits: the
// program in double quotes, then the arguments joined by single spaces.
#pragma once
#include <string>
#include <vector>

namespace qx::os {

// '"' + programPath + '"', then " " + argument for each argument, unchanged.
std::string BuildCommandLine(const std::string& programPath,
                             const std::vector<std::string>& arguments);

// The real path of the running executable (from /proc/self/exe), so the program finds its
// own file however it was started; empty when it cannot be read.
std::string ExecutablePath();

// The raw command line from main's argc/argv: the executable's real path (argv[0] when that
// path cannot be read), then argv[1] onwards.
std::string RawCommandLine(int argc, const char* const* argv);

// The raw command line of this process, its arguments read from /proc/self/cmdline; needs
// nothing from main.
std::string ProcessCommandLine();

}  // namespace qx::os
