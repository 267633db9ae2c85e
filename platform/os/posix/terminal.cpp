// Linux implementation of the terminal queries (isatty, TIOCGWINSZ) and of SIGPIPE ignored.
#include "platform/os/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qx::os {

bool StdinIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool StdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

int StdoutColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) {
        return size.ws_col;
    }
    return 80;
}

void IgnoreBrokenPipe() {
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace qx::os
