// Finding and loading the firmware package: a named file, or the package appended to this
// program or to quenstral-upgrade beside it.
#include "tools/quenstral-flash/package_source.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "package/firmware_catalogue.h"
#include "platform/os/file_open.h"

namespace qx::flashtool {

namespace {

// Loads path and scans it into the empty catalogue; kLoaded or where the load stopped.
LoadStatus LoadAndScan(const std::string& path) {
    ResetFirmware();
    LoadStatus status = g_firmwarePackage.LoadFile(path.c_str());
    if (status == LoadStatus::kLoaded) {
        ScanPackage();
    }
    return status;
}

bool HasBothGroups() {
    return g_firmwareCatalogue.receiverGroup != nullptr &&
           g_firmwareCatalogue.remoteGroup != nullptr;
}

std::string MissingGroups() {
    if (g_firmwareCatalogue.receiverGroup == nullptr &&
        g_firmwareCatalogue.remoteGroup == nullptr) {
        return "neither a receiver group nor a remote-control group";
    }
    return g_firmwareCatalogue.receiverGroup == nullptr ? "no receiver group"
                                                        : "no remote-control group";
}

// Whether the load of path gave a package with both groups; *error says why not.
bool CheckLoaded(const std::string& path, LoadStatus status, std::string* error) {
    if (status != LoadStatus::kLoaded) {
        *error = path + ": " + DescribeLoadStatus(status);
        return false;
    }
    if (!HasBothGroups()) {
        *error = path + ": the package has " + MissingGroups();
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> DefaultPackagePaths(const std::string& selfPath) {
    if (selfPath.empty()) {
        return {};
    }
    std::filesystem::path self(selfPath);
    // A Windows program's file name ends in .exe, and so does the wizard's beside it.
    std::string extension = self.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string wizard = std::string(kWizardProgram) + (extension == ".exe" ? ".exe" : "");
    return {selfPath, (self.parent_path() / wizard).string()};
}

std::string DescribeLoadStatus(LoadStatus status) {
    switch (status) {
        case LoadStatus::kLoaded:
            return "loaded";
        case LoadStatus::kOutOfMemory:
            return "not enough memory to load the package";
        case LoadStatus::kOpenFailed:
            return "cannot be opened for reading";
        case LoadStatus::kTrailerCut:
            return "too short to end in a package";
        case LoadStatus::kNoPackage:
            return "does not end in a firmware package";
        case LoadStatus::kHeaderOutsideFile:
            return "the package trailer points before the start of the file";
        case LoadStatus::kMagicMismatch:
            return "the package header does not match its trailer";
        case LoadStatus::kPayloadCut:
            return "the package payload is cut short";
    }
    return "cannot be loaded";
}

bool LoadUpgradePackage(const std::string& named, const std::string& selfPath,
                        std::string* usedPath, std::string* error) {
    if (!named.empty()) {
        *usedPath = named;
        // A FIFO, a directory or a device is refused by name, before any open of it.
        qx::os::FileKind kind = qx::os::KindOfFile(named.c_str());
        if (kind != qx::os::FileKind::kRegular && kind != qx::os::FileKind::kMissing) {
            ResetFirmware();
            *error = named + ": " + qx::os::DescribeFileKind(kind);
            return false;
        }
        return CheckLoaded(named, LoadAndScan(named), error);
    }
    std::string tried;
    for (const std::string& path : DefaultPackagePaths(selfPath)) {
        // A missing neighbour, or a file that ends in no package, is passed over.
        LoadStatus status = path == selfPath || std::filesystem::exists(path)
                                ? LoadAndScan(path)
                                : LoadStatus::kNoPackage;
        if (status == LoadStatus::kNoPackage) {
            tried += (tried.empty() ? "" : ", ") + path;
            continue;
        }
        *usedPath = path;
        return CheckLoaded(path, status, error);
    }
    ResetFirmware();
    *error = "no firmware package named, and none appended to " +
             (tried.empty() ? std::string("this program") : tried);
    return false;
}

}  // namespace qx::flashtool
