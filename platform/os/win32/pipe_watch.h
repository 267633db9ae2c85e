// Watches the bridge's named pipes of one prefix and tells which devices appear and go away:
// each scan lists \\.\pipe\, or, where the pipe namespace cannot be listed (Wine), asks after
// the device names QXUSB-0 to QXUSB-63 one by one.
#pragma once
#include <functional>
#include <set>
#include <string>

#include "platform/os/device_change.h"

namespace qx::os {

// True when the named pipe at path exists, asked without connecting to it (WaitNamedPipeA
// answers at once when an instance is free, with ERROR_SEM_TIMEOUT when every one is busy).
bool NamedPipeExists(const std::string& path);

class PipeWatch {
  public:
    using Report = std::function<void(DeviceChangeEvent event, const std::string& name)>;

    // prefix: a bridge directory on Windows (\\.\pipe\qxusb-SID, or one a program chose).
    explicit PipeWatch(std::string prefix);

    // Learns the devices already there, reporting none.
    void Start();
    // Reports each device that appeared or went away since the last scan.
    void Scan(const Report& report);
    // The devices served now.
    std::set<std::string> Present() const;

  private:
    bool ListPipes(std::set<std::string>* names) const;
    void ProbeNames(std::set<std::string>* names) const;

    std::string prefix_;  // the pipe name's start within \\.\pipe\, with its '-'
    std::set<std::string> known_;
};

}  // namespace qx::os
