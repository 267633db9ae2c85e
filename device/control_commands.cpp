// The receiver's control commands on UsbDevice: the version query and the restart.
#include "bytes/little_endian.h"
#include "device/usb_device.h"
#include "package/record_reader.h"

namespace {

constexpr uint8_t kVersionQueryRequest[8] = {0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 0x03, 0x00};
constexpr uint8_t kRestartRequest[6] = {0x06, 0x00, 0x00, 0x00, 0x08, 0x00};

// The receiver's half at offset 8, the remote control's at 40: three words, low 16 bits used.
FirmwareVersion VersionAt(const uint8_t* reply, size_t offset) {
    FirmwareVersion version;
    version.major = static_cast<uint16_t>(qx::ReadLe32(reply + offset));
    version.minor = static_cast<uint16_t>(qx::ReadLe32(reply + offset + 4));
    version.build = static_cast<uint16_t>(qx::ReadLe32(reply + offset + 8));
    return version;
}

}  // namespace

int32_t UsbDevice::QueryVersions(DeviceVersions* record) {
    if (SendRequest(kVersionQueryRequest, sizeof kVersionQueryRequest,
                    CONTROL_COMMAND_TIMEOUT_MS) == 0) {
        return 0;
    }
    // Zero-filled first, so that whatever the receiver did not send reads as 0.
    uint8_t reply[VERSION_REPLY_SIZE] = {};
    int32_t result = TakeReply(reply, sizeof reply, CONTROL_COMMAND_TIMEOUT_MS);
    if (record != nullptr) {
        record->receiver = VersionAt(reply, 8);
        record->remoteControl = VersionAt(reply, 40);
    }
    return result;
}

int32_t UsbDevice::Restart() {
    return SendRequest(kRestartRequest, sizeof kRestartRequest, CONTROL_COMMAND_TIMEOUT_MS);
}
