// What the Windows backend keeps for an open device handle and for a transfer's record: the
// maker's driver's handle with its overlapped transfers, or a bridge connection.
#pragma once
#include "platform/os/win32/device_calls.h"
// (device_calls.h brings windows.h first.)
#include <memory>
#include <vector>

#include "platform/os/device_io.h"
#include "platform/os/shared/bridge_connection.h"

namespace qx::os {

// One transfer's completion event and what it completed with. A driver transfer uses the
// event and the OVERLAPPED record; a bridge transfer its request record.
struct Transfer::Event {
    HANDLE event = nullptr;  // unnamed, auto-reset, made not signalled
    OVERLAPPED overlapped{};
    DeviceHandle::Impl* driver = nullptr;  // the driver handle while the transfer is pending
    // The driver never completed the transfer, not even after a cancel: it may still write
    // into the record, which must then never be freed.
    bool lost = false;
    bool started = false;
    bool complete = false;
    uint32_t status = 0;
    uint32_t count = 0;
    bridge::RequestRecord bridge;
};

// An open handle: the driver's file handle, or else a bridge connection.
struct DeviceHandle::Impl {
    HANDLE file = INVALID_HANDLE_VALUE;
    uint32_t flags = 0;
    // The driver transfers started on file and not yet seen complete.
    std::vector<Transfer::Event*> pending;
    std::unique_ptr<bridge::Connection> bridge;
};

}  // namespace qx::os
