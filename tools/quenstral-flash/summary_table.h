// The table a bench ends with: one row per receiver, its versions before and after, and how
// it ended.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tools/quenstral-flash/reporter.h"

namespace qx::flashtool {

// "1.21.00 / 1.19.07" (receiver / remote control), "1.21.00 / none", or "-" when not known.
std::string TableVersions(const std::optional<DeviceVersions>& versions);

// The table, one line per receiver under a heading, columns aligned, each line ending in "\n".
std::string SummaryTable(const std::vector<ReceiverSummary>& receivers);

}  // namespace qx::flashtool
