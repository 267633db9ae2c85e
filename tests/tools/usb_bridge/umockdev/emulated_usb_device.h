// One attachment of the emulated receiver to the bus: the usbfs ioctls on its device node,
// answered by the emulator behind it. URBs go to the endpoint workers; the host claiming the
// interface opens the emulator's control device, as the bridge's control open does, so the
// receiver learns when its host goes away. The object lives until the receiver stops: a
// client that keeps the node open after an unplug goes on getting ENODEV.
#pragma once
#include <umockdev.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/os/device_io.h"
#include "tests/tools/usb_bridge/umockdev/endpoint_worker.h"
#include "tests/tools/usb_bridge/umockdev/receiver_descriptors.h"
#include "tests/tools/usb_bridge/umockdev/urb_queue.h"

namespace qx::test::usbmock {

using LogLine = std::function<void(const std::string& line)>;

class EmulatedUsbDevice {
  public:
    // deviceName: the emulator's device on the bridge directory in use.
    EmulatedUsbDevice(const UsbIdentity& identity, uint8_t address, const std::string& deviceName,
                      LogLine log);
    ~EmulatedUsbDevice();
    EmulatedUsbDevice(const EmulatedUsbDevice&) = delete;
    EmulatedUsbDevice& operator=(const EmulatedUsbDevice&) = delete;

    // The handler to attach to the device node.
    UMockdevIoctlBase* Handler() const { return handler_; }
    uint8_t Address() const { return address_; }

    // The receiver left the bus: its URBs end with -ENODEV, later ioctls fail with ENODEV.
    void Disconnect();

  private:
    static gboolean OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    static void OnVanished(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    void Handle(UMockdevIoctlClient* client);
    void Submit(UMockdevIoctlClient* client);
    void Discard(UMockdevIoctlClient* client);
    void ClearHalt(UMockdevIoctlClient* client);
    void Reset(UMockdevIoctlClient* client);
    void Claim(UMockdevIoctlClient* client, uint32_t interface);
    void Release(UMockdevIoctlClient* client, uint32_t interface);
    void ReleaseClaim();
    void Vanished(UMockdevIoctlClient* client);
    EndpointWorker* WorkerFor(uint8_t endpoint);

    const UsbIdentity identity_;
    const uint8_t address_;
    const std::string controlPath_;
    const LogLine log_;
    UMockdevIoctlBase* handler_ = nullptr;
    const std::shared_ptr<UrbQueue> urbs_ = std::make_shared<UrbQueue>();

    // The handler's thread only (umockdev's worker with its own main context).
    UMockdevIoctlClient* claimedBy_ = nullptr;
    os::DeviceHandle control_;

    // Last: they report into urbs_ until they are gone.
    std::unique_ptr<EndpointWorker> inWorker_;
    std::unique_ptr<EndpointWorker> outWorker_;
};

}  // namespace qx::test::usbmock
