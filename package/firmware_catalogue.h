// The firmware catalogue: the receiver and remote-control groups of the loaded package and
// their package versions.
#pragma once
#include "package/firmware_package.h"
#include "package/firmware_version.h"
#include "package/package_item.h"

struct FirmwareCatalogue {
    PackageItem* receiverGroup = nullptr;
    PackageItem* remoteGroup = nullptr;
    FirmwareVersion receiverVersion;
    FirmwareVersion remoteVersion;
};

// The one catalogue of the running program; it points into g_firmwarePackage's tree.
extern FirmwareCatalogue g_firmwareCatalogue;

// Classifies the items of the list that starts at first into catalogue, as ScanPackage does
// a package's top-level items.
void ScanItems(PackageItem* first, FirmwareCatalogue* catalogue);

// Classifies the top-level items of package into catalogue by the type of each item's probe
// (a group's first item, else the item itself); a later item of a kind wins. Fields are not
// cleared first.
void ScanPackage(const FirmwarePackage& package, FirmwareCatalogue* catalogue);

// ScanPackage of g_firmwarePackage into g_firmwareCatalogue.
void ScanPackage();

// Loads g_firmwarePackage from commandLine (its result is ignored) and scans it; 0 when both
// a receiver group and a remote-control group were found, 1 otherwise.
int LoadFirmware(const char* commandLine);

// LoadFirmware with the raw command line of this process.
int LoadFirmware();

// Empties g_firmwarePackage and g_firmwareCatalogue, as at program start.
void ResetFirmware();
