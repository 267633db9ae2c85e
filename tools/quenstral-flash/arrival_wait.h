// --wait-for-receiver: waiting for a receiver to be plugged in, heard through the device
// layer's arrival notices (no polling of the bridge).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "tools/quenstral-flash/reporter.h"

namespace qx::flashtool {

// Waits up to seconds for the receiver served as device (empty: any receiver) to be on the
// bridge, saying first what it waits for unless it is there already. Nothing when it is
// there; otherwise why the wait ended without it, in one line.
std::optional<std::string> WaitForReceiver(const std::string& device, uint32_t seconds,
                                           Reporter& reporter);

}  // namespace qx::flashtool
