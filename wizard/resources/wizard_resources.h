// The wizard's resources: its string table, the five page layouts, the side picture and the
// program icon, with their IDs.
#pragma once
#include <cstdint>
#include <span>

#include "platform/ui/resources.h"

// The string table: every text the pages and message boxes show (string_table.cpp).
inline constexpr uint32_t IDS_RECEIVER_NOT_DETECTED = 103;
inline constexpr uint32_t IDS_REMOTE_VERSION_LABEL = 106;
inline constexpr uint32_t IDS_RECEIVER_DETECTED = 108;
inline constexpr uint32_t IDS_FIRMWARE_CURRENT = 110;
inline constexpr uint32_t IDS_UPGRADE_COMPLETE = 112;
inline constexpr uint32_t IDS_RC_WILL_BE_UPGRADED = 113;
inline constexpr uint32_t IDS_FIRMWARE_UPGRADING = 114;
inline constexpr uint32_t IDS_RECEIVER_VERSION_LABEL = 116;
inline constexpr uint32_t IDS_FIRMWARE_CURRENT_CONTINUE = 117;
inline constexpr uint32_t IDS_RECEIVER_WILL_BE_UPGRADED = 118;
inline constexpr uint32_t IDS_RC_UPGRADE_FAILED = 119;
inline constexpr uint32_t IDS_RECEIVER_UPGRADE_FAILED = 120;
inline constexpr uint32_t IDS_FIRMWARE_NOT_FOUND = 121;
inline constexpr uint32_t IDS_PRESS_MENU_BUTTON = 122;
inline constexpr uint32_t IDS_WELCOME = 123;
inline constexpr uint32_t IDS_CLICK_NEXT = 124;
inline constexpr uint32_t IDS_CONNECT_RECEIVER = 125;
inline constexpr uint32_t IDS_RC_UPGRADING = 126;
inline constexpr uint32_t IDS_RC_NOT_DETECTED = 127;

// Page layouts.
inline constexpr uint32_t IDD_DEVICE_DETECT = 107;
inline constexpr uint32_t IDD_FLASH_STB = 108;
inline constexpr uint32_t IDD_FLASH_RC = 109;
inline constexpr uint32_t IDD_FLASH_COMPLETE = 110;
inline constexpr uint32_t IDD_WELCOME = 111;

// The program icon (also the wizard's window icon) and the side picture of every page.
inline constexpr uint32_t IDI_QUENSTRAL = 135;
inline constexpr uint32_t IDB_SIDE_PICTURE = 137;

// Control IDs of the page layouts.
inline constexpr int32_t IDC_TEXT = 1001;
inline constexpr int32_t IDC_PROGRESS = 1002;
inline constexpr int32_t IDC_STATUS = 1004;
inline constexpr int32_t IDC_CONTINUE = 1005;
inline constexpr int32_t IDC_TITLE = 1006;
inline constexpr int32_t IDC_HEADING = 1007;

// Every resource of the wizard, ready for qx::ui::InstallResources.
const qx::ui::ResourceSet& WizardResources();

// Installs WizardResources() into the user-interface layer.
void InstallWizardResources();

// The string table (the IDS_* above) and the page layouts, in ID order.
std::span<const qx::ui::StringResource> WizardStrings();
std::span<const qx::ui::DialogTemplate> WizardDialogs();

// The BMP file of the side picture and the ICO file of the program icon.
std::span<const uint8_t> SidePictureBmp();
std::span<const uint8_t> ProgramIconIco();
