// quenstral-pkg inspect: the package's signature record and the SHA-256 of the whole package.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "package/firmware_package.h"

// null for an unsigned package; {"offset", "formatVersion", "algorithm", "keyId",
// "signedBytes", "signature"} for a well-placed record; {"offset", "fault"} otherwise.
nlohmann::ordered_json SignatureJson(const FirmwarePackage& package);

// The "signature" lines of the text report.
std::string SignatureText(const FirmwarePackage& package);
