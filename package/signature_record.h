// The signature record of a signed package: one top-level record of a type of its own, the
// last before the end marker, with the Ed25519 signature of every plain payload byte before it.
//
//   size         4   SIGNATURE_RECORD_SIZE (107)
//   type         4   ITEM_TYPE_SIGNATURE, 0x47495351 (bytes "QSIG")
//   version      4   0
//   name        18   "Package signature" and its NUL
//   description  1   empty: a lone NUL
//   data        80   format version word (1), algorithm word (1: Ed25519), key id (8 bytes:
//                    the first 8 bytes of the SHA-256 of the public key), signature (64 bytes)
//
// The signature is Ed25519's over the signed message: SIGNATURE_CONTEXT (29 bytes, no NUL)
// followed by the SHA-256 of every plain payload byte before the record. Every one of those
// bytes is thus covered, and the context keeps the key's signatures of other things from
// ever passing for a package's.
//
// Words are unsigned 32-bit little-endian, as everywhere in a package. The catalogue never
// classifies a record of this type, so a utility that knows nothing of signatures loads and
// flashes a signed package unchanged.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "package/record_reader.h"
#include "package/signature_crypto.h"

inline constexpr uint32_t ITEM_TYPE_SIGNATURE = 0x47495351;
inline constexpr char SIGNATURE_RECORD_NAME[] = "Package signature";
inline constexpr uint32_t SIGNATURE_FORMAT_VERSION = 1;
inline constexpr uint32_t SIGNATURE_ALGORITHM_ED25519 = 1;
inline constexpr uint32_t KEY_ID_SIZE = 8;
inline constexpr uint32_t SIGNATURE_DATA_SIZE = 8 + KEY_ID_SIZE + ED25519_SIGNATURE_SIZE;
// The size word: type, version, name and its NUL, the empty description's NUL, data.
inline constexpr uint32_t SIGNATURE_RECORD_SIZE =
    8 + sizeof SIGNATURE_RECORD_NAME + 1 + SIGNATURE_DATA_SIZE;
// The whole record, its size word included.
inline constexpr uint32_t SIGNATURE_RECORD_BYTES = 4 + SIGNATURE_RECORD_SIZE;

inline constexpr char SIGNATURE_CONTEXT[] = "quenstral-package-signature-1";
inline constexpr size_t SIGNED_MESSAGE_SIZE = sizeof SIGNATURE_CONTEXT - 1 + SHA256_DIGEST_SIZE;

using KeyId = std::array<uint8_t, KEY_ID_SIZE>;
using SignedMessage = std::array<uint8_t, SIGNED_MESSAGE_SIZE>;

struct SignatureRecord {
    uint32_t formatVersion = SIGNATURE_FORMAT_VERSION;
    uint32_t algorithm = SIGNATURE_ALGORITHM_ED25519;
    KeyId keyId{};
    Signature signature{};
};

// The first 8 bytes of the SHA-256 of key.
KeyId KeyIdOf(const PublicKey& key);

// The message signed for the count bytes before a signature record.
SignedMessage SignedMessageOf(const uint8_t* bytes, size_t count);

// 16 lowercase hex digits.
std::string KeyIdText(const KeyId& id);

// Decodes a record of type ITEM_TYPE_SIGNATURE. False when any field differs from the layout
// above (*fault says which, in a few words); *out then holds what could be read.
bool ParseSignatureRecord(const RecordView& record, SignatureRecord* out, std::string* fault);

// The SIGNATURE_RECORD_BYTES bytes of the record, size word first.
std::array<uint8_t, SIGNATURE_RECORD_BYTES> EncodeSignatureRecord(const SignatureRecord& record);
