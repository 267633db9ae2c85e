// Terminal queries for quenstral-flash, on Linux.
#include "tools/quenstral-flash/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qx::flashtool {

// Asks the system about the standard streams and sets how a broken pipe is handled, for the whole
// process.
bool StdinIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool StdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

int StdoutColumns() {
    winsize size{};
    // A width below 20, such as a reported 0, counts as unknown.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) {
        return size.ws_col;
    }
    return 80;
}

void IgnoreBrokenPipe() {
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace qx::flashtool
