// Windows implementation of the terminal queries: a console (GetConsoleMode) and its window's
// width (GetConsoleScreenBufferInfo).
#include "platform/os/terminal.h"

#include <windows.h>

namespace qx::os {

namespace {

// A console, not a file, a pipe or NUL (which the C library's isatty takes for one).
bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool StdinIsTerminal() {
    return IsConsole(STD_INPUT_HANDLE);
}

bool StdoutIsTerminal() {
    return IsConsole(STD_OUTPUT_HANDLE);
}

int StdoutColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns >= 20) {
            return columns;
        }
    }
    return 80;
}

// Windows raises no signal for a reader that went away: the write fails, which is all the
// program needs.
void IgnoreBrokenPipe() {}

}  // namespace qx::os
