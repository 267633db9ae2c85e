// The bridge pipe watcher: FindFirstFileA over \\.\pipe\, or WaitNamedPipeA for each name.
#include "platform/os/win32/pipe_watch.h"

#include "bridge/bridge_wire.h"
#include "platform/os/bridge_dir.h"
#include "platform/os/win32/device_calls.h"

namespace qx::os {

namespace {

// Finds the bridge's pipes by name and reports the difference between two snapshots. Start stores
// a snapshot; Scan takes a new one, compares the two in both directions and keeps it for the next
// call, so a Scan without an earlier Start reports each device present as an arrival. A snapshot
// comes from listing the pipe namespace, or from probing a fixed set of names when the listing
// cannot be opened.
constexpr const char kPipeRoot[] = "\\\\.\\pipe\\";
// The names a bench of emulators takes by default (QXUSB-0 to QXUSB-63).
constexpr int kProbedNames = 64;

}  // namespace

bool NamedPipeExists(const std::string& path) {
    // The timeout is 1 ms because 0 would select the pipe's own default timeout.
    return win32::Win32().WaitNamedPipeA(path.c_str(), 1) ||
           win32::Win32().GetLastError() == ERROR_SEM_TIMEOUT;
}

PipeWatch::PipeWatch(std::string prefix) {
    std::string root = kPipeRoot;
    // A prefix outside the pipe root leaves prefix_ empty, and Present then finds nothing.
    prefix_ = prefix.rfind(root, 0) == 0 ? prefix.substr(root.size()) + "-" : std::string();
}

void PipeWatch::Start() {
    known_ = Present();
}

void PipeWatch::Scan(const Report& report) {
    std::set<std::string> present = Present();
    // Removals go out before arrivals; a pipe that vanishes and returns between two scans goes
    // unnoticed.
    for (const std::string& name : known_) {
        if (present.count(name) == 0) {
            report(kDeviceRemoveComplete, name);
        }
    }
    for (const std::string& name : present) {
        if (known_.count(name) == 0) {
            report(kDeviceArrival, name);
        }
    }
    known_ = std::move(present);
}

std::set<std::string> PipeWatch::Present() const {
    std::set<std::string> names;
    // A listing without matches still counts as success, so it does not lead to probing.
    if (!prefix_.empty() && !ListPipes(&names)) {
        ProbeNames(&names);
    }
    return names;
}

bool PipeWatch::ListPipes(std::set<std::string>* names) const {
    WIN32_FIND_DATAA entry;
    HANDLE listing = FindFirstFileA((std::string(kPipeRoot) + "*").c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE) {
        return false;
    }
    do {
        std::string pipe = entry.cFileName;
        if (pipe.rfind(prefix_, 0) == 0 && bridge::IsValidDeviceName(pipe.substr(prefix_.size()))) {
            names->insert(pipe.substr(prefix_.size()));
        }
    } while (FindNextFileA(listing, &entry));
    FindClose(listing);
    return true;
}

void PipeWatch::ProbeNames(std::set<std::string>* names) const {
    std::string dir = kPipeRoot + prefix_.substr(0, prefix_.size() - 1);
    for (int i = 0; i < kProbedNames; ++i) {
        std::string name = "QXUSB-" + std::to_string(i);
        if (NamedPipeExists(bridge::ServedPath(dir, name))) {
            names->insert(name);
        }
    }
}

}  // namespace qx::os
