// The bridge daemon: watches USB for the receiver and, while one is attached, serves it on the
// bridge (its socket exists exactly while the receiver is there).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bridge/bridge_server.h"
#include "tools/quenstral-usb-bridge/bridge_trace.h"
#include "tools/quenstral-usb-bridge/pipe_map.h"
#include "tools/quenstral-usb-bridge/usb_backend.h"
#include "tools/quenstral-usb-bridge/usb_bridge_device.h"

namespace qx::usbbridge {

struct DaemonOptions {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t interfaceNumber = 0;
    std::vector<PipeOverride> pipes;
    std::string deviceName = "QXUSB-0";
    std::string bridgeDir;  // empty: the default bridge directory
};

// "1234:abcd", as lsusb shows ids.
std::string IdText(uint16_t vendorId, uint16_t productId);

class BridgeDaemon {
  public:
    // backend and trace (optional) must outlive the daemon; log gets one line per event.
    BridgeDaemon(UsbBackend* backend, DaemonOptions options, BridgeTrace* trace, LogLine log);
    ~BridgeDaemon();
    BridgeDaemon(const BridgeDaemon&) = delete;
    BridgeDaemon& operator=(const BridgeDaemon&) = delete;

    // Makes or checks the bridge directory and starts watching USB. False with *error (one
    // line) when either fails.
    bool Start(std::string* error);
    // Serves arrivals and departures until RequestStop; then unplugs and stops watching.
    void Run();
    // From any thread, also before Run.
    void RequestStop();

    std::string SocketPath() const;

  private:
    struct Served;

    void Post(const HotplugEvent& event);
    void Arrived(const HotplugEvent& event);
    void Left(const HotplugEvent& event);
    std::unique_ptr<Served> Serve(const HotplugEvent& event, OpenResult opened);
    void StopServing();
    void Log(const std::string& line) const;

    UsbBackend* backend_;
    DaemonOptions options_;
    BridgeTrace* trace_;
    LogLine log_;
    std::string dir_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<HotplugEvent> events_;
    bool stop_ = false;

    // Run's thread only.
    std::unique_ptr<Served> served_;
};

}  // namespace qx::usbbridge
