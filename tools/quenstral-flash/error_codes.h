// The machine-readable names of failures, as the JSON objects' "error" field gives them and
// the man page lists them: a run's end, and the flash engine's failure texts.
#pragma once
#include <string>

namespace qx::flashtool::errors {

// How a run (or one receiver of a bench) ends without success.
inline constexpr const char* kNoTerminal = "no-terminal";      // a question, and no terminal
inline constexpr const char* kNoPackage = "no-package";        // none, unreadable, a group missing
inline constexpr const char* kSignature = "signature";         // its signature refused it
inline constexpr const char* kNoReceiver = "no-receiver";      // it does not open
inline constexpr const char* kReceiverHeld = "receiver-held";  // another program holds it
inline constexpr const char* kNoAnswer = "no-answer";          // the version query failed
inline constexpr const char* kNoRemoteControl = "no-remote-control";
inline constexpr const char* kDowngrade = "downgrade";  // it would downgrade: --allow-older
inline constexpr const char* kDeclined = "declined";    // the question was not answered yes
inline constexpr const char* kFlashFailed = "flash-failed";
inline constexpr const char* kStopped = "stopped";  // a signal stopped it between images
inline constexpr const char* kRestartNotSent = "restart-not-sent";
inline constexpr const char* kNotConfirmed = "not-confirmed";
inline constexpr const char* kReceiversFailed = "receivers-failed";  // a bench: some failed
inline constexpr const char* kNoReceivers = "no-receivers";          // a bench: none found

// The name of an engine failure text ("MD5 signature mismatch": "digest-mismatch");
// "flash-failed" for a text it does not know.
const char* EngineErrorCode(const std::string& text);

}  // namespace qx::flashtool::errors
