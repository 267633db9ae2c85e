// The emulator's own firmware version type, its text form and the "QXFW" version word.
#pragma once
#include <cstdint>
#include <string>

namespace qx::emu {

struct Version {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t build = 0;
    bool operator==(const Version&) const = default;
};

// "%d.%02d.%02d": 1.21.00.
std::string VersionText(const Version& version);

// Accepts MAJOR.MINOR or MAJOR.MINOR.BUILD, each 0 to 65535 in decimal.
bool ParseVersion(const std::string& text, Version* out, std::string* error);

// A decimal number of 1 to 10 digits, at most max; false for anything else.
bool ParseDecimal(const std::string& text, uint32_t max, uint32_t* out);

// The "QXFW" header's version word: major bits 31-24, minor 23-16, build 15-8.
Version VersionFromWord(uint32_t word);

}  // namespace qx::emu
