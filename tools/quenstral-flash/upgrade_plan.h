// The images of an upgrade in the order they are flashed: every image of the remote-control
// group, then every image of the receiver group.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "package/firmware_catalogue.h"

namespace qx::flashtool {

struct PlannedImage {
    std::string group;  // the group's name ("QX Receiver")
    std::string name;   // the image's name ("QX main firmware")
    // What one flash job is given: a copy of the image's record with no child or next, so the
    // job flashes this one image's data exactly as a job of the whole group would.
    std::unique_ptr<PackageItem> item;
    int64_t length = 0;
};

struct UpgradePlan {
    std::vector<PlannedImage> images;
    int64_t totalBytes = 0;
};

// The plan for the catalogue's two groups. A group that is a single record is its own image.
// The records the plan copies point into the package, which must outlive the plan.
UpgradePlan PlanUpgrade(const FirmwareCatalogue& catalogue);

// A record's name, or "" when it has none.
std::string ItemName(const PackageItem* item);

}  // namespace qx::flashtool
