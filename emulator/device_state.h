// What the receiver keeps across restarts: running versions, versions programmed for the next
// start, and the programmed images; saved as DIR/state.json.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "emulator/emulator.h"

namespace qx::emu {

struct DeviceState {
    Version receiver;
    std::optional<Version> remote;
    std::optional<Version> bootLoader;
    // Versions programmed and not yet running: they run after the next restart (or start).
    std::optional<Version> nextReceiver;
    std::optional<Version> nextRemote;
    std::optional<Version> nextBootLoader;
    std::map<uint32_t, ProgrammedImage> images;
};

// Records a programmed image; a version from its header runs after the next restart.
void RecordProgrammed(DeviceState* state, uint32_t type, const ProgrammedImage& image);
// The restart: the versions programmed become the running ones.
void ApplyRestart(DeviceState* state);

// Makes dir (mode 0700, and its missing parents) or checks it, by the bridge directory's rules:
// it must be a directory of the user's own, not a symbolic link, closed to group and others.
// False with *error (one line naming dir) when it is not.
bool PrepareStateDirectory(const std::string& dir, std::string* error);

// The state file inside dir.
std::string StateFilePath(const std::string& dir);
// True with *found false when dir holds no state yet; false with *error when the file cannot
// be read or is not a state file.
bool LoadState(const std::string& dir, DeviceState* out, bool* found, std::string* error);
// Writes the file whole (a new file renamed over the old), making dir if needed.
bool SaveState(const std::string& dir, const DeviceState& state, std::string* error);

}  // namespace qx::emu
