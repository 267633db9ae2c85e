// A libusb device handle: interface claims, asynchronous bulk transfers that own their buffers
// until libusb calls them back, halts cleared and resets.
#include "tools/quenstral-usb-bridge/libusb_handle.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace qx::usbbridge {

namespace {

// How long closing a handle waits for its cancelled transfers before it gives them up.
constexpr auto kCloseWait = std::chrono::seconds(10);

// The transfers in flight, shared with each transfer's context so that a late callback still
// finds it.
struct TransferState {
    // Guards active, and is also held while a transfer is submitted or cancelled, so the map and
    // libusb agree on what is in flight.
    std::mutex mutex;
    // Signalled on each completion, for the destructor waiting until active is empty.
    std::condition_variable ended;
    // Keyed by the caller's tag. An entry goes in just before the submit and comes out after done
    // has returned, so an empty map also means that no done is still running.
    std::map<uint64_t, libusb_transfer*> active;
};

// What one transfer needs until its callback. It is allocated on the heap by SubmitBulk and freed
// by OnTransferDone, or by SubmitBulk itself when the submit fails.
struct TransferContext {
    std::shared_ptr<TransferState> state;
    uint64_t tag = 0;
    bool in = false;
    // Holds the bytes to send, or the room for those to receive. libusb keeps a raw pointer into
    // it, so it must not be resized or moved while the transfer is in flight.
    std::vector<uint8_t> buffer;
    TransferDone done;
};

// Runs on the thread that handles libusb's events. It reports the outcome first, then takes the
// transfer out of the shared map, and frees context and transfer last.
void LIBUSB_CALL OnTransferDone(libusb_transfer* transfer) {
    auto* context = static_cast<TransferContext*>(transfer->user_data);
    // Called without the mutex, so done may itself call Cancel or SubmitBulk on the handle without
    // deadlock. The data pointer is into the context's buffer, which is why it is valid during the
    // call only.
    context->done(FromTransferStatus(transfer->status),
                  static_cast<uint32_t>(transfer->actual_length),
                  context->in ? context->buffer.data() : nullptr);
    std::shared_ptr<TransferState> state = context->state;
    {
        // SubmitBulk holds this mutex across its submit, so even a transfer that ends at once is
        // erased after it was entered, not before.
        std::lock_guard lock(state->mutex);
        state->active.erase(context->tag);
        state->ended.notify_all();
    }
    // Only now may libusb's transfer and the buffer it wrote into go.
    delete context;
    libusb_free_transfer(transfer);
}

// Rebuilds the 18 descriptor bytes as they are on the wire. libusb hands over the 16-bit fields in
// host order, so each is split again, low byte first: an idVendor of 0x1234 becomes 0x34 at offset
// 8 and 0x12 at offset 9, which VendorId() reads back as 0x1234.
void PackDeviceDescriptor(const libusb_device_descriptor& d, UsbDescriptors* out) {
    uint8_t* p = out->device.data();
    auto put16 = [](uint8_t* at, uint16_t value) {
        at[0] = static_cast<uint8_t>(value);
        at[1] = static_cast<uint8_t>(value >> 8);
    };
    p[0] = d.bLength;
    p[1] = d.bDescriptorType;
    put16(p + 2, d.bcdUSB);
    p[4] = d.bDeviceClass;
    p[5] = d.bDeviceSubClass;
    p[6] = d.bDeviceProtocol;
    p[7] = d.bMaxPacketSize0;
    // Offsets 8 and 10 are the ones VendorId() and ProductId() read, so they have to stay in step
    // with UsbDescriptors.
    put16(p + 8, d.idVendor);
    put16(p + 10, d.idProduct);
    put16(p + 12, d.bcdDevice);
    p[14] = d.iManufacturer;
    p[15] = d.iProduct;
    p[16] = d.iSerialNumber;
    p[17] = d.bNumConfigurations;
}

// Copies what the bridge needs out of libusb's configuration, so that the caller can free the
// configuration afterwards.
void CopyInterfaces(const libusb_config_descriptor& config, UsbDescriptors* out) {
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface& interface = config.interface[i];
        // Without an alternate setting there is no element 0 to read below, so such an interface
        // is left out.
        if (interface.num_altsetting < 1) {
            continue;
        }
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        UsbInterfaceInfo info;
        info.number = setting.bInterfaceNumber;
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            // Appending keeps the descriptor order, on which ResolvePipes bases its numbering of
            // the pipes.
            info.endpoints.push_back(
                {endpoint.bEndpointAddress, endpoint.bmAttributes, endpoint.wMaxPacketSize});
        }
        out->interfaces.push_back(std::move(info));
    }
}

