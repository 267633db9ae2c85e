// Finding and loading the firmware package quenstral-flash installs, into the program's one
// package and catalogue (g_firmwarePackage, g_firmwareCatalogue).
#pragma once
#include <string>
#include <vector>

#include "package/firmware_package.h"

namespace qx::flashtool {

// The program whose appended package is used when none is named.
inline constexpr const char* kWizardProgram = "quenstral-upgrade";

// Where a package is looked for when none is named: this program's own file, then
// quenstral-upgrade in the same directory (the installed bin/, or the build tree's bin/).
std::vector<std::string> DefaultPackagePaths(const std::string& selfPath);

// What is wrong with a load that did not succeed, in words.
std::string DescribeLoadStatus(LoadStatus status);

// Loads the named package, or the first of the default paths that carries one, and scans it.
// True when a package with both a receiver and a remote-control group was loaded; *usedPath
// names its file. Otherwise *error says why, in one line.
bool LoadUpgradePackage(const std::string& named, const std::string& selfPath,
                        std::string* usedPath, std::string* error);

}  // namespace qx::flashtool
