// Ed25519 signatures and SHA-256 digests for signed packages, from libgcrypt. Every call of
// the library is in signature_crypto.cpp; it uses nothing of the platform, so the Windows
// build verifies with the same code.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr size_t ED25519_KEY_SIZE = 32;
inline constexpr size_t ED25519_SIGNATURE_SIZE = 64;
inline constexpr size_t SHA256_DIGEST_SIZE = 32;

using PublicKey = std::array<uint8_t, ED25519_KEY_SIZE>;
using SecretKey = std::array<uint8_t, ED25519_KEY_SIZE>;  // the 32-byte seed
using Signature = std::array<uint8_t, ED25519_SIGNATURE_SIZE>;
using Sha256Digest = std::array<uint8_t, SHA256_DIGEST_SIZE>;

// Initialises libgcrypt once for the process (version check, no secure memory, so no
// warnings about it); false when the library is older than the one the program needs.
// Every call below makes it first.
bool CryptoReady();

// The SHA-256 of count bytes; all zero when the library is not ready.
Sha256Digest Sha256(const uint8_t* bytes, size_t count);

// Whether key can be handed to the library at all: libgcrypt 1.10 aborts the process on a
// key whose y coordinate is below 2^192, which no generated key has.
bool IsUsablePublicKey(const PublicKey& key);

// A fresh key pair from the library's strong random source.
bool GenerateKeyPair(SecretKey* secret, PublicKey* key);

// The library passes a message inside an S-expression, whose data fields hold at most
// 65535 bytes: large inputs are signed through their digest (signature_record.h).
inline constexpr size_t ED25519_MAX_MESSAGE_SIZE = 65535;

// The Ed25519 signature of count bytes (at most ED25519_MAX_MESSAGE_SIZE) with secret, whose
// public half is key.
bool SignEd25519(const SecretKey& secret, const PublicKey& key, const uint8_t* bytes, size_t count,
                 Signature* signature);

// True when signature is key's Ed25519 signature of the count bytes (at most
// ED25519_MAX_MESSAGE_SIZE).
bool VerifyEd25519(const PublicKey& key, const uint8_t* bytes, size_t count,
                   const Signature& signature);

// Overwrites secret material so it does not linger in freed memory.
void WipeBytes(void* bytes, size_t count);
