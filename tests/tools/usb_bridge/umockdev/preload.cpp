// Starting the program again with LD_PRELOAD naming umockdev's preload library, as
// umockdev-wrapper does.
#include "tests/tools/usb_bridge/umockdev/preload.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace qx::test::usbmock {

namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";
// Set before the new start, so a preload that does not take cannot loop.
constexpr const char* kRestarted = "QX_UMOCKDEV_RESTARTED";

// An AddressSanitizer build checks that its runtime comes first among the libraries loaded;
// umockdev's comes first here, for the program and the programs it starts. (ASan's log_path
// does not work beside it: the run crashes as ASan opens its log.)
void LetSanitizerRunSecond() {
    std::string options = getenv("ASAN_OPTIONS") != nullptr ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (options + ":verify_asan_link_order=0").c_str(), 1);
}

}  // namespace

bool IsPreloaded() {
    const char* preload = getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

bool RunUnderPreload(char** argv) {
    if (IsPreloaded()) {
        return true;
    }
    if (getenv(kRestarted) == nullptr) {
        const char* old = getenv("LD_PRELOAD");
        std::string preload = kPreload;
        if (old != nullptr && *old != '\0') {
            preload += std::string(":") + old;
        }
        setenv("LD_PRELOAD", preload.c_str(), 1);
        LetSanitizerRunSecond();
        setenv(kRestarted, "1", 1);
        execv("/proc/self/exe", argv);
    }
    std::fprintf(stderr, "%s: cannot run with %s (is umockdev installed?)\n", argv[0], kPreload);
    return false;
}

}  // namespace qx::test::usbmock
