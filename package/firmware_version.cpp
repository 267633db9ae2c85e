// Firmware versions: decoding version words, the text form and the newer-than rule.
#include "package/firmware_version.h"

#include <cstdio>

// For example, 0x01160400 gives major 1, minor 0x16 = 22 and build 4.
FirmwareVersion FirmwareVersion::FromVersionWord(uint32_t word) {
    FirmwareVersion version;
    version.major = static_cast<uint16_t>(word >> 24);
    version.minor = static_cast<uint16_t>((word >> 16) & 0xFF);
    version.build = static_cast<uint16_t>((word >> 8) & 0xFF);
    return version;
}

std::string FirmwareVersion::Text() const {
    // The longest text, "65535.65535.65535", takes 17 characters and a NUL, so it fits.
    char text[24];
    std::snprintf(text, sizeof text, "%d.%02d.%02d", major, minor, build);
    return text;
}

bool IsNewerThan(const FirmwareVersion& package, const FirmwareVersion& device) {
    // As minor stays below 65536, it can't carry into major: 1.22 gives 65558, below the 131072 of
    // 2.0.
    uint32_t packageKey = static_cast<uint32_t>(package.major) * 65536u + package.minor;
    uint32_t deviceKey = static_cast<uint32_t>(device.major) * 65536u + device.minor;
    if (packageKey != deviceKey) {
        return packageKey > deviceKey;
    }
    return package.build > device.build;
}