// The active configuration; an unconfigured device is set to its first one.
int ReadConfiguration(libusb_device* device, libusb_device_handle* handle, UsbDescriptors* out) {
    // Stays null until a descriptor has been read, which the cleanup below relies on.
    libusb_config_descriptor* config = nullptr;
    int result = libusb_get_active_config_descriptor(device, &config);
    // The 0 is an index, not a configuration value. If this read fails too, result keeps
    // LIBUSB_ERROR_NOT_FOUND and the open fails.
    if (result == LIBUSB_ERROR_NOT_FOUND && libusb_get_config_descriptor(device, 0, &config) == 0) {
        // Selecting needs the descriptor's own bConfigurationValue, which need not equal its
        // index.
        result = libusb_set_configuration(handle, config->bConfigurationValue);
    }
    if (result == 0) {
        CopyInterfaces(*config, out);
    }
    // Tests the pointer and not result, because a failed libusb_set_configuration leaves a
    // descriptor that still has to be freed.
    if (config != nullptr) {
        libusb_free_config_descriptor(config);
    }
    return result;
}

// Owns the opened libusb handle and closes it on destruction. The transfer state is shared and not
// a plain member, since a callback may come after this object is gone.
class LibusbHandle : public UsbDeviceHandle {
  public:
    LibusbHandle(libusb_device_handle* handle, UsbDescriptors descriptors)
        : handle_(handle),
          descriptors_(std::move(descriptors)),
          state_(std::make_shared<TransferState>()) {}
    ~LibusbHandle() override;

    const UsbDescriptors& Descriptors() const override { return descriptors_; }
    UsbResult ClaimInterface(uint8_t number, std::string* error) override;
    void ReleaseInterface(uint8_t number) override { libusb_release_interface(handle_, number); }
    UsbResult SubmitBulk(uint8_t endpoint, std::vector<uint8_t> data, uint64_t tag,
                         TransferDone done) override;
    void Cancel(uint64_t tag) override;
    UsbResult ClearHalt(uint8_t endpoint) override {
        return FromLibusbError(libusb_clear_halt(handle_, endpoint));
    }
    UsbResult ResetDevice() override;

  private:
    libusb_device_handle* handle_;
    UsbDescriptors descriptors_;
    std::shared_ptr<TransferState> state_;
};

// Cancelling is only a request: each transfer still ends through OnTransferDone, which needs the
// mutex to erase its entry. The wait below releases the mutex, so those callbacks can get on and
// empty the map.
LibusbHandle::~LibusbHandle() {
    std::unique_lock lock(state_->mutex);
    for (auto& [tag, transfer] : state_->active) {
        libusb_cancel_transfer(transfer);
    }
    // A transfer libusb never gives back keeps the handle open: closing it under a live
    // transfer would free what libusb still writes into.
    if (state_->ended.wait_for(lock, kCloseWait, [this] { return state_->active.empty(); })) {
        lock.unlock();
        libusb_close(handle_);
    }
}

// Writes *error on failure only. Codes without a UsbResult of their own, such as
// LIBUSB_ERROR_ACCESS, come back as kError, with libusb's text telling them apart.
UsbResult LibusbHandle::ClaimInterface(uint8_t number, std::string* error) {
    int result = libusb_claim_interface(handle_, number);
    if (result == LIBUSB_ERROR_BUSY) {
        *error = "another program or driver holds it";
    } else if (result != 0) {
        *error = libusb_strerror(result);
    }
    return result == LIBUSB_ERROR_BUSY ? UsbResult::kBusy : FromLibusbError(result);
}

