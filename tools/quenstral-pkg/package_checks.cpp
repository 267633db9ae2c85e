// The checks of package_checks.h.
#include "tools/quenstral-pkg/package_checks.h"

#include "package/firmware_catalogue.h"
#include "package/package_item.h"
#include "tools/quenstral-pkg/package_reader.h"
#include "tools/quenstral-pkg/tool_error.h"

// Guards what is about to be written, using the loader's own parsing instead of separate rules.
// One check parses a finished record list and looks for both groups, another loads a host file to
// find a package at its end and cut it off, and a helper lists item names for messages.
void RequireBothGroups(const Bytes& recordList, const std::string& source) {
    PackageItem* items = ParseItems(recordList.data(), static_cast<int32_t>(recordList.size()));
    FirmwareCatalogue catalogue;
    ScanItems(items, &catalogue);
    // From here on the catalogue's pointers may only be compared with null, because the items that
    // were scanned no longer exist.
    DestroyItems(items);
    std::string missing;
    if (catalogue.receiverGroup == nullptr) {
        missing = "no receiver group (a top-level item whose first image has type 1)";
    }
    if (catalogue.remoteGroup == nullptr) {
        missing += (missing.empty() ? "no" : " and no") +
                   std::string(
                       " remote-control group (a top-level item whose first image has "
                       "type 3 to 6)");
    }
    if (!missing.empty()) {
        throw ToolError(source + ": the package would have " + missing +
                        ", so quenstral-upgrade and quenstral-flash would refuse it; pass "
                        "--allow-partial to build it all the same");
    }
}

Bytes HostBytes(const std::string& host, bool* carried, std::string* what) {
    Bytes bytes = ReadWholeFile(host);
    FirmwarePackage package;
    *carried = package.LoadFile(host.c_str()) == LoadStatus::kLoaded;
    // Any load status but kLoaded counts as carrying no package; the host is returned whole and
    // *what stays untouched.
    if (!*carried) {
        return bytes;
    }
    size_t size = RawPackageBytes(host, package).size();
    *what = "a " + MagicText(package.GetFraming().headerMagic) + " package of " +
            std::to_string(size) + " bytes";
    // The package runs to the end of the file, so dropping its size from the tail leaves just the
    // host's bytes.
    bytes.resize(bytes.size() - size);
    return bytes;
}

std::string ItemNames(const PackageItem* first) {
    std::string names;
    for (const PackageItem* item = first; item != nullptr; item = item->GetNext()) {
        names += (names.empty() ? "" : ", ") + std::string("\"") + item->GetName() + "\"";
    }
    return names.empty() ? "none" : names;
}
