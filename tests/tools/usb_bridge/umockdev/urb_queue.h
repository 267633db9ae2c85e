// The URBs of one device node from submit to reap: each recorded at its submit, its outcome
// handed in by an endpoint worker from any thread, and given back to the client that submitted
// it by a reap, which waits while there is none (REAPURBNDELAY only a few milliseconds).
#pragma once
#include <umockdev.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tests/tools/usb_bridge/umockdev/urb_work.h"

namespace qx::test::usbmock {

class UrbQueue : public std::enable_shared_from_this<UrbQueue> {
  public:
    UrbQueue() = default;
    ~UrbQueue();
    UrbQueue(const UrbQueue&) = delete;
    UrbQueue& operator=(const UrbQueue&) = delete;

    // On the handler's thread (umockdev's worker with its own main context):
    // Records the resolved URB data of client's submit; its serial.
    uint64_t Add(UMockdevIoctlClient* client, UMockdevIoctlData* urb, bool in, uint8_t endpoint);
    // The serial and endpoint of client's URB at address in its memory, while not reaped.
    bool Find(UMockdevIoctlClient* client, uint64_t address, uint64_t* serial,
              uint8_t* endpoint) const;
    void Reap(UMockdevIoctlClient* client, bool wait);
    // The client closed the node: its URBs are dropped, their serials and endpoints returned.
    std::vector<std::pair<uint64_t, uint8_t>> DropClient(UMockdevIoctlClient* client);

    // From any thread:
    void Ended(UrbOutcome outcome);
    // The device left the bus: a reap that finds nothing gets ENODEV from now on.
    void Gone();
    bool IsGone() const;

  private:
    struct Urb {
        UMockdevIoctlData* data = nullptr;  // the usbdevfs_urb, its buffer resolved
        UMockdevIoctlClient* client = nullptr;
        uint64_t address = 0;  // in the client's memory: what DISCARDURB names
        bool in = false;
        uint8_t endpoint = 0;
    };

    void NoteContext();
    void Wake();
    void Deliver();
    bool ServeHeldReap();
    void EndHeldReap();
    void ForgetHeldReap();
    static void Unref(Urb& urb);

    // The handler's thread only.
    std::map<uint64_t, Urb> urbs_;  // by serial: submitted and not yet reaped
    uint64_t nextSerial_ = 1;
    UMockdevIoctlClient* heldReap_ = nullptr;
    GSource* holdTimer_ = nullptr;

    mutable std::mutex mutex_;
    GMainContext* context_ = nullptr;  // the handler's, known from its first ioctl
    std::deque<UrbOutcome> done_;
    bool gone_ = false;
};

}  // namespace qx::test::usbmock
