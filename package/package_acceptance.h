// Whether a utility may flash the package it loaded, as far as its signature goes: one that
// fails to verify never; an unsigned one unless a signature is required.
#pragma once
#include <string>
#include <vector>

#include "package/firmware_package.h"
#include "package/package_signature.h"

struct PackageAcceptance {
    bool usable = false;
    bool signatureRequired = false;  // by the caller or by flash.conf
    SignatureCheck check;
    // Lines about the trust store and flash.conf (files left out, settings not understood),
    // each worth showing once.
    std::vector<std::string> notes;
    std::string refusal;  // when not usable: why, in one line
};

// Checks package against what the utilities trust (builtIn when not null, then the keys.d
// folders) under flash.conf's require-signature, or requireSignature when the caller asks.
PackageAcceptance AcceptPackage(const FirmwarePackage& package, const PublicKey* builtIn,
                                bool requireSignature);
