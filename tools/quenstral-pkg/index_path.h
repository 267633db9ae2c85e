// Index paths: an item named by its position on the way down from the top level ("0/1" is the
// second item of the first top-level item), as inspect prints them, so that an item can be
// named whatever its name holds (a "/", nothing, control characters).
#pragma once
#include <string>

#include "package/firmware_package.h"

// "0" for the first top-level item; parent + "/" + position for an item inside a group.
std::string ChildIndexPath(const std::string& parent, int position);

// The item at indexPath in package; throws ToolError (naming file) when the path is malformed
// or runs past the items that exist.
const PackageItem* FindItemByIndexPath(const FirmwarePackage& package, const std::string& indexPath,
                                       const std::string& file);
