// The signing commands of quenstral-pkg: keygen, sign and verify. Each throws ToolError on
// failure; the result is the exit code.
#pragma once
#include <string>
#include <vector>

// Exit codes of verify beside 0 (signed by a trusted key).
inline constexpr int kVerifyNotTrusted = 1;  // bad signature, unknown key, damaged record
inline constexpr int kVerifyUnsigned = 3;

// Writes base.key (the private key, mode 0600) and base.pub; an existing file of either
// name is replaced only with force.
int RunKeygen(const std::string& base, bool force);

// Adds or replaces the signature record of the package at the end of in, made with the
// private key file keyPath; writes out (in when empty), keeping the host bytes before the
// package and the package's form (plain or packed).
int RunSign(const std::string& keyPath, const std::string& in, const std::string& out);

// Checks the package's signature against the public key files trusted, then the keys.d
// folders the utilities read; one line on stdout says what was found.
int RunVerify(const std::vector<std::string>& trusted, const std::string& file);
