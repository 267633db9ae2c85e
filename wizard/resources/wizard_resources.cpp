// The wizard's resource set: its string table, layouts, side picture and icon together.
#include "wizard/resources/wizard_resources.h"

#include <array>

namespace {

const qx::ui::ResourceSet& MakeResources() {
    static const std::array<qx::ui::BinaryResource, 1> bitmaps = {
        {{IDB_SIDE_PICTURE, SidePictureBmp()}}};
    static const std::array<qx::ui::BinaryResource, 1> icons = {
        {{IDI_QUENSTRAL, ProgramIconIco()}}};
    static const qx::ui::ResourceSet set = {WizardStrings(), WizardDialogs(), bitmaps, icons,
                                            IDI_QUENSTRAL};
    return set;
}

}  // namespace

const qx::ui::ResourceSet& WizardResources() {
    return MakeResources();
}

void InstallWizardResources() {
    qx::ui::InstallResources(WizardResources());
}
