// The whole run of quenstral-flash: package, versions, decision, flashing, restart and
// confirmation.
#pragma once
#include <iosfwd>

#include "tools/quenstral-flash/options.h"
#include "tools/quenstral-flash/reporter.h"

namespace qx::flashtool {

// Runs the upgrade the options ask for, telling reporter what happens; the exit code.
// answers is where the question before flashing is answered (stdin).
int RunUpgrade(const FlashOptions& options, Reporter& reporter, std::istream& answers);

}  // namespace qx::flashtool
