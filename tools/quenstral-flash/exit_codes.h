// The exit codes of quenstral-flash, as its help, its man page and the README list them.
#pragma once

namespace qx::flashtool {

inline constexpr int kExitOk = 0;             // upgraded and confirmed, or nothing to do
inline constexpr int kExitNotUpgraded = 1;    // a flash failed, no confirmation, or not possible
inline constexpr int kExitUsage = 2;          // bad command line, or a prompt with no terminal
inline constexpr int kExitNoReceiver = 3;     // the receiver cannot be opened or does not answer
inline constexpr int kExitNoPackage = 4;      // no package, or one without both groups
inline constexpr int kExitInterrupted = 130;  // a signal before the first prep request

}  // namespace qx::flashtool
