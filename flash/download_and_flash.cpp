// UsbDevice::DownloadAndFlash: prep, data, verify and flash for one image, with progress
// reports. An operation of the device, defined here so that device/ does not depend on flash/.
#include "flash/download_and_flash.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "device/usb_device.h"
#include "md5/md5.h"

namespace {

// The calling thread's verify observer (SetVerifyObserver).
thread_local VerifyObserver tVerifyObserver = nullptr;
thread_local void* tVerifyContext = nullptr;

void PutWord(uint8_t* p, uint32_t word) {
    p[0] = static_cast<uint8_t>(word);
    p[1] = static_cast<uint8_t>(word >> 8);
    p[2] = static_cast<uint8_t>(word >> 16);
    p[3] = static_cast<uint8_t>(word >> 24);
}

// The 8 bytes every request begins with: length, command, sub-command, 16-bit argument.
void PutRequestHeader(uint8_t* p, uint32_t length, uint8_t subCommand, uint16_t argument) {
    PutWord(p, length);
    p[4] = DOWNLOAD_COMMAND;
    p[5] = subCommand;
    p[6] = static_cast<uint8_t>(argument);
    p[7] = static_cast<uint8_t>(argument >> 8);
}

// One call's exchange: the device, the image and the progress of the job around it.
class Exchange {
  public:
    Exchange(UsbDevice& device, const uint8_t* image, uint32_t length, int32_t bytesBefore,
             int32_t jobTotal, FlashProgressCallback progress)
        : device_(device),
          image_(image),
          length_(length),
          bytesBefore_(bytesBefore),
          jobTotal_(jobTotal),
          progress_(progress) {}

    void Report(int32_t code, int32_t percent, const char* text) const {
        if (progress_ != nullptr) {
            progress_(code, percent, text);
        }
    }
    void ReportFailure(const char* text) const { Report(FLASH_PROGRESS_FAILED, percent_, text); }

    bool Prep();
    bool SendData(uint8_t* frame);
    bool Verify();
    bool Flash(uint16_t argument);
    bool EndsJob() const { return int64_t{bytesBefore_} + length_ == jobTotal_; }
    int32_t Percent() const { return percent_; }

  private:
    // The failure texts of a request step: write short, no full reply, reply status not 0.
    struct CommandTexts {
        const char* writeFailed;
        const char* noReply;
        const char* badStatus;
    };
    bool Command(const uint8_t* request, uint32_t size, uint32_t writeTimeoutMs,
                 uint32_t replyTimeoutMs, const CommandTexts& texts);
    bool WriteAll(const void* bytes, uint32_t count, uint32_t timeoutMs) {
        return device_.Write(bytes, count, timeoutMs) == static_cast<int32_t>(count);
    }
    bool ReadAll(void* bytes, uint32_t count, uint32_t timeoutMs) {
        return device_.Read(bytes, count, timeoutMs) == static_cast<int32_t>(count);
    }
    void ReportSending(uint32_t sent);

