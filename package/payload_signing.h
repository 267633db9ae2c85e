// Signing a plain record list: its top-level records, without any earlier signature record,
// then a new signature record over them, then the end marker.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "package/signature_crypto.h"

// Fills *signedPayload with every top-level record of payload but those of the signature
// type, each byte for byte (nested lists included), then the signature record made with
// secret (whose public half is key) over those records, then the end marker. Bytes after
// the end marker are dropped, being never read. False with *fault when the top-level list
// breaks the limits of a valid list, or the signature cannot be made.
bool SignPayload(const uint8_t* payload, uint32_t length, const SecretKey& secret,
                 const PublicKey& key, std::vector<uint8_t>* signedPayload, std::string* fault);
