// qx-wizard-rc DIR: writes the wizard's resources for the Windows resource compiler into DIR:
// wizard_resources.rc, and the side picture and program icon files it names. The Windows
// build runs it at build time, so its program carries the same texts and layouts as the
// tables here.
#include <fstream>
#include <iostream>
#include <span>
#include <string>

#include "platform/ui/resource_script.h"
#include "wizard/resources/wizard_resources.h"

namespace {

bool WriteFile(const std::string& path, std::span<const char> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::cerr << "qx-wizard-rc: cannot write " << path << "\n";
        return false;
    }
    return true;
}

bool WriteBinary(const std::string& path, std::span<const uint8_t> bytes) {
    return WriteFile(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: qx-wizard-rc DIR\n";
        return 2;
    }
    const std::string directory = argv[1];
    const qx::ui::ResourceSet& set = WizardResources();
    std::string error;
    const std::string script = qx::ui::ResourceScript(set, directory, &error);
    if (script.empty()) {
        std::cerr << "qx-wizard-rc: " << error << "\n";
        return 1;
    }
    for (const qx::ui::BinaryResource& bitmap : set.bitmaps) {
        if (!WriteBinary(qx::ui::BitmapFileName(directory, bitmap.id), bitmap.bytes)) {
            return 1;
        }
    }
    for (const qx::ui::BinaryResource& icon : set.icons) {
        if (!WriteBinary(qx::ui::IconFileName(directory, icon.id), icon.bytes)) {
            return 1;
        }
    }
    return WriteFile(directory + "/wizard_resources.rc", script) ? 0 : 1;
}
