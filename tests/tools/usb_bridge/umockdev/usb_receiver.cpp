// The testbed, the emulator on its private bridge directory, and the receiver attached to the
// bus and detached from it as the emulator is plugged in and out.
#include "tests/tools/usb_bridge/umockdev/usb_receiver.h"

#include <stdlib.h>

#include <filesystem>

#include "platform/os/bridge_dir.h"
#include "tests/tools/usb_bridge/umockdev/preload.h"

namespace qx::test::usbmock {

namespace {

// How long the follower waits for the emulator to change before it looks at stopping_.
constexpr uint32_t kFollowSliceMs = 50;
// Addresses 2 to 127: the root hub has 1.
constexpr uint8_t kFirstAddress = 2;
constexpr uint8_t kLastAddress = 127;

std::string TakeError(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

}  // namespace

UsbReceiver::UsbReceiver(UsbReceiverOptions options) : options_(std::move(options)) {}

UsbReceiver::~UsbReceiver() {
    Stop();
}

bool UsbReceiver::Start(std::string* error) {
    if (!IsPreloaded()) {
        *error = "the USB receiver needs the umockdev preload: run it under umockdev-wrapper";
        return false;
    }
    char pattern[] = "/tmp/qx-usb-receiver-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        *error = "cannot make a private bridge directory in /tmp";
        return false;
    }
    bridgeDir_ = pattern;
    os::bridge::SetBridgeDirectory(bridgeDir_);
    testbed_ = umockdev_testbed_new();
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    testbedDir_ = root;
    g_free(root);
    emu::EmulatorOptions emulatorOptions = options_.emulator;
    emulatorOptions.bridgeDir = bridgeDir_;
    emulatorOptions.deviceName = "QXUSB-0";
    emulator_ = std::make_unique<emu::Emulator>(emulatorOptions);
    if (!emulator_->Start(error)) {
        return false;
    }
    follower_ = std::thread([this] { Follow(); });
    return true;
}

void UsbReceiver::Stop() {
    stopping_ = true;
    if (follower_.joinable()) {
        follower_.join();
    }
    if (emulator_) {
        emulator_->Stop();
    }
    for (const std::shared_ptr<EmulatedUsbDevice>& device : devices_) {
        umockdev_testbed_detach_ioctl(testbed_, DeviceNode(device->Address()).c_str(), nullptr);
    }
    devices_.clear();
    if (testbed_ != nullptr) {
        g_object_unref(testbed_);
        testbed_ = nullptr;
    }
    if (!bridgeDir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(bridgeDir_, ignored);
        bridgeDir_.clear();
    }
}

// The bus follows the emulator: plugged in is attached, unplugged is detached. An unplug and
// plug too quick to be seen still shows in the plug count: the receiver leaves and comes back.
void UsbReceiver::Follow() {
    bool attached = false;
    uint32_t attachedAtPlug = 0;
    while (!stopping_) {
        emulator_->WaitPlugged(!attached, kFollowSliceMs);
        const bool plugged = emulator_->IsPlugged();
        const uint32_t plugs = emulator_->Counters().plugs;
        if (attached && (!plugged || plugs != attachedAtPlug)) {
            Detach();
            attached = false;
        }
        if (!attached && plugged) {
            Attach();
            attached = true;
            attachedAtPlug = plugs;
        }
    }
    if (attached) {
        Detach();
    }
}

void UsbReceiver::Attach() {
    const uint8_t address = nextAddress_;
    nextAddress_ = address == kLastAddress ? kFirstAddress : address + 1;
    auto device = std::make_shared<EmulatedUsbDevice>(
        options_.identity, address, "QXUSB-0", [this](const std::string& line) { Say(line); });
    const std::string node = DeviceNode(address);
    GError* failure = nullptr;
    // The handler first: the bridge opens the node as soon as it hears of the device.
    if (!umockdev_testbed_attach_ioctl(testbed_, node.c_str(), device->Handler(), &failure)) {
        Say("cannot emulate " + node + ": " + TakeError(failure));
        return;
    }
    devices_.push_back(device);
    if (!umockdev_testbed_add_from_string(
            testbed_, DeviceRecord(options_.identity, address).c_str(), &failure)) {
        Say("cannot add the receiver to the testbed: " + TakeError(failure));
        return;
    }
    address_ = address;
    Say("attached at bus " + std::to_string(kBusNumber) + " device " + std::to_string(address));
}

void UsbReceiver::Detach() {
    if (address_ == 0) {
        return;
    }
    // The kernel ends what the device held before udev hears that it left.
    devices_.back()->Disconnect();
    umockdev_testbed_uevent(testbed_, SysfsPath().c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, SysfsPath().c_str());
    Say("detached from bus " + std::to_string(kBusNumber) + " device " + std::to_string(address_));
    address_ = 0;
}

void UsbReceiver::Say(const std::string& line) {
    if (options_.log == nullptr) {
        return;
    }
    std::lock_guard lock(logMutex_);
    *options_.log << "usb: " << line << std::endl;
}

}  // namespace qx::test::usbmock
