// The Windows side of the bridge client: a connection over the user's message-mode named pipe
// of the device (\\.\pipe\qxusb-SID-NAME), trusted only when the server process runs as this
// user.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/os/shared/bridge_connection.h"

namespace qx::os::bridge {

// Connects to the pipe of path's device in the bridge directory in use and opens path on it.
// Null when path is not a bridge path, no such pipe exists, its server runs as another user,
// or the open is not granted in 2 s.
std::unique_ptr<Connection> OpenPipeConnection(const char* path, uint32_t access, uint32_t sharing,
                                               uint32_t flags);

}  // namespace qx::os::bridge
