// Answers that need nothing but the receiver's description: the usbfs capabilities of a
// current kernel, and no kernel driver bound to the interface.
#include "tests/tools/usb_bridge/umockdev/usbfs_answers.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>

namespace qx::test::usbmock {

namespace {

// What a kernel gives on a host controller with scatter-gather (xHCI): libusb then sends each
// bulk transfer as one URB, as the bridge's requests are one transfer each.
constexpr uint32_t kCapabilities =
    USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
    USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

template <typename T, typename Answer>
void WithArg(UMockdevIoctlClient* client, Answer answer) {
    PointedArg arg(client, sizeof(T));
    T* value = arg.Get<T>();
    Finish(client, value == nullptr ? EFAULT : answer(*value));
}

}  // namespace

PointedArg::PointedArg(UMockdevIoctlClient* client, size_t size)
    : data_(umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, nullptr)) {}

PointedArg::~PointedArg() {
    if (data_ != nullptr) {
        g_object_unref(data_);
    }
}

void Finish(UMockdevIoctlClient* client, int error) {
    umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
}

bool AnswerFromDescription(UMockdevIoctlClient* client, unsigned long request) {
    switch (request) {
        case USBDEVFS_GET_CAPABILITIES:
            WithArg<uint32_t>(client, [](uint32_t& caps) {
                caps = kCapabilities;
                return 0;
            });
            return true;
        case USBDEVFS_IOCTL:
            // No kernel driver is bound to detach; re-attaching finds none to bind.
            WithArg<usbdevfs_ioctl>(client, [](const usbdevfs_ioctl& call) {
                return call.ioctl_code == static_cast<int>(USBDEVFS_CONNECT)      ? 0
                       : call.ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT) ? ENODATA
                                                                                  : ENOTTY;
            });
            return true;
        default:
            return false;
    }
}

}  // namespace qx::test::usbmock
