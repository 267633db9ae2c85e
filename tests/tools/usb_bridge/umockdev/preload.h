// umockdev's preload library in this process: the testbed's uevents reach the programs it
// starts only from a process that runs with it.
#pragma once

namespace qx::test::usbmock {

// Whether this process runs with the preload library.
bool IsPreloaded();

// Returns when the preload is in place; otherwise starts the program again with it (argv as
// main got it) and returns only when that fails: false, with a line on stderr.
bool RunUnderPreload(char** argv);

}  // namespace qx::test::usbmock
