// The five page layouts: caption, size, font and controls in template order, in dialog units.
#include "wizard/resources/wizard_resources.h"

#include <array>

namespace {

using qx::ui::ControlKind;
using qx::ui::ControlTemplate;
using qx::ui::DialogTemplate;

constexpr auto kText = ControlKind::kStaticText;
constexpr auto kBar = ControlKind::kProgressBar;
constexpr int32_t kNoId = -1;

// The side picture, the same on every page.
constexpr ControlTemplate kSidePicture = {kNoId, ControlKind::kBitmap, 0, 4, 112,
                                          141,   IDB_SIDE_PICTURE};

// The text is 80 units high, not 58: after an arrival with the receiver up to date it runs to
// nine lines (strings 108, 110 and 124), and 58 units hold seven. The page has nothing below it.
constexpr std::array<ControlTemplate, 2> kDetectControls = {{
    {IDC_TEXT, kText, 120, 4, 176, 80},
    kSidePicture,
}};

constexpr std::array<ControlTemplate, 4> kFlashStbControls = {{
    kSidePicture,
    {IDC_TEXT, kText, 120, 4, 173, 48},
    {IDC_PROGRESS, kBar, 121, 62, 168, 8},
    {IDC_STATUS, kText, 120, 77, 173, 22},
}};

constexpr std::array<ControlTemplate, 6> kFlashRcControls = {{
    {IDC_TEXT, kText, 120, 22, 174, 20},
    {IDC_PROGRESS, kBar, 121, 84, 164, 8, 0, true},
    {IDC_STATUS, kText, 120, 98, 174, 26},
    {IDC_CONTINUE, kText, 120, 43, 174, 13},
    {IDC_HEADING, kText, 120, 4, 174, 13},
    kSidePicture,
}};

constexpr std::array<ControlTemplate, 2> kCompleteControls = {{
    {IDC_TEXT, kText, 120, 4, 174, 74},
    kSidePicture,
}};

constexpr std::array<ControlTemplate, 3> kWelcomeControls = {{
    {IDC_TITLE, kText, 120, 4, 176, 15},
    {IDC_TEXT, kText, 120, 23, 175, 72},
    kSidePicture,
}};

constexpr const char* kFont = "MS Sans Serif";
constexpr uint16_t kPoints = 8;
constexpr int16_t kWidth = 300;
constexpr int16_t kHeight = 148;

constexpr std::array<DialogTemplate, 5> kDialogs = {{
    {IDD_DEVICE_DETECT, "Norvane Quenstral Firmware Upgrade Utility", kWidth, kHeight, kFont,
     kPoints, kDetectControls},
    {IDD_FLASH_STB, "Norvane Quenstral Firmware Upgrade ", kWidth, kHeight, kFont, kPoints,
     kFlashStbControls},
    {IDD_FLASH_RC, "Norvane Quenstral Firmware Upgrade ", kWidth, kHeight, kFont, kPoints,
     kFlashRcControls},
    {IDD_FLASH_COMPLETE, "Norvane Quenstral Firmware Upgrade", kWidth, kHeight, kFont, kPoints,
     kCompleteControls},
    {IDD_WELCOME, "Norvane Quenstral Firmware Upgrade Utility", kWidth, kHeight, kFont, kPoints,
     kWelcomeControls},
}};

}  // namespace

std::span<const qx::ui::DialogTemplate> WizardDialogs() {
    return kDialogs;
}
