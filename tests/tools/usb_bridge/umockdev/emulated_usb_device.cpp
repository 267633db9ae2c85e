// The receiver's device node: URBs submitted to the endpoint workers (the queue reaps them),
// discards, halts cleared, resets, and the interface claimed and released.
#include "tests/tools/usb_bridge/umockdev/emulated_usb_device.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "bridge/bridge_wire.h"
#include "tests/tools/usb_bridge/umockdev/usbfs_answers.h"

namespace qx::test::usbmock {

namespace {

namespace wire = qx::os::bridge;

constexpr int kMaxUrbLength = 65536;

int CheckUrb(const usbdevfs_urb& urb, const UsbIdentity& identity) {
    if (urb.type != USBDEVFS_URB_TYPE_BULK) {
        return EINVAL;
    }
    if (urb.endpoint != identity.inEndpoint && urb.endpoint != identity.outEndpoint) {
        return ENOENT;
    }
    return urb.buffer_length < 0 || urb.buffer_length > kMaxUrbLength ? EINVAL : 0;
}

}  // namespace

EmulatedUsbDevice::EmulatedUsbDevice(const UsbIdentity& identity, uint8_t address,
                                     const std::string& deviceName, LogLine log)
    : identity_(identity),
      address_(address),
      controlPath_("\\\\.\\" + deviceName),
      log_(std::move(log)),
      handler_(umockdev_ioctl_base_new()) {
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedUsbDevice::OnIoctl), this);
    g_signal_connect(handler_, "client-vanished", G_CALLBACK(&EmulatedUsbDevice::OnVanished), this);
    auto report = [urbs = urbs_](UrbOutcome outcome) { urbs->Ended(std::move(outcome)); };
    inWorker_ = std::make_unique<EndpointWorker>(controlPath_ + "\\PIPE00", true, report);
    outWorker_ = std::make_unique<EndpointWorker>(controlPath_ + "\\PIPE01", false, report);
}

EmulatedUsbDevice::~EmulatedUsbDevice() {
    inWorker_.reset();
    outWorker_.reset();
    g_signal_handlers_disconnect_by_data(handler_, this);
    g_object_unref(handler_);
}

void EmulatedUsbDevice::Disconnect() {
    urbs_->Gone();
    inWorker_->Disconnect();
    outWorker_->Disconnect();
}

gboolean EmulatedUsbDevice::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client,
                                    gpointer self) {
    static_cast<EmulatedUsbDevice*>(self)->Handle(client);
    return TRUE;
}

void EmulatedUsbDevice::OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    static_cast<EmulatedUsbDevice*>(self)->Vanished(client);
}

void EmulatedUsbDevice::Handle(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    switch (request) {
        case USBDEVFS_SUBMITURB:
            return Submit(client);
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY:
            return urbs_->Reap(client, request == USBDEVFS_REAPURB);
        case USBDEVFS_DISCARDURB:
            return Discard(client);
        case USBDEVFS_CLEAR_HALT:
            return ClearHalt(client);
        case USBDEVFS_RESET:
            return Reset(client);
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_DISCONNECT_CLAIM: {
            // Each of them starts with the interface number.
            PointedArg arg(client, sizeof(uint32_t));
            const uint32_t* interface = arg.Get<uint32_t>();
            if (interface == nullptr) {
                return Finish(client, EFAULT);
            }
            return request == USBDEVFS_RELEASEINTERFACE ? Release(client, *interface)
                                                        : Claim(client, *interface);
        }
        default:
            if (!AnswerFromDescription(client, request)) {
                log_("usbfs request " + std::to_string(request) + " is not one a receiver takes");
                Finish(client, ENOTTY);
            }
    }
}

EndpointWorker* EmulatedUsbDevice::WorkerFor(uint8_t endpoint) {
    return endpoint == identity_.inEndpoint    ? inWorker_.get()
           : endpoint == identity_.outEndpoint ? outWorker_.get()
                                               : nullptr;
}

