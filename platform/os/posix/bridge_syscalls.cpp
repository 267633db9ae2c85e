// The system calls of the bridge client, and the switch that lets tests replace them.
#include "platform/os/posix/bridge_syscalls.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace qx::os::bridge {

namespace {

const SystemCalls kDefaultCalls = {
    ::socket,  ::connect, ::setsockopt, ::getsockopt, ::sendmsg,
    ::recvmsg, ::poll,    ::shutdown,   ::close,      std::malloc,
};

std::atomic<const SystemCalls*> gActive{&kDefaultCalls};

}  // namespace

const SystemCalls& DefaultSystemCalls() {
    return kDefaultCalls;
}

const SystemCalls& Sys() {
    return *gActive.load(std::memory_order_acquire);
}

void SetSystemCalls(const SystemCalls* calls) {
    gActive.store(calls != nullptr ? calls : &kDefaultCalls, std::memory_order_release);
}

}  // namespace qx::os::bridge
