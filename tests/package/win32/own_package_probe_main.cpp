// Loads the firmware as the utility does at start-up, from this process's raw command line,
// and prints "line=" that line and "receiver=" the receiver version it found (or "none").
#include <cstdio>

#include "package/firmware_catalogue.h"
#include "platform/os/command_line.h"

int main() {
    LoadFirmware();
    std::string receiver = g_firmwareCatalogue.receiverGroup != nullptr
                               ? g_firmwareCatalogue.receiverVersion.Text()
                               : std::string("none");
    std::printf("line=%s\nreceiver=%s\n", qx::os::ProcessCommandLine().c_str(), receiver.c_str());
    return 0;
}
