// The raw command line of the process, in the one-text form the package loader splits: the
// program in double quotes, then the arguments joined by single spaces. Every call may be made
// from any thread; none changes anything.
#pragma once
#include <string>
#include <vector>

namespace qx::os {

// '"' + programPath + '"', then " " + argument for each argument, unchanged. Never fails.
std::string BuildCommandLine(const std::string& programPath,
                             const std::vector<std::string>& arguments);

// The real path of the running executable, asked of the system (not taken from argv[0]), so
// the program finds its own file however it was started; empty when the system cannot say.
std::string ExecutablePath();

// The raw command line from main's argc/argv: the executable's real path (argv[0] when that
// path cannot be read), then argv[1] onwards.
std::string RawCommandLine(int argc, const char* const* argv);

// The raw command line of this process as the system keeps it; needs nothing from main. Its
// program part is ExecutablePath(); an argument list the system cannot give reads as none.
std::string ProcessCommandLine();

}  // namespace qx::os
