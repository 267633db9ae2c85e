// The wizard's string table: every text the pages and message boxes show, by number.
#include "wizard/resources/wizard_resources.h"

#include <array>

namespace {

using qx::ui::StringResource;

// Holds the wizard's texts in ascending ID order, 103 to 127 with gaps, and hands them out as one
// span. Some entries are pieces that pages join, so their trailing spaces and line breaks count:
// the welcome page puts a version straight after IDS_REMOTE_VERSION_LABEL, giving "Remote Control
// version : 1.20.05". Pages also load some texts by bare number, such as 113 or 118, so a
// renumbered ID must be changed there too. The array size must follow the entries: one too many
// does not compile, while one too few leaves an empty element at the end.
constexpr std::array<StringResource, 19> kStrings = {{
    {IDS_RECEIVER_NOT_DETECTED,
     "Your receiver is not detected. \n\n\n1) Check that your receiver USB cable is connected "
     "to a USB port.\n\n2) Check that your receiver is switched on."},
    {IDS_REMOTE_VERSION_LABEL, "Remote Control version : "},
    {IDS_RECEIVER_DETECTED, "Your receiver is detected.\n"},
    {IDS_FIRMWARE_CURRENT,
     "Your receiver's firmware does not need upgrading. \n\nTo continue, click Next.\nTo stop "
     "upgradiging, click Cancel."},
    {IDS_UPGRADE_COMPLETE,
     "Firmware upgrade is complete.\n\nClick Finish.\nYour receiver will restart for the "
     "firmware to take effect."},
    {IDS_RC_WILL_BE_UPGRADED, "Your remote control firmware will be upgraded.."},
    {IDS_FIRMWARE_UPGRADING, "Firmware upgrading... "},
    {IDS_RECEIVER_VERSION_LABEL,
     "This upgrade utility upgrades your Quenstral to the following versions:\nReceiver "
     "version :           "},
    {IDS_FIRMWARE_CURRENT_CONTINUE, "Your receiver's firmware does not need upgrading, continue?"},
    {IDS_RECEIVER_WILL_BE_UPGRADED,
     "This utility will now upgrade your receiver firmware.\nTo continue, click Next."},
    {IDS_RC_UPGRADE_FAILED,
     "Firmware upgrade was not successful!\nPress the Menu button on your remote control.\nTo "
     "retry, click Next."},
    {IDS_RECEIVER_UPGRADE_FAILED, "Firmware upgrade was not successful!\nTo retry, click Next."},
    {IDS_FIRMWARE_NOT_FOUND, "Flash Program Error! Firmware not found!"},
    {IDS_PRESS_MENU_BUTTON, "Press the Menu button on your remote control."},
    {IDS_WELCOME, "WELCOME"},
    {IDS_CLICK_NEXT, "To continue, click Next."},
    {IDS_CONNECT_RECEIVER, "Please connect your receiver to the USB port."},
    {IDS_RC_UPGRADING, "Firmware upgrading...\nCheck remote control LCD display for progress."},
    {IDS_RC_NOT_DETECTED,
     "Your remote control is not detected.\n\nPress the Menu button on the remote "
     "control.\nTo contiue, click Next."},
}};

}  // namespace

std::span<const qx::ui::StringResource> WizardStrings() {
    // The span points into the constant table, which lasts for the whole run, so callers may keep
    // it.
    return kStrings;
}
