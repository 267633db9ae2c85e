// The utilities' settings file, flash.conf in the system's configuration folder: lines of
// "key = value", blank lines and lines beginning with '#'. The one key is require-signature
// (yes or no): whether an unsigned package is refused.
#pragma once
#include <string>
#include <vector>

struct FlashSettings {
    bool requireSignature = false;
};

inline constexpr char FLASH_SETTINGS_FILE[] = "flash.conf";

// The settings in text, read from path. Each line that cannot be used adds one line to
// *notes ("path:3: ..."); a value of require-signature other than yes or no counts as yes,
// the safe reading.
FlashSettings ParseFlashSettings(const std::string& text, const std::string& path,
                                 std::vector<std::string>* notes);

// The settings of flash.conf in the system's configuration folder. A missing file gives the
// defaults; one that exists but cannot be read, or that others may write, requires a
// signature, with one line in *notes.
FlashSettings ReadFlashSettings(std::vector<std::string>* notes);
