// quenstral-pkg inspect: the package's signature record.
#include "tools/quenstral-pkg/signature_report.h"

#include "bytes/hex_text.h"
#include "package/signature_locate.h"

using json = nlohmann::ordered_json;

namespace {

// Renders the package's signature record for inspection, once as JSON and once as a line of text.
// Both functions locate the record afresh in the payload and branch on its placement: no record, a
// damaged one, or a well-placed one. The fields of the record are read only in the last case; a
// damaged one yields just its offset or fault.
SignaturePlacement Locate(const FirmwarePackage& package) {
    return LocateSignature(package.GetPayload(), package.GetPayloadLength());
}

}  // namespace

json SignatureJson(const FirmwarePackage& package) {
    SignaturePlacement placement = Locate(package);
    if (placement.placement == Placement::kNone) {
        return nullptr;
    }
    if (placement.placement == Placement::kDamaged) {
        return {{"offset", placement.offset}, {"fault", placement.fault}};
    }
    const SignatureRecord& record = placement.record;
    // offset and signedBytes carry the same number because the signature covers the payload bytes
    // before its record: a record at offset 4096 signs the first 4096 bytes.
    return {{"offset", placement.offset},
            {"formatVersion", record.formatVersion},
            {"algorithm", "Ed25519"},
            {"keyId", KeyIdText(record.keyId)},
            {"signedBytes", placement.offset},
            {"signature", qx::HexText(record.signature.data(), record.signature.size())}};
}

std::string SignatureText(const FirmwarePackage& package) {
    SignaturePlacement placement = Locate(package);
    if (placement.placement == Placement::kNone) {
        return "signature      none\n";
    }
    if (placement.placement == Placement::kDamaged) {
        return "signature      damaged: " + placement.fault + "\n";
    }
    return "signature      Ed25519 by key " + KeyIdText(placement.record.keyId) +
           ", record at offset " + std::to_string(placement.offset) + ", over its first " +
           std::to_string(placement.offset) + " bytes\n";
}
