// The wizard's string table: every text the pages and message boxes show, by number.
#include "wizard/resources/wizard_resources.h"

#include <array>

namespace {

using qx::ui::StringResource;

constexpr std::array<StringResource, 19> kStrings = {{
    {103,
     "Your receiver is not detected. \n\n\n1) Check that your receiver USB cable is connected "
     "to a USB port.\n\n2) Check that your receiver is switched on."},
    {106, "Remote Control version : "},
    {108, "Your receiver is detected.\n"},
    {110,
     "Your receiver's firmware does not need upgrading. \n\nTo continue, click Next.\nTo stop "
     "upgradiging, click Cancel."},
    {112,
     "Firmware upgrade is complete.\n\nClick Finish.\nYour receiver will restart for the "
     "firmware to take effect."},
    {113, "Your remote control firmware will be upgraded.."},
    {114, "Firmware upgrading... "},
    {116,
     "This upgrade utility upgrades your Quenstral to the following versions:\nReceiver "
     "version :           "},
    {117, "Your receiver's firmware does not need upgrading, continue?"},
    {118, "This utility will now upgrade your receiver firmware.\nTo continue, click Next."},
    {119,
     "Firmware upgrade was not successful!\nPress the Menu button on your remote control.\nTo "
     "retry, click Next."},
    {120, "Firmware upgrade was not successful!\nTo retry, click Next."},
    {121, "Flash Program Error! Firmware not found!"},
    {122, "Press the Menu button on your remote control."},
    {123, "WELCOME"},
    {124, "To continue, click Next."},
    {125, "Please connect your receiver to the USB port."},
    {126, "Firmware upgrading...\nCheck remote control LCD display for progress."},
    {127,
     "Your remote control is not detected.\n\nPress the Menu button on the remote "
     "control.\nTo contiue, click Next."},
}};

}  // namespace

std::span<const qx::ui::StringResource> WizardStrings() {
    return kStrings;
}
