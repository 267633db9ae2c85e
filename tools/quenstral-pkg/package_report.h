// quenstral-pkg inspect: the framing and item tree of a loaded package, as text or JSON.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "package/firmware_package.h"

// {"magic", "payloadLength", "plainLength", "sha256", "signature", "items": [{"offset",
// "type", "version", "versionWord", "name", "description", "dataLength", "md5", "items"?}]};
// sha256 is the digest of the whole package, header to trailer, as hex.
nlohmann::ordered_json PackageJson(const FirmwarePackage& package, const std::string& sha256);

// The framing lines, the digest and signature lines, and one table row per item, indented by
// depth.
std::string PackageText(const FirmwarePackage& package, const std::string& sha256);
