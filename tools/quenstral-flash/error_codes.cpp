// The engine's failure texts by their machine-readable names.
#include "tools/quenstral-flash/error_codes.h"

namespace qx::flashtool::errors {

namespace {

struct EngineText {
    const char* prefix;  // the text, or its start where the rest varies
    const char* code;
};

// The texts of the exchange and the job (flash/download_and_flash.cpp, flash/flash_job.cpp).
constexpr EngineText kEngineTexts[] = {
    {"Couldn't open Tidecrest USB device.", "open-failed"},
    {"NULL download item", "no-item"},
    {"Couldn't write to device", "prep-write-failed"},
    {"No response from Prep", "prep-no-reply"},
    {"Prep failed", "prep-refused"},
    {"Error transferring data", "data-failed"},
    {"No response from MD5 check command", "verify-no-reply"},
    {"MD5 signature mismatch", "digest-mismatch"},
    {"Couldn't send flash command", "flash-command-failed"},
    {"No response from flash command", "flash-no-reply"},
    {"Error programming data", "programming-failed"},
    {"The firmware image is empty", "image-empty"},
    {"The receiver's transfer pipes are not open", "pipes-not-open"},
    {"The firmware is too large to send", "image-too-large"},
    {"Not enough memory", "out-of-memory"},
    {"Couldn't start the flash thread", "no-thread"},
};

}  // namespace

const char* EngineErrorCode(const std::string& text) {
    for (const EngineText& known : kEngineTexts) {
        if (text.rfind(known.prefix, 0) == 0) {
            return known.code;
        }
    }
    return kFlashFailed;
}

}  // namespace qx::flashtool::errors
