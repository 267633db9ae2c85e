// The raw command line of the process on Windows: GetCommandLineA, as the launcher wrote it.
#include "platform/os/command_line.h"

#include <windows.h>

namespace qx::os {

std::string BuildCommandLine(const std::string& programPath,
                             const std::vector<std::string>& arguments) {
    std::string line = "\"" + programPath + "\"";
    for (const std::string& argument : arguments) {
        line += ' ';
        line += argument;
    }
    return line;
}

std::string ExecutablePath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return std::string();
        }
        // A result that fills the buffer was cut: try again with more room.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The package loader gets the line exactly as the system gives it, with the system's own
// outcomes: a program name typed without ".exe" names no file, an argument keeps its quotes.
// Rebuilding the line from the executable's real path is the Linux build's mend alone (there
// argv[0] may be a bare name that names no file); it has no place here, so argv goes unused.
std::string RawCommandLine(int /*argc*/, const char* const* /*argv*/) {
    return ProcessCommandLine();
}

std::string ProcessCommandLine() {
    const char* line = GetCommandLineA();
    return line != nullptr ? std::string(line) : std::string();
}

}  // namespace qx::os
