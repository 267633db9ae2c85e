// The Linux side of the bridge client: a connection over the AF_UNIX SOCK_SEQPACKET socket of
// the device's server, trusted only when its directory and its peer are, and what a Linux
// transfer's completion event records.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/os/device_io.h"
#include "platform/os/shared/bridge_connection.h"

namespace qx::os {

// What a transfer's completion event records: its bridge request.
struct Transfer::Event : bridge::RequestRecord {};

namespace bridge {

// Connects to the bridge socket of path's device and opens path on it. Null when path is not
// a bridge path, the directory or the peer is not trusted, or the open is not granted in 2 s.
std::unique_ptr<Connection> OpenSocketConnection(const char* path, uint32_t access,
                                                 uint32_t sharing, uint32_t flags);

}  // namespace bridge
}  // namespace qx::os
