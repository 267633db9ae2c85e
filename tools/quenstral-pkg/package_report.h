// quenstral-pkg inspect: the framing and item tree of a loaded package, as text or JSON.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "package/firmware_package.h"

// {"magic", "payloadLength", "plainLength", "items": [{"offset", "type", "version",
// "versionWord", "name", "description", "dataLength", "md5", "items"?}]}
nlohmann::ordered_json PackageJson(const FirmwarePackage& package);

// The framing lines and one table row per item, indented by depth.
std::string PackageText(const FirmwarePackage& package);
