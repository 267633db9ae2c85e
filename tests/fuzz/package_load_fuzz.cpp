// Loads arbitrary file bytes as a package, the way the utility reads its own file: the bytes
// go to a temporary file named on a command line, then Load and ScanPackage run on it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "package/firmware_catalogue.h"

namespace {

// One file per process, rewritten for each input.
const std::string& InputPath() {
    static const std::string path = [] {
        char pattern[] = "/tmp/qx-package-fuzz-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd >= 0) {
            close(fd);
        }
        return std::string(pattern);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(InputPath().c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    LoadFirmware(("\"quenstral-upgrade\" " + InputPath()).c_str());
    // Walk everything the catalogue points at, as the flash job would.
    for (PackageItem* group :
         {g_firmwareCatalogue.receiverGroup, g_firmwareCatalogue.remoteGroup}) {
        for (PackageItem* item = group ? group->GetChild() : nullptr; item;
             item = item->GetNext()) {
            volatile uint8_t sink = 0;
            for (int32_t i = 0; i < item->GetDataLength(); i += 4096) {
                sink = sink ^ item->GetData()[i];
            }
        }
    }
    ResetFirmware();
    return 0;
}
