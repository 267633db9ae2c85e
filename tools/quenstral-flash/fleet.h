// quenstral-flash --all: every receiver on the bridge upgraded at once, each with its own
// device, flash jobs and decision, none waiting for another; a summary table at the end.
#pragma once
#include <iosfwd>

#include "tools/quenstral-flash/options.h"
#include "tools/quenstral-flash/reporter.h"

namespace qx::flashtool {

// Runs the bench against the loaded package; reporter says the bench's own lines (the
// table, the end). The exit code: 0 only when every receiver ended upgraded and confirmed
// or up to date.
int RunFleet(const FlashOptions& options, Reporter& reporter, std::istream& answers);

}  // namespace qx::flashtool
