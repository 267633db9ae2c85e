// The emulated receiver's USB identity: its ids, one interface with a bulk IN and a bulk OUT
// endpoint in a chosen order, as descriptors and as the device record umockdev loads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qx::test::usbmock {

// Made-up ids: nothing real answers to them.
inline constexpr uint16_t kTestVendorId = 0x7a51;
inline constexpr uint16_t kTestProductId = 0x0a01;
inline constexpr uint8_t kBusNumber = 1;
inline constexpr uint16_t kBulkPacketSize = 512;

struct UsbIdentity {
    uint16_t vendorId = kTestVendorId;
    uint16_t productId = kTestProductId;
    // Replies leave on inEndpoint (the bridge's PIPE00), requests arrive on outEndpoint
    // (PIPE01).
    uint8_t inEndpoint = 0x81;
    uint8_t outEndpoint = 0x02;
    // The interface lists the OUT endpoint first: the bridge then needs --pipe to map them.
    bool outFirst = false;
};

// A receiver whose interface lists its OUT endpoint 0x01 before its IN endpoint 0x82.
UsbIdentity OutFirstIdentity();

// The device descriptor followed by the configuration with its interface and endpoints.
std::vector<uint8_t> DescriptorBytes(const UsbIdentity& identity);

// The sysfs directory of the receiver's port: a receiver that comes back after a restart is
// plugged into the same port, at a new address.
std::string SysfsPath();
// Its node, "/dev/bus/usb/001/002".
std::string DeviceNode(uint8_t address);
// The record umockdev_testbed_add_from_string takes for that device.
std::string DeviceRecord(const UsbIdentity& identity, uint8_t address);

}  // namespace qx::test::usbmock
