// The signature record of a signed package: its layout, decoded and encoded.
#include "package/signature_record.h"

#include <cstring>

#include "bytes/hex_text.h"
#include "bytes/little_endian.h"

namespace {

// What of the record's frame (size, name, description, version, data length) is not as laid
// out; empty when all is.
std::string FrameFault(const RecordView& record) {
    if (std::strcmp(record.name, SIGNATURE_RECORD_NAME) != 0) {
        return "its name is not \"" + std::string(SIGNATURE_RECORD_NAME) + "\"";
    }
    if (record.description[0] != '\0') {
        return "its description is not empty";
    }
    if (record.version != 0) {
        return "its version word is " + std::to_string(record.version) + ", not 0";
    }
    // This check is what lets ParseSignatureRecord read its fixed offsets without further bounds
    // tests. dataLength is signed, so the constant is cast to match.
    if (record.dataLength != static_cast<int32_t>(SIGNATURE_DATA_SIZE)) {
        return "it holds " + std::to_string(record.dataLength) + " data bytes, not " +
               std::to_string(SIGNATURE_DATA_SIZE);
    }
    return std::string();
}

}  // namespace

KeyId KeyIdOf(const PublicKey& key) {
    Sha256Digest digest = Sha256(key.data(), key.size());
    KeyId id;
    std::memcpy(id.data(), digest.data(), id.size());
    return id;
}

SignedMessage SignedMessageOf(const uint8_t* bytes, size_t count) {
    SignedMessage message;
    // sizeof counts the literal's NUL, which is not signed. The context fills bytes 0 to 28 and
    // the digest bytes 29 to 60, so the message is 61 bytes however large count is.
    constexpr size_t kContext = sizeof SIGNATURE_CONTEXT - 1;
    std::memcpy(message.data(), SIGNATURE_CONTEXT, kContext);
    Sha256Digest digest = Sha256(bytes, count);
    std::memcpy(message.data() + kContext, digest.data(), digest.size());
    return message;
}

std::string KeyIdText(const KeyId& id) {
    return qx::HexText(id.data(), id.size());
}

// The type word is not checked here, so the caller must have matched it first. A frame fault
// returns before *out is touched.
bool ParseSignatureRecord(const RecordView& record, SignatureRecord* out, std::string* fault) {
    *fault = FrameFault(record);
    if (!fault->empty()) {
        return false;
    }
    const uint8_t* data = record.data;
    // The 80 data bytes split into version at 0, algorithm at 4, key id at 8 to 15 and signature
    // at 16 to 79. All are copied before the version and algorithm are judged, so *out is filled
    // even when either is unknown.
    out->formatVersion = qx::ReadLe32(data);
    out->algorithm = qx::ReadLe32(data + 4);
    std::memcpy(out->keyId.data(), data + 8, KEY_ID_SIZE);
    std::memcpy(out->signature.data(), data + 8 + KEY_ID_SIZE, ED25519_SIGNATURE_SIZE);
    if (out->formatVersion != SIGNATURE_FORMAT_VERSION) {
        *fault = "its format version " + std::to_string(out->formatVersion) + " is not known";
    } else if (out->algorithm != SIGNATURE_ALGORITHM_ED25519) {
        *fault = "its algorithm " + std::to_string(out->algorithm) + " is not known (1: Ed25519)";
    }
    return fault->empty();
}

std::array<uint8_t, SIGNATURE_RECORD_BYTES> EncodeSignatureRecord(const SignatureRecord& record) {
    // Zero filling matters: the description's NUL is never written explicitly. The array has 111
    // bytes, four more than the size word says, because that word does not count itself.
    std::array<uint8_t, SIGNATURE_RECORD_BYTES> bytes{};
    uint8_t* at = bytes.data();
    qx::WriteLe32(at, SIGNATURE_RECORD_SIZE);
    qx::WriteLe32(at + 4, ITEM_TYPE_SIGNATURE);
    qx::WriteLe32(at + 8, 0);
    // This copies 18 bytes, NUL included, to offsets 12 to 29. The description's NUL is at 30 and
    // the data starts at 31, so 31 + 80 ends exactly at 111.
    std::memcpy(at + 12, SIGNATURE_RECORD_NAME, sizeof SIGNATURE_RECORD_NAME);
    // The description's NUL is already there.
    uint8_t* data = at + 12 + sizeof SIGNATURE_RECORD_NAME + 1;
    qx::WriteLe32(data, record.formatVersion);
    qx::WriteLe32(data + 4, record.algorithm);
    std::memcpy(data + 8, record.keyId.data(), KEY_ID_SIZE);
    std::memcpy(data + 8 + KEY_ID_SIZE, record.signature.data(), ED25519_SIGNATURE_SIZE);
    return bytes;
}
