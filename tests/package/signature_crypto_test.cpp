// The cryptography of signed packages: Ed25519 as RFC 8032 defines it, SHA-256, keys the
// library must never see, and the text of key files.
#include <gtest/gtest.h>

#include <string>

#include "bytes/hex_text.h"
#include "package/key_file.h"
#include "package/signature_crypto.h"

namespace {

// Checks signing, verifying and hashing against known answers and fresh key pairs, then checks
// that key file texts survive a round trip and that malformed ones are refused. FromHex turns hex
// literals into fixed-size arrays, and the RFC 8032 secret, key and signature made with it at
// namespace scope are shared by both suites. The crypto cases pass keys and messages straight to
// the primitives. The key file cases write a text, parse it back and compare the bytes, or match
// the fault that a refusal leaves.
template <size_t N>
std::array<uint8_t, N> FromHex(const std::string& hex) {
    std::array<uint8_t, N> bytes{};
    // ASSERT macros need a function returning void, so a bad literal is recorded as a failure here
    // and the array is still returned.
    EXPECT_TRUE(qx::ParseHexBytes(hex, 0, bytes.data(), N)) << hex;
    return bytes;
}

// RFC 8032, section 7.1, TEST 1: the empty message.
const SecretKey kRfcSecret =
    FromHex<32>("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const PublicKey kRfcKey =
    FromHex<32>("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const Signature kRfcSignature = FromHex<64>(
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
    "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");

TEST(SignatureCryptoTest, SignsAndVerifiesAsRfc8032Does) {
    Signature signature{};
    ASSERT_TRUE(SignEd25519(kRfcSecret, kRfcKey, nullptr, 0, &signature));
    // Ed25519 signing is deterministic: the same secret and message give the same 64 bytes, so the
    // whole signature can be compared with the published one.
    EXPECT_EQ(signature, kRfcSignature);
    EXPECT_TRUE(VerifyEd25519(kRfcKey, nullptr, 0, kRfcSignature));
    const uint8_t one = 0;
    // A single zero byte is a different message from the empty one, so the signature of the empty
    // message must fail here.
    EXPECT_FALSE(VerifyEd25519(kRfcKey, &one, 1, kRfcSignature));
    Signature changed = kRfcSignature;
    // Flips one bit in the first half of the signature: byte 10 goes from 0xe2 to 0xa2.
    changed[10] ^= 0x40;
    EXPECT_FALSE(VerifyEd25519(kRfcKey, nullptr, 0, changed));
}

TEST(SignatureCryptoTest, GeneratedKeysSignWhatTheyVerify) {
    SecretKey secret{};
    PublicKey key{}, other{};
    ASSERT_TRUE(GenerateKeyPair(&secret, &key));
    SecretKey unused{};
    ASSERT_TRUE(GenerateKeyPair(&unused, &other));
    // Guards against a generator that hands out the same pair twice, which would also make the
    // last check below meaningless.
    EXPECT_NE(key, other);
    const uint8_t message[] = {1, 2, 3};
    Signature signature{};
    ASSERT_TRUE(SignEd25519(secret, key, message, sizeof message, &signature));
    EXPECT_TRUE(VerifyEd25519(key, message, sizeof message, signature));
    EXPECT_FALSE(VerifyEd25519(other, message, sizeof message, signature));
}

TEST(SignatureCryptoTest, MessagesTheLibraryCannotTakeAreRefusedNotPassedOn) {
    // One byte over the limit is the smallest message that must be refused.
    std::vector<uint8_t> large(ED25519_MAX_MESSAGE_SIZE + 1, 7);
    Signature signature{};
    EXPECT_FALSE(SignEd25519(kRfcSecret, kRfcKey, large.data(), large.size(), &signature));
    EXPECT_FALSE(VerifyEd25519(kRfcKey, large.data(), large.size(), kRfcSignature));
}

TEST(SignatureCryptoTest, Sha256OfAbcIsTheStandardOne) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    Sha256Digest digest = Sha256(abc, 3);
    EXPECT_EQ(qx::HexText(digest.data(), digest.size()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Keys whose y coordinate is below 2^192 make the library abort: they never reach it.
TEST(SignatureCryptoTest, KeysThatWouldAbortTheLibraryAreUnusable) {
    struct Case {
        const char* name;
        PublicKey key;
        // The bytes are little-endian, so byte 24 is the first one worth 2^192 (24 * 8 = 192). A
        // 01 there gives y = 2^192, the smallest usable value. In the sign-bit case y is just
        // 0x55: the 80 in byte 31 sets the sign bit, which is no part of y and must not make the
        // key look large enough.
        bool usable;
    } cases[] = {
        {"Zero", PublicKey{}, false},
        {"One", FromHex<32>("01" + std::string(62, '0')), false},
        {"Below2To192WithTheSignBit",
         FromHex<32>(std::string(2, '5') + std::string(60, '0') + "80"), false},
        {"Byte24Set", FromHex<32>(std::string(48, '0') + "01" + std::string(14, '0')), true},
        {"TopByteSet", FromHex<32>(std::string(62, '0') + "01"), true},
        {"Rfc8032", kRfcKey, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsUsablePublicKey(c.key), c.usable);
        if (!c.usable) {
            // Verification has to refuse such a key by itself, without relying on its caller to
            // have asked IsUsablePublicKey. An abort would end the whole test program, not just
            // fail this case.
            EXPECT_FALSE(VerifyEd25519(c.key, nullptr, 0, kRfcSignature));
        }
    }
}

TEST(KeyFileTest, KeysComeBackFromTheirText) {
    PublicKey key{};
    SecretKey secret{};
    std::string fault;
    ASSERT_TRUE(ParsePublicKeyText(PublicKeyText(kRfcKey), &key, &fault)) << fault;
    EXPECT_EQ(key, kRfcKey);
    // Cleared so that the comparison below proves the private key text filled in the public key
    // too, and not the earlier parse.
    key = {};
    ASSERT_TRUE(ParsePrivateKeyText(PrivateKeyText(kRfcSecret, kRfcKey), &secret, &key, &fault))
        << fault;
    EXPECT_EQ(secret, kRfcSecret);
    EXPECT_EQ(key, kRfcKey);
    EXPECT_EQ(PublicKeyText(kRfcKey),
              "quenstral-ed25519-public "
              "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a\n");
}

TEST(KeyFileTest, RefusesTextsThatAreNotKeyFiles) {
    const std::string hex = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
    // A run of one letter is easy to search for in the fault texts, and differs from the public
    // key's digits.
    const std::string secretHex = std::string(64, 'a');
    struct Case {
        const char* name;
        std::string text;
        bool isPublic;
        // A part of the expected fault, searched for as a substring, so the full wording may say
        // more.
        const char* fault;
    } cases[] = {
        {"Empty", "", true, "not a public key file"},
        {"OtherPrefix", "ssh-ed25519 " + hex + "\n", true, "not a public key file"},
        {"ShortKey", PUBLIC_KEY_PREFIX + hex.substr(2) + "\n", true, "not a public key file"},
        {"NotHex", PUBLIC_KEY_PREFIX + std::string(64, 'g') + "\n", true, "not a public key file"},
        {"TrailingText", PUBLIC_KEY_PREFIX + hex + " more\n", true, "not a public key file"},
        {"UnusableKey", PUBLIC_KEY_PREFIX + std::string(64, '0') + "\n", true, "not a usable"},
        {"PrivateAsPublic", PRIVATE_KEY_PREFIX + secretHex + " " + hex + "\n", true,
         "not a public key file"},
        {"PublicAsPrivate", PUBLIC_KEY_PREFIX + hex + "\n", false, "not a private key file"},
        {"PrivateWithoutPublic", PRIVATE_KEY_PREFIX + secretHex + "\n", false,
         "not a private key file"},
        {"PrivateWithUnusablePublic",
         PRIVATE_KEY_PREFIX + secretHex + " " + std::string(64, '0') + "\n", false, "not a usable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PublicKey key{};
        SecretKey secret{};
        std::string fault;
        bool parsed = c.isPublic ? ParsePublicKeyText(c.text, &key, &fault)
                                 : ParsePrivateKeyText(c.text, &secret, &key, &fault);
        EXPECT_FALSE(parsed);
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        // A private key file's text never shows in what is said about it.
        EXPECT_EQ(fault.find(secretHex), std::string::npos);
    }
}

}  // namespace
