// The questions the pages ask of the versions record the last query left, against the
// package's versions in the catalogue.
#pragma once

// The receiver reported a remote-control version (its major or minor is not 0).
bool RemoteControlReported();

// The package's receiver version is newer than the one the receiver reported.
bool ReceiverNeedsUpgrade();

// The package's remote-control version is newer than the one the receiver reported.
bool RemoteControlNeedsUpgrade();
