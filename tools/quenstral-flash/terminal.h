// What quenstral-flash asks of its terminal: is a stream one, how wide is it.
#pragma once

namespace qx::flashtool {

bool StdinIsTerminal();
bool StdoutIsTerminal();

// Columns of the terminal on stdout; 80 when it cannot be told.
int StdoutColumns();

// A reader that goes away (a closed pipe on stdout) must not end the program half way
// through an image: writes then fail instead of raising SIGPIPE.
void IgnoreBrokenPipe();

}  // namespace qx::flashtool
