// quenstral-flash --list: every receiver on the bridge with its versions, or why it gives
// none; needs no package.
#pragma once
#include <string>
#include <vector>

#include "tools/quenstral-flash/reporter.h"

namespace qx::flashtool {

// The receivers on the bridge, in natural order of their names.
std::vector<std::string> ReceiverNames();

// Why no receiver is on the bridge, in one line.
std::string NoReceiversText();

// Asks every receiver on the bridge for its versions, all at once, and reports each in the
// order of their names; kExitOk, or kExitNoReceiver when there is none.
int ListReceivers(Reporter& reporter);

}  // namespace qx::flashtool
