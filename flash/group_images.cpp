// The images one flash job sends for a catalogue item.
#include "flash/group_images.h"

std::vector<const PackageItem*> GroupImages(const PackageItem* item) {
    std::vector<const PackageItem*> images;
    if (item == nullptr) {
        return images;
    }
    if (item->child == nullptr) {
        images.push_back(item);
        return images;
    }
    for (const PackageItem* image = item->child; image != nullptr; image = image->next) {
        images.push_back(image);
    }
    return images;
}
