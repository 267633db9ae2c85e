// Constants of the download-and-flash exchange (UsbDevice::DownloadAndFlash, declared in
// device/usb_device.h and defined in flash/download_and_flash.cpp): frame sizes, time-outs and
// the codes of its progress reports.
#pragma once
#include <cstdint>

// The largest write of the exchange, and the size of its frame buffer.
inline constexpr uint32_t DOWNLOAD_CHUNK_SIZE = 60000;
// The data message's header, sent in the first write before the image's first bytes.
inline constexpr uint32_t DOWNLOAD_HEADER_SIZE = 12;
inline constexpr uint32_t DOWNLOAD_FIRST_IMAGE_BYTES = DOWNLOAD_CHUNK_SIZE - DOWNLOAD_HEADER_SIZE;

// Command 5 and its sub-commands.
inline constexpr uint8_t DOWNLOAD_COMMAND = 5;
inline constexpr uint8_t DOWNLOAD_PREP = 0;
inline constexpr uint8_t DOWNLOAD_DATA = 1;
inline constexpr uint8_t DOWNLOAD_FLASH = 2;

// Reply sizes: the prep and flash replies carry their status in byte 6, the verify reply the
// receiver's MD5 digest in bytes 6 to 21.
inline constexpr uint32_t COMMAND_REPLY_SIZE = 8;
inline constexpr uint32_t VERIFY_REPLY_SIZE = 22;
inline constexpr uint32_t REPLY_STATUS_OFFSET = 6;
inline constexpr uint32_t VERIFY_DIGEST_OFFSET = 6;

// Time-outs of the exchange's transfers, in ms.
inline constexpr uint32_t PREP_TIMEOUT_MS = 5000;    // prep request and reply
inline constexpr uint32_t DATA_TIMEOUT_MS = 5000;    // every data write
inline constexpr uint32_t VERIFY_TIMEOUT_MS = 5000;  // verify reply
inline constexpr uint32_t FLASH_COMMAND_TIMEOUT_MS = 30000;
inline constexpr uint32_t FLASH_REPLY_TIMEOUT_MS = 300000;  // the receiver programs meanwhile

// The transfer's share of a job's progress: percents run from 0 to below this.
inline constexpr int32_t TRANSFER_PERCENT_SPAN = 70;

// Codes of the exchange's progress reports (FlashProgressCallback).
inline constexpr int32_t FLASH_PROGRESS_STARTING = 0;  // "Starting", before the prep request
inline constexpr int32_t FLASH_PROGRESS_SENDING = 1;   // "Sending %d%%", before a further write
inline constexpr int32_t FLASH_PROGRESS_FAILED = 2;    // a failure's text
inline constexpr int32_t FLASH_PROGRESS_DONE = 3;      // "Flashed OK": the job's last image
inline constexpr int32_t FLASH_PROGRESS_FLASHING = 5;  // "Flashing!": verified, programming next

// Told the digests of each verify reply on the calling thread, beside the progress reports
// (which stay as they are): the image's own and the one the receiver returned, MD5_DIGEST_SIZE
// bytes each, valid during the call. Set per thread; a null observer tells nobody.
using VerifyObserver = void (*)(void* context, const uint8_t* expected, const uint8_t* received);
void SetVerifyObserver(VerifyObserver observer, void* context);
