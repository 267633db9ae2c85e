// Reading packages with the utility's own loader, and turning its failures into messages.
#pragma once
#include <string>

#include "package/firmware_package.h"
#include "tools/quenstral-pkg/file_io.h"

// "PKG0", or the four bytes in hex when they are not printable.
std::string MagicText(uint32_t magic);

// Loads the package at the end of path into package; throws ToolError saying what of the
// framing was wrong and where.
void LoadPackageOrThrow(const std::string& path, FirmwarePackage* package);

// LoadPackageOrThrow, then throws unless the packed payload unpacked whole and the record
// list is valid to its end.
void LoadSoundPackage(const std::string& path, FirmwarePackage* package);

// Throws when a packed payload did not inflate completely within the loader's limit.
void CheckUnpackedWhole(const std::string& path, const FirmwarePackage& package);

// The package bytes at the end of path (header, payload, trailer), after a successful load.
Bytes RawPackageBytes(const std::string& path, const FirmwarePackage& package);
