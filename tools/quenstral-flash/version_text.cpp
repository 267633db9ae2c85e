// The --version text of quenstral-flash.
#include "tools/quenstral-flash/version_text.h"

#include "package/firmware_catalogue.h"
#include "platform/os/command_line.h"
#include "tools/quenstral-flash/package_source.h"

namespace qx::flashtool {

// Builds the --version text in two lines; the program's own line is kept when no package loads,
// with the loader's error after it, and g_firmwareCatalogue is read only once the load has
// succeeded.
std::string VersionText(const std::string& named) {
    std::string text = std::string("quenstral-flash ") + QX_VERSION + "\n";
    std::string path, error;
    if (!LoadUpgradePackage(named, qx::os::ExecutablePath(), &path, &error)) {
        return text + "package: " + error + "\n";
    }
    return text + "package " + path + ": receiver " + g_firmwareCatalogue.receiverVersion.Text() +
           ", remote control " + g_firmwareCatalogue.remoteVersion.Text() + "\n";
}

}  // namespace qx::flashtool
