// A firmware version: major, minor and build, each an unsigned 16-bit number.
#pragma once
#include <cstdint>
#include <string>

struct FirmwareVersion {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t build = 0;

    // major = bits 31-24, minor = bits 23-16, build = bits 15-8; bits 7-0 are ignored.
    static FirmwareVersion FromVersionWord(uint32_t word);

    // "%d.%02d.%02d": 1, 22, 4 reads "1.22.04".
    std::string Text() const;

    bool operator==(const FirmwareVersion&) const = default;
};

// True when the package version is newer than the device version (major, then minor, then
// build, compared as unsigned numbers). Equal versions are not newer.
bool IsNewerThan(const FirmwareVersion& package, const FirmwareVersion& device);

// A remote-control version whose major and minor are both 0 means no remote control.
inline bool IsRemoteControlDetected(const FirmwareVersion& remote) {
    return remote.major != 0 || remote.minor != 0;
}
