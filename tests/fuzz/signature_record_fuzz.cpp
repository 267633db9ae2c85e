// The signature record's parser on a plain record list of any bytes: finding the record from
// the end and from the start, decoding it, and checking it against a trusted key (the RFC 8032
// test key, whose signatures the kept inputs carry, so changed signatures reach the library).
// It reads nothing outside the list, ends, and says what is wrong in one line.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "bytes/hex_text.h"
#include "package/package_signature.h"
#include "package/signature_locate.h"

namespace {

const TrustStore& Trust() {
    static const TrustStore trust = [] {
        TrustStore store;
        PublicKey key{};
        qx::ParseHexBytes("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", 0,
                          key.data(), key.size());
        store.Add(key, "RFC 8032 test key");
        return store;
    }();
    return trust;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) {
        return 0;
    }
    // A copy of exactly the input's size, so a read past the list's end is caught.
    std::unique_ptr<uint8_t[]> list(new uint8_t[size]);
    std::memcpy(list.get(), data, size);
    const uint32_t length = static_cast<uint32_t>(size);
    SignaturePlacement placement = LocateSignature(list.get(), length);
    SignatureCheck check = CheckPayloadSignature(list.get(), length, Trust());
    bool found = placement.placement == Placement::kFound;
    // A record found is the one before the end marker that ends the list.
    if (found && placement.offset + SIGNATURE_RECORD_BYTES + 4 != length) {
        __builtin_trap();
    }
    if (found != check.hasKeyId || DescribeSignatureCheck(check).find('\n') != std::string::npos) {
        __builtin_trap();
    }
    return 0;
}
