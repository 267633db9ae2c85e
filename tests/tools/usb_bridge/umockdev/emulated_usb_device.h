// One attachment of the emulated receiver to the bus: the usbfs ioctls on its device node,
// answered by the emulator behind it. URBs go to the endpoint workers; the host claiming the
// interface opens the emulator's control device, as the bridge's control open does, so the
// receiver learns when its host goes away. The object lives until the receiver stops: a
// client that keeps the node open after an unplug goes on getting ENODEV.
#pragma once
#include <umockdev.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/device_io.h"
#include "tests/tools/usb_bridge/umockdev/endpoint_worker.h"
#include "tests/tools/usb_bridge/umockdev/receiver_descriptors.h"

namespace qx::usbmock {

using LogLine = std::function<void(const std::string& line)>;

class EmulatedUsbDevice : public std::enable_shared_from_this<EmulatedUsbDevice> {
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
    struct Urb {
        UMockdevIoctlData* data = nullptr;  // the usbdevfs_urb, its buffer resolved
        UMockdevIoctlClient* client = nullptr;
        uint64_t address = 0;  // in the client's memory: what DISCARDURB names
        bool in = false;
        uint8_t endpoint = 0;
    };

    static gboolean OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    static void OnVanished(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    void Handle(UMockdevIoctlClient* client);
    void Submit(UMockdevIoctlClient* client);
    void Reap(UMockdevIoctlClient* client, bool wait);
    void Discard(UMockdevIoctlClient* client);
    void ClearHalt(UMockdevIoctlClient* client);
    void Reset(UMockdevIoctlClient* client);
    void Claim(UMockdevIoctlClient* client, uint32_t interface);
    void Release(UMockdevIoctlClient* client, uint32_t interface);
    void Vanished(UMockdevIoctlClient* client);
    void ReleaseClaim();

    EndpointWorker* WorkerFor(uint8_t endpoint);
    bool IsConnected();
    // The endpoint workers' reports, from any thread; delivered on the handler's context.
    void Completed(UrbOutcome outcome);
    void Deliver();
    bool ServeHeldReap();
    void EndHeldReap();
    void ForgetHeldReap();
    void DropUrb(uint64_t serial);

    const UsbIdentity identity_;
    const uint8_t address_;
    const std::string controlPath_;
    const LogLine log_;
    UMockdevIoctlBase* handler_ = nullptr;

    // The handler's thread only (umockdev's worker with its own main context).
    // By serial: submitted and not yet reaped.
    std::map<uint64_t, Urb> urbs_;
    uint64_t nextSerial_ = 1;
    UMockdevIoctlClient* claimedBy_ = nullptr;
    os::DeviceHandle control_;
    UMockdevIoctlClient* heldReap_ = nullptr;
    GSource* holdTimer_ = nullptr;

    std::mutex mutex_;
    GMainContext* context_ = nullptr;  // the handler's, known from its first ioctl
    std::deque<UrbOutcome> done_;
    bool connected_ = true;

    // Last: they report into the members above until they are gone.
    std::unique_ptr<EndpointWorker> inWorker_;
    std::unique_ptr<EndpointWorker> outWorker_;
};

}  // namespace qx::usbmock
