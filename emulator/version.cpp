// Version text and the "QXFW" version word.
#include "emulator/version.h"

#include <cstdio>
#include <vector>

namespace qx::emu {

namespace {

// One field of a version: 0 to 65535.
bool ParseField(const std::string& text, uint16_t* out) {
    uint32_t value = 0;
    // The limit of 0xFFFF is what makes the narrowing cast below lossless.
    if (!ParseDecimal(text, 0xFFFF, &value)) {
        return false;
    }
    *out = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

bool ParseDecimal(const std::string& text, uint32_t max, uint32_t* out) {
    // Ten digits are enough for 4294967295 and keep the 64-bit sum from overflowing. Leading zeros
    // count towards the ten.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > max) {
        return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

std::string VersionText(const Version& version) {
    char text[24];
    // Minor and build are padded to two digits, so 1, 2, 3 gives "1.02.03". The longest text,
    // "65535.65535.65535", is 17 characters and fits.
    std::snprintf(text, sizeof(text), "%d.%02d.%02d", version.major, version.minor, version.build);
    return text;
}

bool ParseVersion(const std::string& text, Version* out, std::string* error) {
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        size_t dot = text.find('.', start);
        // Empty fields are kept, so "1..2" yields three fields and fails on the middle one.
        fields.push_back(text.substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    Version version;
    // With two fields, build keeps the value a default Version has.
    bool ok = (fields.size() == 2 || fields.size() == 3) && ParseField(fields[0], &version.major) &&
              ParseField(fields[1], &version.minor) &&
              (fields.size() == 2 || ParseField(fields[2], &version.build));
    if (!ok) {
        *error =
            "\"" + text + "\" is not a version: MAJOR.MINOR[.BUILD] in decimal, each 0 to 65535";
        return false;
    }
    *out = version;
    return true;
}

// The top three bytes are major, minor and build, and the lowest is ignored: 0x01020304 gives 1,
// 2, 3.
Version VersionFromWord(uint32_t word) {
    return Version{static_cast<uint16_t>(word >> 24), static_cast<uint16_t>((word >> 16) & 0xFF),
                   static_cast<uint16_t>((word >> 8) & 0xFF)};
}

}  // namespace qx::emu