void EmulatedUsbDevice::Submit(UMockdevIoctlClient* client) {
    PointedArg arg(client, sizeof(usbdevfs_urb));
    auto* urb = arg.Get<usbdevfs_urb>();
    int error = urb == nullptr ? EFAULT : CheckUrb(*urb, identity_);
    if (error == 0 && urb->buffer_length > 0) {
        // From here on urb->buffer points to the local copy of the client's buffer.
        UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
            arg.Data(), offsetof(usbdevfs_urb, buffer), urb->buffer_length, nullptr);
        error = buffer == nullptr ? EFAULT : 0;
        if (buffer != nullptr) {
            g_object_unref(buffer);
        }
    }
    if (error == 0 && urbs_->IsGone()) {
        error = ENODEV;
    }
    if (error == 0 && claimedBy_ != client) {
        error = EBUSY;
    }
    if (error != 0) {
        return Finish(client, error);
    }
    const bool in = (urb->endpoint & 0x80) != 0;
    const auto length = static_cast<uint32_t>(urb->buffer_length);
    UrbJob job{urbs_->Add(client, arg.Data(), in, urb->endpoint), {}, in ? length : 0};
    if (!in) {
        const auto* bytes = static_cast<const uint8_t*>(urb->buffer);
        job.out.assign(bytes, bytes + length);
    }
    Finish(client, 0);
    WorkerFor(urb->endpoint)->Submit(std::move(job));
}

void EmulatedUsbDevice::Discard(UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    uint64_t address = 0;
    std::memcpy(&address, arg->data, std::min<size_t>(sizeof address, arg->data_len));
    uint64_t serial = 0;
    uint8_t endpoint = 0;
    bool held =
        urbs_->Find(client, address, &serial, &endpoint) && WorkerFor(endpoint)->Discard(serial);
    // A URB that has ended already is the kernel's EINVAL too.
    Finish(client, held ? 0 : EINVAL);
}

void EmulatedUsbDevice::ClearHalt(UMockdevIoctlClient* client) {
    PointedArg arg(client, sizeof(uint32_t));
    const uint32_t* endpoint = arg.Get<uint32_t>();
    EndpointWorker* worker =
        endpoint != nullptr ? WorkerFor(static_cast<uint8_t>(*endpoint)) : nullptr;
    if (worker == nullptr) {
        return Finish(client, endpoint == nullptr ? EFAULT : EINVAL);
    }
    if (urbs_->IsGone()) {
        return Finish(client, ENODEV);
    }
    g_object_ref(client);
    worker->ClearHalt([client] {
        Finish(client, 0);
        g_object_unref(client);
    });
}

// The emulator's device reset; libusb releases the interface before and claims it after.
void EmulatedUsbDevice::Reset(UMockdevIoctlClient* client) {
    if (urbs_->IsGone()) {
        return Finish(client, ENODEV);
    }
    os::DeviceHandle control = os::OpenDevice(
        controlPath_.c_str(), os::kAccessRead | os::kAccessWrite, os::kShareNone, os::kOpenNoFlags);
    os::DeviceHandle& used = control_.IsValid() ? control_ : control;
    bool reset = used.IsValid() && os::DeviceControl(used, wire::kControlResetDevice, nullptr, 0,
                                                     nullptr, 0, nullptr);
    inWorker_->DeviceReset();
    outWorker_->DeviceReset();
    Finish(client, reset ? 0 : EIO);
}

void EmulatedUsbDevice::Claim(UMockdevIoctlClient* client, uint32_t interface) {
    if (interface != 0) {
        return Finish(client, EINVAL);
    }
    if (urbs_->IsGone()) {
        return Finish(client, ENODEV);
    }
    if (claimedBy_ != nullptr) {
        return Finish(client, claimedBy_ == client ? 0 : EBUSY);
    }
    control_ = os::OpenDevice(controlPath_.c_str(), os::kAccessRead | os::kAccessWrite,
                              os::kShareNone, os::kOpenNoFlags);
    if (!control_.IsValid()) {
        return Finish(client, EBUSY);
    }
    claimedBy_ = client;
    inWorker_->OpenPipe();
    outWorker_->OpenPipe();
    Finish(client, 0);
}

void EmulatedUsbDevice::Release(UMockdevIoctlClient* client, uint32_t interface) {
    if (interface != 0 || claimedBy_ != client) {
        return Finish(client, EINVAL);
    }
    ReleaseClaim();
    Finish(client, 0);
}

// Closing the emulator's control device tells the receiver that its host went away.
void EmulatedUsbDevice::ReleaseClaim() {
    inWorker_->ClosePipe();
    outWorker_->ClosePipe();
    control_.Close();
    claimedBy_ = nullptr;
}

// The client closed the node: the kernel kills its URBs and releases what it claimed.
void EmulatedUsbDevice::Vanished(UMockdevIoctlClient* client) {
    for (auto [serial, endpoint] : urbs_->DropClient(client)) {
        WorkerFor(endpoint)->Discard(serial);
    }
    if (claimedBy_ == client) {
        ReleaseClaim();
    }
}

}  // namespace qx::test::usbmock
