// What a command-line program asks of its terminal: is a stream one, how wide is it, and how a
// reader that goes away is taken. Every call may be made from any thread and never fails.
#pragma once

namespace qx::os {

// True when standard input (standard output) is a terminal.
bool StdinIsTerminal();
bool StdoutIsTerminal();

// Columns of the terminal on stdout; 80 when it cannot be told or is narrower than 20.
int StdoutColumns();

// A reader that goes away (a closed pipe on stdout) must not end the program half way
// through an image: writes then fail instead of raising SIGPIPE. Process-wide; call once at
// start-up.
void IgnoreBrokenPipe();

}  // namespace qx::os
