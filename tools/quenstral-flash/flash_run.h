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
    int imagesFlashed = 0;
};

// Flashes the plan's images into the receiver served as device. A run that is one of several
// at once (a bench) leaves the counting of stop requests to its caller (ownsStops false):
// one receiver ending must not turn the signals of the others' images into an exit.
FlashRunResult FlashImages(UpgradePlan& plan, const std::string& device, Reporter& reporter,
                           bool ownsStops = true);

}  // namespace qx::flashtool
