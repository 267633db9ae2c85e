// The receiver's descriptors as bytes, and the sysfs record through which libusb finds them.
#include "tests/tools/usb_bridge/umockdev/receiver_descriptors.h"

#include <cstdio>

#include "bytes/hex_text.h"

namespace qx::test::usbmock {

namespace {

constexpr uint8_t kDeviceDescriptorType = 1;
constexpr uint8_t kConfigDescriptorType = 2;
constexpr uint8_t kInterfaceDescriptorType = 4;
constexpr uint8_t kEndpointDescriptorType = 5;
constexpr uint8_t kBulk = 2;
constexpr uint8_t kConfigurationValue = 1;
constexpr uint8_t kConfigLength = 9 + 9 + 7 + 7;

void Put16(std::vector<uint8_t>* bytes, uint16_t value) {
    bytes->push_back(static_cast<uint8_t>(value));
    bytes->push_back(static_cast<uint8_t>(value >> 8));
}

void PutEndpoint(std::vector<uint8_t>* bytes, uint8_t address) {
    bytes->insert(bytes->end(), {7, kEndpointDescriptorType, address, kBulk});
    Put16(bytes, kBulkPacketSize);
    bytes->push_back(0);
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    return qx::HexText(bytes.data(), bytes.size());
}

std::string Format(const char* format, unsigned value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

UsbIdentity OutFirstIdentity() {
    UsbIdentity identity;
    identity.inEndpoint = 0x82;
    identity.outEndpoint = 0x01;
    identity.outFirst = true;
    return identity;
}

std::vector<uint8_t> DescriptorBytes(const UsbIdentity& identity) {
    // USB 2.0, class per interface, 64-byte control endpoint, one configuration.
    std::vector<uint8_t> bytes = {18, kDeviceDescriptorType, 0x00, 0x02, 0, 0, 0, 64};
    Put16(&bytes, identity.vendorId);
    Put16(&bytes, identity.productId);
    Put16(&bytes, 0x0100);
    bytes.insert(bytes.end(), {0, 0, 0, 1});
    // Bus powered, 100 mA.
    bytes.insert(bytes.end(),
                 {9, kConfigDescriptorType, kConfigLength, 0, 1, kConfigurationValue, 0, 0x80, 50});
    // Interface 0, setting 0, two endpoints, vendor-specific class.
    bytes.insert(bytes.end(), {9, kInterfaceDescriptorType, 0, 0, 2, 0xff, 0xff, 0xff, 0});
    PutEndpoint(&bytes, identity.outFirst ? identity.outEndpoint : identity.inEndpoint);
    PutEndpoint(&bytes, identity.outFirst ? identity.inEndpoint : identity.outEndpoint);
    return bytes;
}

std::string SysfsPath() {
    return Format("/sys/devices/usb%u/1-1", kBusNumber);
}

std::string DeviceNode(uint8_t address) {
    return Format("/dev/bus/usb/001/%03u", address);
}

std::string DeviceRecord(const UsbIdentity& identity, uint8_t address) {
    const std::string node = DeviceNode(address);
    std::string record = "P: " + SysfsPath().substr(4) + "\n";
    record += "N: " + node.substr(5) + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
    record += "E: DEVNAME=" + node + "\n";
    record += Format("E: BUSNUM=%03u\n", kBusNumber) + Format("E: DEVNUM=%03u\n", address);
    record += Format("A: busnum=%u\\n\n", kBusNumber) + Format("A: devnum=%u\\n\n", address);
    record += Format("A: bConfigurationValue=%u\\n\n", kConfigurationValue);
    record += "A: speed=480\\n\n";
    record += "H: descriptors=" + Hex(DescriptorBytes(identity)) + "\n";
    return record;
}

}  // namespace qx::test::usbmock
