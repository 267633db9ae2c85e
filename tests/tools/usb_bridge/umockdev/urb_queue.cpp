// URBs kept from submit to reap, and the reaps held until an URB has ended.
#include "tests/tools/usb_bridge/umockdev/urb_queue.h"

#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tests/tools/usb_bridge/umockdev/usbfs_answers.h"

namespace qx::test::usbmock {

namespace {

// A REAPURBNDELAY with nothing to reap is held this long, or until an URB ends: libusb polls
// the node, which under umockdev is always ready, and would otherwise spin.
constexpr guint kReapHoldMs = 5;

using Weak = std::weak_ptr<UrbQueue>;

void DropWeak(gpointer data) {
    delete static_cast<Weak*>(data);
}

template <typename T>
T* Ref(T* object) {
    return static_cast<T*>(g_object_ref(object));
}

}  // namespace

UrbQueue::~UrbQueue() {
    EndHeldReap();
    for (auto& [serial, urb] : urbs_) {
        Unref(urb);
    }
    if (context_ != nullptr) {
        g_main_context_unref(context_);
    }
}

void UrbQueue::Unref(Urb& urb) {
    g_object_unref(urb.data);
    g_object_unref(urb.client);
}

void UrbQueue::NoteContext() {
    std::lock_guard lock(mutex_);
    if (context_ == nullptr) {
        context_ = g_main_context_ref_thread_default();
    }
}

uint64_t UrbQueue::Add(UMockdevIoctlClient* client, UMockdevIoctlData* urb, bool in,
                       uint8_t endpoint) {
    NoteContext();
    const uint64_t serial = nextSerial_++;
    urbs_[serial] = {Ref(urb), Ref(client), urb->client_addr, in, endpoint};
    return serial;
}

bool UrbQueue::Find(UMockdevIoctlClient* client, uint64_t address, uint64_t* serial,
                    uint8_t* endpoint) const {
    auto urb = std::find_if(urbs_.begin(), urbs_.end(), [&](const auto& entry) {
        return entry.second.address == address && entry.second.client == client;
    });
    if (urb == urbs_.end()) {
        return false;
    }
    *serial = urb->first;
    *endpoint = urb->second.endpoint;
    return true;
}

void UrbQueue::Reap(UMockdevIoctlClient* client, bool wait) {
    NoteContext();
    EndHeldReap();
    heldReap_ = Ref(client);
    if (ServeHeldReap()) {
        return;
    }
    if (wait) {
        // A blocking reap waits for the next URB to end, unless none ever will.
        if (IsGone()) {
            EndHeldReap();
        }
        return;
    }
    holdTimer_ = g_timeout_source_new(kReapHoldMs);
    g_source_set_callback(
        holdTimer_,
        [](gpointer data) {
            if (std::shared_ptr<UrbQueue> self = static_cast<Weak*>(data)->lock()) {
                self->EndHeldReap();
            }
            return G_SOURCE_REMOVE;
        },
        new Weak(weak_from_this()), DropWeak);
    g_source_attach(holdTimer_, g_main_context_get_thread_default());
}

// Hands the held reap the first ended URB of its client; false when there is none.
bool UrbQueue::ServeHeldReap() {
    if (heldReap_ == nullptr) {
        return false;
    }
    UrbOutcome outcome;
    {
        std::lock_guard lock(mutex_);
        // Outcomes of URBs dropped with their client have nobody to go to.
        std::erase_if(done_, [this](const UrbOutcome& o) { return urbs_.count(o.serial) == 0; });
        auto next = std::find_if(done_.begin(), done_.end(), [this](const UrbOutcome& o) {
            return urbs_.at(o.serial).client == heldReap_;
        });
        if (next == done_.end()) {
            return false;
        }
        outcome = std::move(*next);
        done_.erase(next);
    }
    Urb urb = urbs_.at(outcome.serial);
    urbs_.erase(outcome.serial);
    // Changed in the local copies, which go back to the client as the reap completes.
    auto* record = reinterpret_cast<usbdevfs_urb*>(urb.data->data);
    record->status = outcome.status;
    record->actual_length = static_cast<int>(outcome.actual);
    if (urb.in && outcome.actual > 0) {
        std::memcpy(record->buffer, outcome.in.data(), outcome.actual);
    }
    PointedArg slot(heldReap_, sizeof(void*));
    if (slot.Data() == nullptr) {
        Finish(heldReap_, EFAULT);
    } else {
        umockdev_ioctl_data_set_ptr(slot.Data(), 0, urb.data);
        Finish(heldReap_, 0);
    }
    Unref(urb);
    ForgetHeldReap();
    return true;
}

// Answers a held reap that found nothing: EAGAIN, or ENODEV once the device has gone.
void UrbQueue::EndHeldReap() {
    if (heldReap_ != nullptr) {
        Finish(heldReap_, IsGone() ? ENODEV : EAGAIN);
    }
    ForgetHeldReap();
}

// The held reap has been answered, or its client has gone.
void UrbQueue::ForgetHeldReap() {
    if (holdTimer_ != nullptr) {
        g_source_destroy(holdTimer_);
        g_source_unref(holdTimer_);
        holdTimer_ = nullptr;
    }
    if (heldReap_ != nullptr) {
        g_object_unref(heldReap_);
        heldReap_ = nullptr;
    }
}

std::vector<std::pair<uint64_t, uint8_t>> UrbQueue::DropClient(UMockdevIoctlClient* client) {
    std::vector<std::pair<uint64_t, uint8_t>> dropped;
    for (auto urb = urbs_.begin(); urb != urbs_.end();) {
        if (urb->second.client == client) {
            dropped.emplace_back(urb->first, urb->second.endpoint);
            Unref(urb->second);
            urb = urbs_.erase(urb);
        } else {
            ++urb;
        }
    }
    if (heldReap_ == client) {
        ForgetHeldReap();
    }
    return dropped;
}

void UrbQueue::Ended(UrbOutcome outcome) {
    {
        std::lock_guard lock(mutex_);
        done_.push_back(std::move(outcome));
    }
    Wake();
}

void UrbQueue::Gone() {
    {
        std::lock_guard lock(mutex_);
        gone_ = true;
    }
    Wake();
}

bool UrbQueue::IsGone() const {
    std::lock_guard lock(mutex_);
    return gone_;
}

// Runs Deliver on the handler's thread: at once when called there.
void UrbQueue::Wake() {
    GMainContext* context = nullptr;
    {
        std::lock_guard lock(mutex_);
        context = context_;
    }
    // No context yet: no ioctl has come, so no reap waits either.
    if (context == nullptr) {
        return;
    }
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) {
            if (std::shared_ptr<UrbQueue> self = static_cast<Weak*>(data)->lock()) {
                self->Deliver();
            }
            return G_SOURCE_REMOVE;
        },
        new Weak(weak_from_this()), DropWeak);
}

void UrbQueue::Deliver() {
    if (!ServeHeldReap() && IsGone()) {
        EndHeldReap();
    }
}

}  // namespace qx::test::usbmock
