// The receiver's driver on the bridge: a BridgeDevice that turns the bridge's opens, writes,
// reads, device controls, resets and cancels into operations on one opened USB device.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/bridge_server.h"
#include "tools/quenstral-usb-bridge/bridge_trace.h"
#include "tools/quenstral-usb-bridge/pipe_map.h"
#include "tools/quenstral-usb-bridge/usb_backend.h"

namespace qx::usbbridge {

class TransferTable;

using LogLine = std::function<void(const std::string& line)>;

struct DeviceSetup {
    uint8_t interfaceNumber = 0;
    PipeMap pipes;
    BridgeTrace* trace = nullptr;  // optional; must outlive the device
    LogLine log;                   // optional; notable events, one line each
};

// The bridge status a USB outcome gives: 0, 995, 1167, or 31 for stalls, overflows,
// time-outs and other errors.
uint32_t BridgeStatus(UsbResult result);

// Serves usb, which must outlive the device (and be destroyed only after Shutdown):
// - the control device's open claims the interface, its close releases it;
// - pipe PIPEnn is the bulk endpoint setup.pipes maps it to; its WRITEs and READs are bulk
//   transfers there, which need the interface claimed (else they complete with 5);
// - a pipe reset cancels the connection's transfers, waits until they have ended, then clears
//   the endpoint's halt; a CANCEL does the same without the clear;
// - 0x220004 answers the device descriptor padded with zeros to the bytes asked, 0x220024
//   resets the device; other codes complete with 50.
class UsbBridgeDevice : public os::bridge::BridgeDevice {
  public:
    UsbBridgeDevice(UsbDeviceHandle* usb, DeviceSetup setup);
    ~UsbBridgeDevice() override;
    UsbBridgeDevice(const UsbBridgeDevice&) = delete;
    UsbBridgeDevice& operator=(const UsbBridgeDevice&) = delete;

    // Cancels every transfer in flight, waits until each has ended and releases the
    // interface; later requests complete with 1167. Call once the server has stopped.
    void Shutdown();

    uint32_t Open(const os::bridge::BridgeHandle& handle, uint32_t access,
                  uint32_t sharing) override;
    void OpenRefused(const os::bridge::BridgeHandle& handle, uint32_t status) override;
    void Close(const os::bridge::BridgeHandle& handle) override;
    void Write(os::bridge::BridgeRequest request, const uint8_t* data, size_t length) override;
    void Read(os::bridge::BridgeRequest request) override;
    void Control(os::bridge::BridgeRequest request, uint32_t code, const uint8_t* input,
                 size_t inputLength) override;
    void Cancelled(const os::bridge::BridgeHandle& handle, uint32_t code,
                   const std::vector<os::bridge::AbortedRequest>& aborted) override;

  private:
    const UsbEndpointInfo* PipeEndpoint(const os::bridge::BridgeRequest& request, bool in);
    void ResetDevice(os::bridge::BridgeRequest request);
    void Trace(const os::bridge::BridgeHandle& handle, const char* op, uint32_t status,
               std::optional<uint32_t> code = std::nullopt);
    void Log(const std::string& line) const;

    UsbDeviceHandle* usb_;
    DeviceSetup setup_;
    // Shared with the transfers' completions, so a completion that comes late finds it.
    std::shared_ptr<TransferTable> transfers_;
    std::mutex mutex_;
    bool claimed_ = false;
    bool shutDown_ = false;
    std::set<std::string> warnedPipes_;
};

}  // namespace qx::usbbridge
