// Signing a plain record list.
#include "package/payload_signing.h"

#include "package/record_reader.h"
#include "package/signature_record.h"

namespace {

// Appends the top-level records of payload but signature records to *out.
bool KeepRecords(const uint8_t* payload, uint32_t length, std::vector<uint8_t>* out,
                 std::string* fault) {
    // A list may also end without an end marker, when its last record stops exactly at length.
    for (int64_t at = 0; at < length;) {
        RecordView record;
        RecordStatus status = ReadRecord(payload + at, length - at, &record);
        // The marker is not copied, because the signature record has to follow the kept records
        // directly; SignPayload adds a new marker after it.
        if (status == RecordStatus::kEndMarker) {
            return true;
        }
        if (status != RecordStatus::kRecord) {
            *fault = "the record at offset " + std::to_string(at) +
                     " breaks the limits of a valid record list";
            return false;
        }
        // The size word does not count itself: a record at offset 100 with size 20 ends at 124.
        int64_t end = at + 4 + static_cast<int64_t>(record.size);
        if (record.type != ITEM_TYPE_SIGNATURE) {
            out->insert(out->end(), payload + at, payload + end);
        }
        at = end;
    }
    return true;
}

}  // namespace

bool SignPayload(const uint8_t* payload, uint32_t length, const SecretKey& secret,
                 const PublicKey& key, std::vector<uint8_t>* signedPayload, std::string* fault) {
    // payload must not point into *signedPayload, which is emptied before payload is read. After a
    // failure the vector may hold records without a signature, so use it only when true is
    // returned.
    signedPayload->clear();
    if (!KeepRecords(payload, length, signedPayload, fault)) {
        return false;
    }
    SignatureRecord record;
    record.keyId = KeyIdOf(key);
    // Build the message before anything is appended, so that it covers the kept records alone and
    // not the signature record itself.
    SignedMessage message = SignedMessageOf(signedPayload->data(), signedPayload->size());
    if (!SignEd25519(secret, key, message.data(), message.size(), &record.signature)) {
        *fault = "the signature cannot be made";
        return false;
    }
    // A key file whose two halves do not belong together signs what no one can verify.
    if (!VerifyEd25519(key, message.data(), message.size(), record.signature)) {
        *fault = "the private key does not belong to its public key";
        return false;
    }
    auto bytes = EncodeSignatureRecord(record);
    signedPayload->insert(signedPayload->end(), bytes.begin(), bytes.end());
    // Four zero bytes form a size word of 0, which ReadRecord reports as the end marker.
    signedPayload->insert(signedPayload->end(), 4, 0);
    return true;
}
