// The images of an upgrade, remote control first, each as a detached single-image record.
#include "tools/quenstral-flash/upgrade_plan.h"

#include "flash/group_images.h"

namespace qx::flashtool {

namespace {

std::unique_ptr<PackageItem> DetachedCopy(const PackageItem& image) {
    auto copy = std::make_unique<PackageItem>();
    copy->name = image.name;
    copy->description = image.description;
    copy->data = image.data;
    copy->dataLength = image.dataLength;
    copy->type = image.type;
    copy->version = image.version;
    copy->tag = image.tag;
    return copy;
}

void AddGroup(const PackageItem* group, UpgradePlan* plan) {
    if (group == nullptr) {
        return;
    }
    // The images the flash job would send, in its order.
    for (const PackageItem* image : GroupImages(group)) {
        PlannedImage planned;
        planned.group = ItemName(group);
        planned.name = ItemName(image);
        planned.item = DetachedCopy(*image);
        planned.length = image->dataLength > 0 ? image->dataLength : 0;
        plan->totalBytes += planned.length;
        plan->images.push_back(std::move(planned));
    }
}

}  // namespace

std::string ItemName(const PackageItem* item) {
    return item != nullptr && item->name != nullptr ? item->name : "";
}

UpgradePlan PlanUpgrade(const FirmwareCatalogue& catalogue) {
    UpgradePlan plan;
    AddGroup(catalogue.remoteGroup, &plan);
    AddGroup(catalogue.receiverGroup, &plan);
    return plan;
}

}  // namespace qx::flashtool
