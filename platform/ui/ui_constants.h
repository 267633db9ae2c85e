// Numbers of the wizard frame contract: button IDs, button-state bits, message-box types and
// answers, show commands. The pages use them under these names.
#pragma once
#include <cstdint>

namespace qx::ui {

// Frame buttons, found by ID through the page's parent sheet.
inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;
inline constexpr int32_t ID_WIZBACK = 0x3023;
inline constexpr int32_t ID_WIZNEXT = 0x3024;
inline constexpr int32_t ID_WIZFINISH = 0x3025;

// The button-state request and its bits (WizardSheet::SetWizardButtons).
inline constexpr uint32_t PSM_SETWIZBUTTONS = 0x470;
inline constexpr uint32_t PSWIZB_BACK = 1;
inline constexpr uint32_t PSWIZB_NEXT = 2;
inline constexpr uint32_t PSWIZB_FINISH = 4;
inline constexpr uint32_t PSWIZB_DISABLEDFINISH = 8;

// Control ID of controls that have none (the side bitmap).
inline constexpr int32_t IDC_STATIC = -1;

// Show commands for Control::ShowWindow.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

// Message-box types: buttons in the low four bits, icon in the next four.
inline constexpr uint32_t MB_OK = 0x00;
inline constexpr uint32_t MB_OKCANCEL = 0x01;
inline constexpr uint32_t MB_YESNOCANCEL = 0x03;
inline constexpr uint32_t MB_YESNO = 0x04;
inline constexpr uint32_t MB_RETRYCANCEL = 0x05;
inline constexpr uint32_t MB_ICONHAND = 0x10;
inline constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr uint32_t MB_ICONASTERISK = 0x40;
inline constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;

// Message-box answers.
inline constexpr int IDRETRY = 4;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Device-change message number, for pages that name it.
inline constexpr uint32_t WM_DEVICECHANGE = 0x219;

}  // namespace qx::ui
