// Flashing an upgrade's images one flash job each, remote control first, stopping between
// images when a signal (SIGINT, SIGTERM, SIGHUP) asked for it.
#pragma once
#include <string>

#include "tools/quenstral-flash/reporter.h"
#include "tools/quenstral-flash/upgrade_plan.h"

namespace qx::flashtool {

struct FlashRunResult {
    bool flashed = false;  // every image was flashed
    bool stopped = false;  // a signal stopped the run between two images
    std::string text;      // why not, when not flashed
};

FlashRunResult FlashImages(UpgradePlan& plan, Reporter& reporter);

}  // namespace qx::flashtool
