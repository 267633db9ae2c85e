// The USB side of the bridge as one small interface: watching for the receiver, opening it,
// claiming its interface and moving bulk transfers. libusb implements it; tests script a fake.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bytes/little_endian.h"

namespace qx::usbbridge {

// How a USB operation or transfer ended. kBusy: the interface is held by another program.
enum class UsbResult {
    kCompleted,
    kCancelled,
    kNoDevice,
    kStall,
    kOverflow,
    kTimedOut,
    kBusy,
    kError
};

const char* UsbResultName(UsbResult result);

inline constexpr uint8_t kEndpointIn = 0x80;
inline constexpr uint8_t kTransferTypeMask = 0x03;
inline constexpr uint8_t kTransferTypeBulk = 0x02;
inline constexpr size_t kDeviceDescriptorSize = 18;

struct UsbEndpointInfo {
    uint8_t address = 0;     // bit 7 set: IN (device to host)
    uint8_t attributes = 0;  // bits 0-1: transfer type
    uint16_t maxPacketSize = 0;
    bool IsBulk() const { return (attributes & kTransferTypeMask) == kTransferTypeBulk; }
    bool IsIn() const { return (address & kEndpointIn) != 0; }
};

// One interface of the active configuration (alternate setting 0), endpoints in descriptor
// order.
struct UsbInterfaceInfo {
    uint8_t number = 0;
    std::vector<UsbEndpointInfo> endpoints;
};

struct UsbDescriptors {
    std::array<uint8_t, kDeviceDescriptorSize> device{};  // as on the wire (little-endian)
    std::vector<UsbInterfaceInfo> interfaces;
    uint16_t VendorId() const { return qx::ReadLe16(&device[8]); }
    uint16_t ProductId() const { return qx::ReadLe16(&device[10]); }
    const UsbInterfaceInfo* FindInterface(uint8_t number) const;
};

// Called once per transfer with its outcome and the bytes moved; for an IN transfer data
// holds those bytes (valid during the call only), for an OUT transfer it is null.
using TransferDone = std::function<void(UsbResult result, uint32_t actual, const uint8_t* data)>;

// One opened USB device. Every call may come from any thread. Destroying the handle while
// transfers are in flight cancels them and waits for them first, so no transfer outlives it.
class UsbDeviceHandle {
  public:
    virtual ~UsbDeviceHandle() = default;

    // Read once when the device was opened.
    virtual const UsbDescriptors& Descriptors() const = 0;

    // kCompleted; otherwise kBusy, kNoDevice or kError with *error saying why.
    virtual UsbResult ClaimInterface(uint8_t number, std::string* error) = 0;
    virtual void ReleaseInterface(uint8_t number) = 0;

    // Starts a bulk transfer on endpoint: OUT of data, or (IN endpoint) IN of up to
    // data.size() bytes. tag names the transfer for Cancel. kCompleted means started: done is
    // then called exactly once, on the backend's event thread, possibly before this returns.
    // Any other result means not started, and done is never called.
    virtual UsbResult SubmitBulk(uint8_t endpoint, std::vector<uint8_t> data, uint64_t tag,
                                 TransferDone done) = 0;
    // Asks the transfer tagged tag to stop; its done still follows (cancelled, or its real
    // outcome when it was already ending). Unknown tags are ignored.
    virtual void Cancel(uint64_t tag) = 0;

    // Synchronous control requests; they block for as long as the device takes to answer.
    virtual UsbResult ClearHalt(uint8_t endpoint) = 0;
    virtual UsbResult ResetDevice() = 0;
};

// A device that arrived or left, named by a key that stays the same while it is attached.
struct HotplugEvent {
    enum class Kind { kArrived, kLeft };
    Kind kind = Kind::kArrived;
    uint64_t key = 0;
    std::string where;  // "bus 1 address 7", for messages
};

using HotplugSink = std::function<void(const HotplugEvent& event)>;

enum class OpenError { kNone, kAccessDenied, kGone, kOther };

struct OpenResult {
    std::unique_ptr<UsbDeviceHandle> handle;
    OpenError error = OpenError::kNone;
    std::string detail;  // what went wrong, for messages
};

class UsbBackend {
  public:
    virtual ~UsbBackend() = default;

    // Reports every device with vendorId:productId to sink: those attached now and then every
    // arrival and departure, from the backend's own thread (hotplug where the platform has it,
    // else a scan once a second). False with *error (one line) when USB cannot be watched.
    virtual bool StartWatch(uint16_t vendorId, uint16_t productId, HotplugSink sink,
                            std::string* error) = 0;
    // Stops reporting; no sink call runs or follows once this returns.
    virtual void StopWatch() = 0;

    virtual OpenResult Open(uint64_t key) = 0;
};

}  // namespace qx::usbbridge
