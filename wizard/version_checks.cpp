// Version checks of the pages: catalogue against the shared versions record.
#include "wizard/version_checks.h"

#include "package/firmware_catalogue.h"
#include "package/firmware_version.h"
#include "wizard/wizard_globals.h"

bool RemoteControlReported() {
    return IsRemoteControlDetected(g_deviceVersions.remoteControl);
}

bool ReceiverNeedsUpgrade() {
    return IsNewerThan(g_firmwareCatalogue.receiverVersion, g_deviceVersions.receiver);
}

bool RemoteControlNeedsUpgrade() {
    return IsNewerThan(g_firmwareCatalogue.remoteVersion, g_deviceVersions.remoteControl);
}
