// quenstral-pkg inspect: the framing and item tree of a loaded package, as text or JSON.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "package/firmware_package.h"

// {"magic", "payloadLength", "headerLength", "trailerLength", "plainLength", "sha256",
// "signature", "items": [{"index", "offset", "type", "version", "versionWord", "name",
// "description", "dataLength", "md5", "items"?}]}; payloadLength is the header's length (the
// one the loader uses), index the item's index path ("0/1"), sha256 the digest of the whole
// package, header to trailer, as hex.
nlohmann::ordered_json PackageJson(const FirmwarePackage& package, const std::string& sha256);

// The framing lines, the digest and signature lines, and one table row per item with its index
// path, indented by depth.
std::string PackageText(const FirmwarePackage& package, const std::string& sha256);
