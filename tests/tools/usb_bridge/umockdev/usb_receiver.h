// The emulated USB receiver: a umockdev testbed with the receiver on its bus, answered by an
// in-process emulator on a private bridge directory. While the emulator is plugged in the
// receiver is attached; its unplugs and restarts detach it, and it comes back at a new
// address, as a real receiver re-enumerates.
#pragma once
#include <umockdev.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/emulator.h"
#include "tests/tools/usb_bridge/umockdev/emulated_usb_device.h"
#include "tests/tools/usb_bridge/umockdev/receiver_descriptors.h"

namespace qx::test::usbmock {

struct UsbReceiverOptions {
    // The receiver's behaviour; its bridge directory and device name are the receiver's own.
    emu::EmulatorOptions emulator;
    UsbIdentity identity;
    // Where the receiver says what happens on the bus: attached, detached, odd requests.
    std::ostream* log = nullptr;
};

class UsbReceiver {
  public:
    explicit UsbReceiver(UsbReceiverOptions options);
    ~UsbReceiver();
    UsbReceiver(const UsbReceiver&) = delete;
    UsbReceiver& operator=(const UsbReceiver&) = delete;

    // Needs the umockdev preload in this process (see preload.h). Makes the testbed (and sets
    // UMOCKDEV_DIR for the programs started from now on), the private bridge directory, which
    // becomes this process's bridge directory, and starts the emulator there. False with
    // *error (one line) when any of that fails.
    bool Start(std::string* error);
    // Detaches the receiver, stops the emulator, removes the testbed. Safe to call twice.
    void Stop();

    emu::Emulator& Emulator() { return *emulator_; }
    // The testbed's root, the UMOCKDEV_DIR of the programs that are to see the receiver.
    std::string TestbedDir() const { return testbedDir_; }
    // The bus address the receiver has now; 0 while it is detached.
    uint8_t Address() const { return address_; }

  private:
    void Follow();
    void Attach();
    void Detach();
    void Say(const std::string& line);

    UsbReceiverOptions options_;
    UMockdevTestbed* testbed_ = nullptr;
    std::string testbedDir_;
    std::string bridgeDir_;
    std::unique_ptr<emu::Emulator> emulator_;
    // Every attachment so far: a client may still hold an old one's node.
    std::vector<std::shared_ptr<EmulatedUsbDevice>> devices_;
    uint8_t nextAddress_ = 2;
    std::atomic<uint8_t> address_{0};
    std::atomic<bool> stopping_{false};
    std::thread follower_;
    std::mutex logMutex_;
};

}  // namespace qx::test::usbmock
