// The whole run of quenstral-flash: the listing of the receivers, or the package, then one
// receiver's upgrade (versions, decision, flashing, restart and confirmation) or a bench's.
#pragma once
#include <iosfwd>

#include "tools/quenstral-flash/options.h"
#include "tools/quenstral-flash/reporter.h"

namespace qx::flashtool {

// Runs what the options ask for, telling reporter what happens; the exit code. answers is
// where the question before flashing is answered (stdin).
int RunUpgrade(const FlashOptions& options, Reporter& reporter, std::istream& answers);

}  // namespace qx::flashtool
