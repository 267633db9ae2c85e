// Whether a loaded package is signed, and by whom: its signature record checked against the
// keys a program trusts.
#pragma once
#include <cstdint>
#include <string>

#include "package/firmware_package.h"
#include "package/trust_store.h"

enum class SignatureStatus {
    kUnsigned,      // no signature record: a package as the system makes them
    kVerified,      // signed by a trusted key, every signed byte as it was signed
    kUnknownKey,    // signed by a key that is not trusted
    kBadSignature,  // the signature does not match the bytes: changed after signing
    kDamaged,       // a signature record a signed package cannot have, or a damaged package
};

struct SignatureCheck {
    SignatureStatus status = SignatureStatus::kUnsigned;
    int64_t recordOffset = -1;  // in the plain payload, when a record was found
    bool hasKeyId = false;
    KeyId keyId{};
    std::string keyOrigin;  // kVerified: where the trusted key came from
    std::string fault;      // kDamaged: what is wrong, offsets included
};

// Checks the signature of a plain record list of length bytes.
SignatureCheck CheckPayloadSignature(const uint8_t* payload, uint32_t length,
                                     const TrustStore& trust);

// As CheckPayloadSignature on the package's plain payload, after its framing: a package
// whose header and trailer give different lengths, or whose packed payload did not unpack
// to its end, is damaged, since what was signed cannot be told from it.
SignatureCheck CheckPackageSignature(const FirmwarePackage& package, const TrustStore& trust);

// "unsigned", "verified", "unknown-key", "bad-signature", "damaged".
const char* SignatureStatusName(SignatureStatus status);

// One line: "signed by trusted key 0123456789abcdef (built in)", "unsigned package", ...
std::string DescribeSignatureCheck(const SignatureCheck& check);
