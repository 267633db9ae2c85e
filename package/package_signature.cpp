// Whether a loaded package is signed, and by whom.
#include "package/package_signature.h"

#include <zlib.h>

#include "package/package_format.h"
#include "package/signature_locate.h"

namespace {

// Decides the signature status of a package and puts it into words. CheckPackageSignature first
// rules out framing that leaves the signed bytes in doubt, then hands the plain payload to
// CheckPayloadSignature, which locates the signature record, looks up the trusted keys with its
// key id and verifies the bytes before it. Everything learned travels in a SignatureCheck, whose
// fields are filled only as far as the check got. The two text functions read that result and
// check nothing themselves.
SignatureCheck Damaged(const std::string& fault) {
    SignatureCheck check;
    check.status = SignatureStatus::kDamaged;
    check.fault = fault;
    return check;
}

// Why the signed bytes of the package cannot be known from its framing; empty when they can.
std::string FramingFault(const FirmwarePackage& package) {
    const PackageFraming& framing = package.GetFraming();
    if (framing.headerLength != framing.trailerLength) {
        return "the header gives a payload length of " + std::to_string(framing.headerLength) +
               " bytes, the trailer " + std::to_string(framing.trailerLength);
    }
    // With Z_FINISH, inflate returns Z_STREAM_END only once the whole stream has come out, so a
    // damaged stream and one cut off by a full output buffer both end here. A plain package has no
    // stream to finish and skips the test.
    if (framing.headerMagic == PACKAGE_MAGIC_PACKED && framing.inflateResult != Z_STREAM_END) {
        return "the packed payload does not unpack to its end (zlib result " +
               std::to_string(framing.inflateResult) + " after " +
               std::to_string(package.GetPayloadLength()) + " bytes)";
    }
    return std::string();
}

}  // namespace

SignatureCheck CheckPayloadSignature(const uint8_t* payload, uint32_t length,
                                     const TrustStore& trust) {
    SignaturePlacement placement = LocateSignature(payload, length);
    // The default result already says unsigned, with a record offset of -1 and no key id.
    if (placement.placement == Placement::kNone) {
        return SignatureCheck{};
    }
    if (placement.placement == Placement::kDamaged) {
        SignatureCheck check = Damaged(placement.fault);
        check.recordOffset = placement.offset;
        return check;
    }
    SignatureCheck check;
    check.recordOffset = placement.offset;
    check.hasKeyId = true;
    check.keyId = placement.record.keyId;
    std::vector<const TrustedKey*> keys = trust.WithId(check.keyId);
    // Start from the failing status: without a key of this id the loop below does not run and the
    // signer stays unknown; with one, the signature counts as bad until a key verifies it.
    check.status = keys.empty() ? SignatureStatus::kUnknownKey : SignatureStatus::kBadSignature;
    // The message is built from the bytes before the record, matching SignPayload, which signs the
    // records it kept and appends the signature record right after them. If those take 200 bytes,
    // the record is at offset 200 and both sides use the first 200 bytes.
    SignedMessage message = SignedMessageOf(payload, static_cast<size_t>(placement.offset));
    // More than one trusted key may be returned for an id, so each is tried until one verifies;
    // that one supplies the origin.
    for (const TrustedKey* key : keys) {
        if (VerifyEd25519(key->key, message.data(), message.size(), placement.record.signature)) {
            check.status = SignatureStatus::kVerified;
            check.keyOrigin = key->origin;
            break;
        }
    }
    // Only bytes that were signed can be trusted to lead to the record; a list a signer
    // broke still cannot be flashed.
    if (check.status == SignatureStatus::kVerified && !placement.reachedByWalk) {
        check.status = SignatureStatus::kDamaged;
        check.fault = "the signed record list does not lead to the signature record at offset " +
                      std::to_string(placement.offset);
    }
    return check;
}

SignatureCheck CheckPackageSignature(const FirmwarePackage& package, const TrustStore& trust) {
    // This must come before the payload check, which sees only the unpacked bytes and cannot tell
    // that some are absent.
    std::string fault = FramingFault(package);
    if (!fault.empty()) {
        return Damaged(fault);
    }
    return CheckPayloadSignature(package.GetPayload(), package.GetPayloadLength(), trust);
}

const char* SignatureStatusName(SignatureStatus status) {
    switch (status) {
        case SignatureStatus::kUnsigned:
            return "unsigned";
        case SignatureStatus::kVerified:
            return "verified";
        case SignatureStatus::kUnknownKey:
            return "unknown-key";
        case SignatureStatus::kBadSignature:
            return "bad-signature";
        case SignatureStatus::kDamaged:
            // Leaving the switch here gives the function one return after it, which also covers a
            // value outside the enumeration.
            break;
    }
    return "damaged";
}

std::string DescribeSignatureCheck(const SignatureCheck& check) {
    // Unsigned and some damaged results carry no key id; their texts below do not use the empty
    // string.
    std::string key = check.hasKeyId ? KeyIdText(check.keyId) : std::string();
    switch (check.status) {
        case SignatureStatus::kUnsigned:
            return "unsigned package";
        case SignatureStatus::kVerified:
            return "signed by trusted key " + key + " (" + check.keyOrigin + ")";
        case SignatureStatus::kUnknownKey:
            return "signed by unknown key " + key + ", which is not trusted";
        case SignatureStatus::kBadSignature:
            return "bad signature: the package was changed after key " + key + " signed it";
        case SignatureStatus::kDamaged:
            break;
    }
    return "damaged signature: " + check.fault;
}
