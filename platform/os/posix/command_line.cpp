// The raw command line of the process on Linux, built from /proc/self/exe and the arguments.
#include "platform/os/command_line.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

namespace qx::os {

// Rebuilds the process's command line as one string: the program path in double quotes, then each
// argument after a space, exactly as given. The path comes from the /proc/self/exe link, with
// argv[0] used only when that link cannot be read. A caller without argv gets the same result
// through the kernel's record of the arguments, which is split and passed down the same path.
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
    std::string path(256, '\0');
    for (;;) {
        // readlink adds no terminator and cuts silently, so a length of 256 in the first buffer
        // counts as possibly cut and leads to a retry with 512.
        ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            return std::string();
        }
        // A result that fills the buffer may have been cut: try again with more room.
        if (static_cast<size_t>(length) < path.size()) {
            path.resize(static_cast<size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string RawCommandLine(int argc, const char* const* argv) {
    std::string program = ExecutablePath();
    if (program.empty() && argc > 0) {
        program = argv[0];
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return BuildCommandLine(program, arguments);
}

std::string ProcessCommandLine() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        // Each word ends at a NUL, so two NULs in a row keep an empty argument as an empty word.
        words.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    // These pointers borrow from words, which must stay unchanged until the call below returns.
    std::vector<const char*> argv;
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    return RawCommandLine(static_cast<int>(argv.size()), argv.data());
}

}  // namespace qx::os
