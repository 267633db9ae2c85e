// The text of key files: a public key (.pub), which others may read and trust, and a private
// key (.key), which signs and stays with its owner.
//
//   .pub  "quenstral-ed25519-public " + 64 hex digits of the public key, then a line end
//   .key  "quenstral-ed25519-private " + 64 hex digits of the secret seed + " " + 64 hex digits
//         of the public key, then a line end
#pragma once
#include <string>

#include "package/signature_crypto.h"

inline constexpr char PUBLIC_KEY_PREFIX[] = "quenstral-ed25519-public ";
inline constexpr char PRIVATE_KEY_PREFIX[] = "quenstral-ed25519-private ";

std::string PublicKeyText(const PublicKey& key);

// False with *fault (a few words, never the file's text) when text is not a public key file,
// or holds a key the library cannot use.
bool ParsePublicKeyText(const std::string& text, PublicKey* key, std::string* fault);

std::string PrivateKeyText(const SecretKey& secret, const PublicKey& key);

// As ParsePublicKeyText for a private key file; *fault never quotes the file.
bool ParsePrivateKeyText(const std::string& text, SecretKey* secret, PublicKey* key,
                         std::string* fault);
