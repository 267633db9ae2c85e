// Ed25519 signatures and SHA-256 digests for signed packages, from libgcrypt.
#include "package/signature_crypto.h"

#include <gcrypt.h>

#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

// Ed25519 with the "eddsa" flag and SHA-512 inside, as RFC 8032 defines it, since 1.7.
constexpr const char* kNeededVersion = "1.8.0";

// An S-expression that releases itself.
class Sexp {
  public:
    Sexp() = default;
    ~Sexp() { gcry_sexp_release(sexp_); }
    Sexp(const Sexp&) = delete;
    Sexp& operator=(const Sexp&) = delete;
    gcry_sexp_t* Out() { return &sexp_; }
    gcry_sexp_t Get() const { return sexp_; }

  private:
    gcry_sexp_t sexp_ = nullptr;
};

bool InitialiseOnce() {
    // A program that initialised the library itself keeps its own settings.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
        return gcry_check_version(kNeededVersion) != nullptr;
    }
    if (gcry_check_version(kNeededVersion) == nullptr) {
        return false;
    }
    // Keys live in files anyway; without secure memory the library never warns about it.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
}

// The bytes of token name's value in sexp, right-aligned into out (the library may drop
// leading zero bytes); false when the token is missing or longer than out.
bool TokenBytes(gcry_sexp_t sexp, const char* name, uint8_t* out, size_t size) {
    Sexp token;
    *token.Out() = gcry_sexp_find_token(sexp, name, 0);
    size_t length = 0;
    const char* data = token.Get() ? gcry_sexp_nth_data(token.Get(), 1, &length) : nullptr;
    if (data == nullptr || length > size) {
        return false;
    }
    std::memset(out, 0, size - length);
    std::memcpy(out + size - length, data, length);
    return true;
}

bool BuildData(const uint8_t* bytes, size_t count, Sexp* data) {
    // Longer data breaks the library's S-expressions (it aborts the process).
    if (count > ED25519_MAX_MESSAGE_SIZE) {
        return false;
    }
    return gcry_sexp_build(data->Out(), nullptr,
                           "(data (flags eddsa) (hash-algo sha512) (value %b))",
                           static_cast<int>(count), bytes) == 0;
}

}  // namespace

bool CryptoReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = InitialiseOnce(); });
    return ready;
}

Sha256Digest Sha256(const uint8_t* bytes, size_t count) {
    Sha256Digest digest{};
    if (CryptoReady()) {
        gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes, count);
    }
    return digest;
}

bool IsUsablePublicKey(const PublicKey& key) {
    // y is little-endian with the sign of x in the top bit: any of bits 192..254 set.
    for (size_t i = 24; i < ED25519_KEY_SIZE; ++i) {
        uint8_t bits = i == ED25519_KEY_SIZE - 1 ? key[i] & 0x7F : key[i];
        if (bits != 0) {
            return true;
        }
    }
    return false;
}

bool GenerateKeyPair(SecretKey* secret, PublicKey* key) {
    Sexp parameters, pair;
    if (!CryptoReady() ||
        gcry_sexp_build(parameters.Out(), nullptr,
                        "(genkey (ecc (curve Ed25519) (flags eddsa)))") != 0 ||
        gcry_pk_genkey(pair.Out(), parameters.Get()) != 0) {
        return false;
    }
    Sexp privatePart;
    *privatePart.Out() = gcry_sexp_find_token(pair.Get(), "private-key", 0);
    return privatePart.Get() != nullptr &&
           TokenBytes(privatePart.Get(), "d", secret->data(), secret->size()) &&
           TokenBytes(privatePart.Get(), "q", key->data(), key->size()) && IsUsablePublicKey(*key);
}

bool SignEd25519(const SecretKey& secret, const PublicKey& key, const uint8_t* bytes, size_t count,
                 Signature* signature) {
    Sexp privateKey, data, result;
    if (!CryptoReady() || !IsUsablePublicKey(key) ||
        gcry_sexp_build(privateKey.Out(), nullptr,
                        "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))",
                        static_cast<int>(key.size()), key.data(), static_cast<int>(secret.size()),
                        secret.data()) != 0 ||
        !BuildData(bytes, count, &data) ||
        gcry_pk_sign(result.Out(), data.Get(), privateKey.Get()) != 0) {
        return false;
    }
    return TokenBytes(result.Get(), "r", signature->data(), 32) &&
           TokenBytes(result.Get(), "s", signature->data() + 32, 32);
}

bool VerifyEd25519(const PublicKey& key, const uint8_t* bytes, size_t count,
                   const Signature& signature) {
    Sexp publicKey, data, value;
    return CryptoReady() && IsUsablePublicKey(key) &&
           gcry_sexp_build(publicKey.Out(), nullptr,
                           "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                           static_cast<int>(key.size()), key.data()) == 0 &&
           BuildData(bytes, count, &data) &&
           gcry_sexp_build(value.Out(), nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32,
                           signature.data(), 32, signature.data() + 32) == 0 &&
           gcry_pk_verify(value.Get(), data.Get(), publicKey.Get()) == 0;
}

void WipeBytes(void* bytes, size_t count) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        p[i] = 0;
    }
}
