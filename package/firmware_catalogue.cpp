// The firmware catalogue: the receiver and remote-control groups of the loaded package and
// their package versions.
#include "package/firmware_catalogue.h"

#include <string>

#include "platform/os/command_line.h"

FirmwareCatalogue g_firmwareCatalogue;

namespace {

// The item whose type decides the kind of a top-level item; null for an empty group.
const PackageItem* ProbeOf(const PackageItem* item) {
    return item->GetType() == ITEM_TYPE_GROUP ? item->GetChild() : item;
}

bool IsRemoteImageType(uint32_t type) {
    return type >= 3 && type <= 6;
}

}  // namespace

void ScanPackage(const FirmwarePackage& package, FirmwareCatalogue* catalogue) {
    ScanItems(package.GetItem(0), catalogue);
}

void ScanItems(PackageItem* first, FirmwareCatalogue* catalogue) {
    for (PackageItem* item = first; item != nullptr; item = item->GetNext()) {
        const PackageItem* probe = ProbeOf(item);
        if (probe == nullptr) {
            continue;
        }
        FirmwareVersion version = FirmwareVersion::FromVersionWord(item->GetVersion());
        if (probe->GetType() == 1) {
            catalogue->receiverGroup = item;
            catalogue->receiverVersion = version;
        } else if (IsRemoteImageType(probe->GetType())) {
            catalogue->remoteGroup = item;
            catalogue->remoteVersion = version;
        }
    }
}

void ScanPackage() {
    ScanPackage(g_firmwarePackage, &g_firmwareCatalogue);
}

int LoadFirmware(const char* commandLine) {
    // Loading releases any earlier tree, so nothing may keep pointing into it.
    g_firmwareCatalogue = FirmwareCatalogue{};
    g_firmwarePackage.Load(commandLine);
    ScanPackage();
    bool complete =
        g_firmwareCatalogue.receiverGroup != nullptr && g_firmwareCatalogue.remoteGroup != nullptr;
    return complete ? 0 : 1;
}

int LoadFirmware() {
    return LoadFirmware(qx::os::ProcessCommandLine().c_str());
}

void ResetFirmware() {
    g_firmwarePackage.Reset();
    g_firmwareCatalogue = FirmwareCatalogue{};
}
