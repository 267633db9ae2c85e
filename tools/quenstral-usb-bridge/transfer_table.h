// The bulk transfers in flight for the bridge's requests: each started on the USB device and
// completed once with its outcome; cancelled, and waited for, on resets, closes and shutdown.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "bridge/bridge_server.h"
#include "tools/quenstral-usb-bridge/bridge_trace.h"
#include "tools/quenstral-usb-bridge/usb_backend.h"

namespace qx::usbbridge {

// How long a cancel waits for the cancelled transfers to end; the USB stack ends them in
// milliseconds, so reaching it means the device or its driver has stopped answering.
inline constexpr uint32_t kCancelWaitMs = 5000;

class TransferTable : public std::enable_shared_from_this<TransferTable> {
  public:
    // usb and trace (optional) must outlive every transfer; make the table with make_shared.
    TransferTable(UsbDeviceHandle* usb, BridgeTrace* trace);

    // Starts a bulk transfer for request on endpoint: OUT of data, or IN of data.size()
    // bytes. The request completes with the transfer's outcome, or at once when it cannot
    // start (1167 once Refuse was called). An endpoint whose last transfer stalled has its
    // halt cleared first, as a driver does: only the stalled transfer fails.
    void Start(os::bridge::BridgeRequest request, const UsbEndpointInfo& endpoint,
               std::vector<uint8_t> data);

    // Cancels the transfers of connection (of every connection when it is 0); with wait,
    // waits up to kCancelWaitMs until they have all ended. False when some are still in flight.
    bool Cancel(uint64_t connection, bool wait);

    void Refuse();

  private:
    struct InFlight {
        os::bridge::BridgeRequest request;
        uint8_t endpoint = 0;
        std::vector<uint8_t> head;  // the first bytes of an OUT transfer, for the trace
    };

    void Finish(uint64_t tag, UsbResult result, uint32_t actual, const uint8_t* data);
    void TraceEnd(const InFlight& transfer, uint32_t status, uint32_t actual,
                  const uint8_t* data) const;

    UsbDeviceHandle* usb_;
    BridgeTrace* trace_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::map<uint64_t, InFlight> inFlight_;
    std::set<uint8_t> halted_;  // endpoints whose last transfer stalled
    uint64_t nextTag_ = 1;
    bool refusing_ = false;
};

}  // namespace qx::usbbridge