    UsbDevice& device_;
    const uint8_t* image_;
    uint32_t length_;
    int32_t bytesBefore_;
    int32_t jobTotal_;
    FlashProgressCallback progress_;
    // The percent of the last sending report, carried by the later reports.
    int32_t percent_ = 0;
};

bool Exchange::Prep() {
    uint8_t request[12];
    PutRequestHeader(request, sizeof request, DOWNLOAD_PREP, 0);
    PutWord(request + 8, length_);
    return Command(request, sizeof request, PREP_TIMEOUT_MS, PREP_TIMEOUT_MS,
                   {"Couldn't write to device", "No response from Prep", "Prep failed"});
}

// One request in one write and its 8-byte reply, whose status byte must be 0.
bool Exchange::Command(const uint8_t* request, uint32_t size, uint32_t writeTimeoutMs,
                       uint32_t replyTimeoutMs, const CommandTexts& texts) {
    if (!WriteAll(request, size, writeTimeoutMs)) {
        ReportFailure(texts.writeFailed);
        return false;
    }
    uint8_t reply[COMMAND_REPLY_SIZE];
    if (!ReadAll(reply, sizeof reply, replyTimeoutMs)) {
        ReportFailure(texts.noReply);
        return false;
    }
    if (reply[REPLY_STATUS_OFFSET] != 0) {
        ReportFailure(texts.badStatus);
        return false;
    }
    return true;
}

// The percent is formed in 64 bits, so no job size overflows it; it runs below 70 in a job.
void Exchange::ReportSending(uint32_t sent) {
    int64_t done = int64_t{bytesBefore_} + sent;
    int64_t percent = jobTotal_ > 0 ? done * TRANSFER_PERCENT_SPAN / jobTotal_ : 0;
    percent_ = static_cast<int32_t>(std::clamp<int64_t>(percent, 0, 100));
    char text[32];
    std::snprintf(text, sizeof text, "Sending %d%%", percent_);
    Report(FLASH_PROGRESS_SENDING, percent_, text);
}

// The data message: its header with the first image bytes from the frame buffer, then the
// rest in writes of at most DOWNLOAD_CHUNK_SIZE straight from the image.
bool Exchange::SendData(uint8_t* frame) {
    uint32_t first = std::min(length_, DOWNLOAD_FIRST_IMAGE_BYTES);
    PutRequestHeader(frame, length_ + DOWNLOAD_HEADER_SIZE, DOWNLOAD_DATA, 0);
    PutWord(frame + 8, length_);
    std::memcpy(frame + DOWNLOAD_HEADER_SIZE, image_, first);
    bool ok = WriteAll(frame, DOWNLOAD_HEADER_SIZE + first, DATA_TIMEOUT_MS);
    for (uint32_t sent = first; ok && sent < length_;) {
        uint32_t n = std::min(length_ - sent, DOWNLOAD_CHUNK_SIZE);
        ReportSending(sent);
        ok = WriteAll(image_ + sent, n, DATA_TIMEOUT_MS);
        sent += n;
    }
    if (!ok) {
        ReportFailure("Error transferring data");
    }
    return ok;
}

bool Exchange::Verify() {
    uint8_t reply[VERIFY_REPLY_SIZE];
    if (!ReadAll(reply, sizeof reply, VERIFY_TIMEOUT_MS)) {
        ReportFailure("No response from MD5 check command");
        return false;
    }
    const uint8_t* digest = Md5Digest(image_, length_);
    if (tVerifyObserver != nullptr) {
        tVerifyObserver(tVerifyContext, digest, reply + VERIFY_DIGEST_OFFSET);
    }
    if (std::memcmp(digest, reply + VERIFY_DIGEST_OFFSET, MD5_DIGEST_SIZE) != 0) {
        ReportFailure("MD5 signature mismatch");
        return false;
    }
    return true;
}

bool Exchange::Flash(uint16_t argument) {
    uint8_t command[8];
    PutRequestHeader(command, sizeof command, DOWNLOAD_FLASH, argument);
    return Command(command, sizeof command, FLASH_COMMAND_TIMEOUT_MS, FLASH_REPLY_TIMEOUT_MS,
                   {"Couldn't send flash command", "No response from flash command",
                    "Error programming data"});
}

bool PipesOpen(const UsbDevice& device) {
    return device.GetHandle() != qx::os::kInvalidHandleValue &&
           device.writePipe.GetHandle() != qx::os::kInvalidHandleValue &&
           device.readPipe.GetHandle() != qx::os::kInvalidHandleValue;
}

}  // namespace

void SetVerifyObserver(VerifyObserver observer, void* context) {
    tVerifyObserver = observer;
    tVerifyContext = context;
}

int UsbDevice::DownloadAndFlash(const uint8_t* image, int32_t length, uint32_t imageType,
                                int32_t bytesBefore, int32_t jobTotal,
                                FlashProgressCallback progress) {
    if (!PipesOpen(*this) || image == nullptr || length <= 0) {
        return 0;
    }
    Exchange exchange(*this, image, static_cast<uint32_t>(length), bytesBefore, jobTotal, progress);
    // Allocated before anything is sent, so a shortage leaves the receiver untouched.
    std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[DOWNLOAD_CHUNK_SIZE]);
    if (!frame) {
        exchange.ReportFailure("Not enough memory to send the image");
        return 0;
    }
    exchange.Report(FLASH_PROGRESS_STARTING, 0, "Starting");
    if (!exchange.Prep() || !exchange.SendData(frame.get())) {
        return 0;
    }
    bool verified = exchange.Verify();
    if (verified) {
        exchange.Report(FLASH_PROGRESS_FLASHING, exchange.Percent(), "Flashing!");
    }
    // After a failed verify the command still goes out, with argument 0, and its reply awaited.
    uint16_t argument = verified ? static_cast<uint16_t>(imageType & 0xFFFF) : 0;
    bool flashed = exchange.Flash(argument);
    if (verified && flashed && exchange.EndsJob()) {
        exchange.Report(FLASH_PROGRESS_DONE, exchange.Percent(), "Flashed OK");
    }
    return verified && flashed ? 1 : 0;
}
