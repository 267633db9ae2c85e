// The emulator's state file as any bytes: loading it either fails with a reason or gives a
// state that, saved and loaded again, comes back the same.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "emulator/device_state.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// Two directories of this process: the input's, and the saved copy's.
const std::string& Directory(int which) {
    static const std::string dirs[2] = {[] {
                                            char pattern[] = "/tmp/qx-state-fuzz-XXXXXX";
                                            return std::string(mkdtemp(pattern) ? pattern : "/tmp");
                                        }(),
                                        [] {
                                            char pattern[] = "/tmp/qx-state-fuzz-XXXXXX";
                                            return std::string(mkdtemp(pattern) ? pattern : "/tmp");
                                        }()};
    return dirs[which];
}

bool SameState(const qx::emu::DeviceState& a, const qx::emu::DeviceState& b) {
    return a.receiver == b.receiver && a.remote == b.remote && a.bootLoader == b.bootLoader &&
           a.nextReceiver == b.nextReceiver && a.nextRemote == b.nextRemote &&
           a.nextBootLoader == b.nextBootLoader && a.images == b.images;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(qx::emu::StateFilePath(Directory(0)), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    qx::emu::DeviceState state;
    bool found = false;
    std::string error;
    if (!qx::emu::LoadState(Directory(0), &state, &found, &error)) {
        Require(!error.empty());
        return 0;
    }
    Require(found);
    Require(qx::emu::SaveState(Directory(1), state, &error));
    qx::emu::DeviceState again;
    Require(qx::emu::LoadState(Directory(1), &again, &found, &error) && found);
    Require(SameState(again, state));
    return 0;
}