// Hands buffer and callback to a heap context and submits. Once submitted, context and transfer
// belong to OnTransferDone and may already be freed when this returns. A tag must not be in use by
// another transfer in flight, as it would replace that one's entry in the map.
UsbResult LibusbHandle::SubmitBulk(uint8_t endpoint, std::vector<uint8_t> data, uint64_t tag,
                                   TransferDone done) {
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr) {
        return UsbResult::kError;
    }
    // The direction is bit 7 of the address: 0x81 is IN, 0x02 is OUT.
    bool in = (endpoint & kEndpointIn) != 0;
    auto* context = new TransferContext{state_, tag, in, std::move(data), std::move(done)};
    // Takes the pointer from the context's buffer, since data has been moved from by now. The
    // final 0 means no timeout, so an idle IN transfer stays pending until data comes, it is
    // cancelled or the device fails.
    libusb_fill_bulk_transfer(transfer, handle_, endpoint, context->buffer.data(),
                              static_cast<int>(context->buffer.size()), OnTransferDone, context, 0);
    int result = 0;
    {
        // Held across the submit, so a Cancel never sees a transfer libusb does not know yet.
        std::lock_guard lock(state_->mutex);
        // Entered before the submit, so that the callback finds an entry to erase.
        state_->active[tag] = transfer;
        result = libusb_submit_transfer(transfer);
        if (result != 0) {
            state_->active.erase(tag);
        }
    }
    // libusb makes no callback for a transfer it did not accept, so both objects are freed here
    // and done is never called. The caller has to report the failure from the returned result.
    if (result != 0) {
        delete context;
        libusb_free_transfer(transfer);
        return FromLibusbError(result);
    }
    return UsbResult::kCompleted;
}

// The mutex keeps the found transfer alive during the call: OnTransferDone must erase the entry
// under the same mutex before it frees the transfer.
void LibusbHandle::Cancel(uint64_t tag) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->active.find(tag);
    if (it != state_->active.end()) {
        libusb_cancel_transfer(it->second);
    }
}

// LIBUSB_ERROR_NOT_FOUND is handled here because FromLibusbError would turn it into a plain
// kError.
UsbResult LibusbHandle::ResetDevice() {
    int result = libusb_reset_device(handle_);
    // The device came back as a new one: this handle is done, hotplug reports the new device.
    return result == LIBUSB_ERROR_NOT_FOUND ? UsbResult::kNoDevice : FromLibusbError(result);
}

}  // namespace

// Maps the return codes of libusb calls. Codes not listed, such as LIBUSB_ERROR_NO_MEM, become
// kError.
UsbResult FromLibusbError(int error) {
    switch (error) {
        case LIBUSB_SUCCESS:
            return UsbResult::kCompleted;
        case LIBUSB_ERROR_NO_DEVICE:
            return UsbResult::kNoDevice;
        // libusb reports a halted endpoint as a pipe error from calls, and as a stall in a
        // transfer's status.
        case LIBUSB_ERROR_PIPE:
            return UsbResult::kStall;
        case LIBUSB_ERROR_OVERFLOW:
            return UsbResult::kOverflow;
        case LIBUSB_ERROR_TIMEOUT:
            return UsbResult::kTimedOut;
        case LIBUSB_ERROR_BUSY:
            return UsbResult::kBusy;
        default:
            return UsbResult::kError;
    }
}

// Maps how a submitted transfer ended, an enum with values separate from the error codes above. A
// kStall from here makes TransferTable clear the endpoint's halt before its next transfer.
UsbResult FromTransferStatus(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED:
            return UsbResult::kCompleted;
        case LIBUSB_TRANSFER_CANCELLED:
            return UsbResult::kCancelled;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return UsbResult::kNoDevice;
        case LIBUSB_TRANSFER_STALL:
            return UsbResult::kStall;
        case LIBUSB_TRANSFER_OVERFLOW:
            return UsbResult::kOverflow;
        case LIBUSB_TRANSFER_TIMED_OUT:
            return UsbResult::kTimedOut;
        default:
            return UsbResult::kError;
    }
}

// Reads all descriptors before the LibusbHandle is built, so Descriptors() can later answer
// without touching the device.
std::unique_ptr<UsbDeviceHandle> MakeLibusbHandle(libusb_device* device,
                                                  libusb_device_handle* handle,
                                                  std::string* error) {
    UsbDescriptors descriptors;
    libusb_device_descriptor device_descriptor{};
    int result = libusb_get_device_descriptor(device, &device_descriptor);
    // The configuration is read only after the device descriptor succeeded, so result holds the
    // first failure.
    if (result == 0) {
        PackDeviceDescriptor(device_descriptor, &descriptors);
        result = ReadConfiguration(device, handle, &descriptors);
    }
    if (result != 0) {
        *error = std::string("cannot read its descriptors: ") + libusb_strerror(result);
        // No LibusbHandle exists yet whose destructor would close it.
        libusb_close(handle);
        return nullptr;
    }
    return std::make_unique<LibusbHandle>(handle, std::move(descriptors));
}

}  // namespace qx::usbbridge
