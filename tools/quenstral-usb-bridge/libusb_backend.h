// The USB backend on libusb-1.0: hotplug where the platform has it (else a scan once a second),
// opened devices, and one thread that handles libusb's events, on which transfers complete.
#pragma once
#include <memory>
#include <string>

#include "tools/quenstral-usb-bridge/usb_backend.h"

namespace qx::usbbridge {

class LibusbBackend : public UsbBackend {
  public:
    // Starts libusb and its event thread; null with *error (one line) when USB cannot be used
    // (a machine without a USB bus, or no access to it).
    static std::unique_ptr<LibusbBackend> Create(std::string* error);
    ~LibusbBackend() override;
    LibusbBackend(const LibusbBackend&) = delete;
    LibusbBackend& operator=(const LibusbBackend&) = delete;

    bool StartWatch(uint16_t vendorId, uint16_t productId, HotplugSink sink,
                    std::string* error) override;
    void StopWatch() override;
    OpenResult Open(uint64_t key) override;

    struct Impl;

  private:
    explicit LibusbBackend(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qx::usbbridge
