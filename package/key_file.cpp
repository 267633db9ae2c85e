// The text of key files.
#include "package/key_file.h"

#include "bytes/hex_text.h"

namespace {

// Whether text holds nothing after position at but blanks and line ends.
bool OnlyBlanksFrom(const std::string& text, size_t at) {
    return text.find_first_not_of(" \t\r\n", at) == std::string::npos;
}

// Reads prefix, then the fields' hex digits separated by single blanks, then the line end.
bool ParseKeyLine(const std::string& text, const std::string& prefix, uint8_t* const* fields,
                  size_t count) {
    // Text shorter than the prefix, empty text included, compares unequal and is refused here.
    if (text.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    size_t at = prefix.size();
    for (size_t i = 0; i < count; ++i) {
        // Fields after the first need exactly one blank before them; a second blank would be
        // passed on as the first hex digit. The length test comes first so that text[at] is not
        // read past the end.
        if (i > 0 && (at >= text.size() || text[at++] != ' ')) {
            return false;
        }
        if (!qx::ParseHexBytes(text, at, fields[i], ED25519_KEY_SIZE)) {
            return false;
        }
        // Two digits for each key byte: in a private key file the 26-character prefix puts the
        // secret at positions 26 to 89, the blank at 90 and the public key at 91 to 154.
        at += 2 * ED25519_KEY_SIZE;
    }
    // A missing line end passes, as do CR LF and trailing blank lines, but a further field does
    // not.
    return OnlyBlanksFrom(text, at);
}

}  // namespace

std::string PublicKeyText(const PublicKey& key) {
    return PUBLIC_KEY_PREFIX + qx::HexText(key.data(), key.size()) + "\n";
}

bool ParsePublicKeyText(const std::string& text, PublicKey* key, std::string* fault) {
    // The digits are decoded straight into *key, so its contents count only when true is returned.
    uint8_t* fields[] = {key->data()};
    if (!ParseKeyLine(text, PUBLIC_KEY_PREFIX, fields, 1)) {
        *fault = "not a public key file (one line: \"" + std::string(PUBLIC_KEY_PREFIX) +
                 "\" and 64 hex digits)";
        return false;
    }
    if (!IsUsablePublicKey(*key)) {
        *fault = "not a usable Ed25519 public key";
        return false;
    }
    return true;
}

std::string PrivateKeyText(const SecretKey& secret, const PublicKey& key) {
    return PRIVATE_KEY_PREFIX + qx::HexText(secret.data(), secret.size()) + " " +
           qx::HexText(key.data(), key.size()) + "\n";
}

bool ParsePrivateKeyText(const std::string& text, SecretKey* secret, PublicKey* key,
                         std::string* fault) {
    uint8_t* fields[] = {secret->data(), key->data()};
    if (!ParseKeyLine(text, PRIVATE_KEY_PREFIX, fields, 2)) {
        *fault = "not a private key file (one line: \"" + std::string(PRIVATE_KEY_PREFIX) +
                 "\", 64 hex digits, a blank, 64 hex digits)";
        return false;
    }
    // Only the public half is tested here; whether the two halves belong together shows in
    // SignPayload.
    if (!IsUsablePublicKey(*key)) {
        *fault = "its public key is not a usable Ed25519 public key";
        return false;
    }
    return true;
}
