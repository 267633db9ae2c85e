// A table of signed packages for the tests of every program that checks signatures.
#include "tests/package/signed_packages.h"

#include <gtest/gtest.h>

#include "bytes/little_endian.h"
#include "package/key_file.h"
#include "package/package_item.h"
#include "package/payload_signing.h"
#include "package/signature_record.h"

namespace qx::test {

namespace {

// Builds a small two-group payload, signs it and derives from it a table of package files, each
// with the status a signature check must give. SignedCases signs once, takes the offsets worth
// changing from LayoutOf and the signature record from RecordOf, then makes each variant from a
// copy, so no case sees another's change. Flips and splices are applied to the payload before it
// is packed or framed. PackedFlipped and FrameWithHeaderLength instead change bytes after packing
// or framing.
constexpr uint32_t kPkg0 = PACKAGE_MAGIC_PLAIN;
constexpr uint32_t kPkg1 = PACKAGE_MAGIC_PACKED;

Bytes Image(uint32_t type, uint32_t size) {
    Bytes data(size);
    for (uint32_t i = 0; i < size; ++i) {
        // The pattern starts at the type and steps by 7 modulo 256, so images of different types
        // differ from their first byte. For type 2, byte 36 is 254 and byte 37 wraps to 5.
        data[i] = static_cast<uint8_t>(i * 7 + type);
    }
    return Record(type, 0x01000000, "image " + std::to_string(type), "v1", data);
}

// Where things are in the signed payload: the first data byte of each image, the records.
struct Layout {
    // Byte offsets from the start of the payload. The last two point at the size word that opens
    // the group header and the signature record.
    int64_t remoteData, bootData, mainData, receiverGroup, signature;
};

Layout LayoutOf(const Bytes& payload) {
    // Relies on the order SmallPayload gives: the first group holds the remote image, the next one
    // the boot image and then the main image. The payload must already be signed, as the last
    // offset is counted back from its end.
    PackageItem* root = ParseItems(payload.data(), static_cast<int32_t>(payload.size()));
    // The subtraction is meaningful because the parsed items point into payload itself, so the
    // offsets must be taken while both are alive.
    auto offset = [&](const void* p) { return static_cast<const uint8_t*>(p) - payload.data(); };
    const PackageItem* receiver = root->GetNext();
    // A group's name follows three 32-bit header words, so the header starts 12 bytes before it.
    // The signature record is found from the end, in front of the 4-byte end marker.
    Layout layout{offset(root->GetChild()->GetData()), offset(receiver->GetChild()->GetData()),
                  offset(receiver->GetChild()->GetNext()->GetData()),
                  offset(receiver->GetName()) - 12,
                  static_cast<int64_t>(payload.size()) - 4 - SIGNATURE_RECORD_BYTES};
    DestroyItems(root);
    return layout;
}

// Where the record's data (format, algorithm, key id, signature) begins.
constexpr int64_t kRecordData = 12 + sizeof SIGNATURE_RECORD_NAME + 1;

Bytes Flipped(Bytes bytes, int64_t at) {
    // Works on the by-value copy, so the caller's bytes stay intact. XOR with 1 changes the byte
    // whatever its value was. The index is unchecked and must lie inside the bytes.
    bytes[static_cast<size_t>(at)] ^= 0x01;
    return bytes;
}

// The signed records, a signature record, then what follows it, as one payload.
Bytes Spliced(const Bytes& payload, const Bytes& record, const Bytes& after) {
    // Drops the record and the 4-byte end marker, so a caller that wants a marker must pass one in
    // after.
    Bytes signedPart(payload.begin(), payload.end() - 4 - SIGNATURE_RECORD_BYTES);
    return Concat({signedPart, record, after});
}

Bytes RecordOf(const Bytes& payload) {
    auto end = payload.end() - 4;
    return Bytes(end - SIGNATURE_RECORD_BYTES, end);
}

// The signature record with its data cut to 40 bytes, its size word to match.
Bytes Truncated(const Bytes& record) {
    Bytes cut(record.begin(), record.end() - 40);
    // Without the smaller size word the record would claim 40 bytes of whatever follows it, and
    // the case would test something other than a short record.
    qx::WriteLe32(cut.data(), SIGNATURE_RECORD_SIZE - 40);
    return cut;
}

// A package whose header gives a payload length apart from the trailer's.
Bytes FrameWithHeaderLength(const Bytes& payload, uint32_t headerLength) {
    Bytes package = Frame(kPkg0, payload);
    // Overwrites the length word at offset 4 after framing, which leaves the trailer with the true
    // length.
    qx::WriteLe32(package.data() + 4, headerLength);
    return package;
}

Bytes PackedFlipped(const Bytes& payload) {
    Bytes packed = Pack(payload);
    // Damages the packed stream itself, so the failure comes while unpacking and before any
    // signature can be looked at.
    return Frame(kPkg1, Flipped(packed, static_cast<int64_t>(packed.size() / 2)));
}

}  // namespace

TestKey TestKey::Make() {
    TestKey key;
    // A failure marks the running test as failed, but the key is still returned because this
    // function cannot use ASSERT.
    EXPECT_TRUE(GenerateKeyPair(&key.secret, &key.key));
    return key;
}

std::string TestKey::PrivateText() const {
    return PrivateKeyText(secret, key);
}

std::string TestKey::PublicText() const {
    return PublicKeyText(key);
}

Bytes SmallPayload() {
    // LayoutOf depends on this order of groups and images, and the table on the sizes: with 9000
    // bytes in the type-2 image, mainData + 8999 is its last byte.
    return Concat({Group("Rc", 0x01140500, Image(4, 3000)),
                   Group("Rx", 0x01160400, Concat({Image(1, 2000), Image(2, 9000)})), EndMarker()});
}

Bytes SignedSmallPayload(const TestKey& key) {
    Bytes plain = SmallPayload(), payload;
    std::string fault;
    EXPECT_TRUE(SignPayload(plain.data(), static_cast<uint32_t>(plain.size()), key.secret, key.key,
                            &payload, &fault))
        << fault;
    return payload;
}

// Where a flip lands decides the status. In the signed records it leaves the signature record well
// formed, so the signature is bad. In the record's size, type or name it makes the record damaged,
// and in the key id it names a key nobody trusts.
std::vector<SignedCase> SignedCases(const TestKey& trusted, const TestKey& other) {
    using S = SignatureStatus;
    const Bytes payload = SignedSmallPayload(trusted);
    const Layout at = LayoutOf(payload);
    const Bytes record = RecordOf(payload);
    // Split in two because a hex escape takes every hex digit after it: in one literal the E of
    // ELF would become part of the escape.
    const Bytes host = Text(
        "\x7F"
        "ELF a host program's bytes");
    // Offsets from here: 0 is the size word, 4 the type word, 12 the name. The case that cuts the
    // record off uses this offset as the header's payload length, which ends the payload just
    // before the record. It must count as damaged and not as unsigned.
    const int64_t sig = at.signature;
    return {
        {"SignedPlain", Frame(kPkg0, payload), S::kVerified},
        {"SignedPacked", Frame(kPkg1, Pack(payload)), S::kVerified},
        {"SignedAttachedToAHostFile", Concat({host, Frame(kPkg0, payload)}), S::kVerified},
        {"SignedPackedAttachedToAHostFile", Concat({host, Frame(kPkg1, Pack(payload))}),
         S::kVerified},
        {"RemoteImageByteChanged", Frame(kPkg0, Flipped(payload, at.remoteData + 100)),
         S::kBadSignature},
        {"BootImageByteChanged", Frame(kPkg0, Flipped(payload, at.bootData)), S::kBadSignature},
        {"MainImageByteChanged", Frame(kPkg0, Flipped(payload, at.mainData + 8999)),
         S::kBadSignature},
        {"GroupHeaderNameChanged", Frame(kPkg0, Flipped(payload, at.receiverGroup + 12)),
         S::kBadSignature},
        {"GroupHeaderSizeWordChanged", Frame(kPkg0, Flipped(payload, at.receiverGroup)),
         S::kBadSignature},
        {"GroupHeaderVersionChanged", Frame(kPkg0, Flipped(payload, at.receiverGroup + 10)),
         S::kBadSignature},
        {"PackedImageByteChanged", Frame(kPkg1, Pack(Flipped(payload, at.mainData))),
         S::kBadSignature},
        {"PackedStreamByteChanged", PackedFlipped(payload), S::kDamaged, "does not unpack"},
        {"SignatureBytesChanged", Frame(kPkg0, Flipped(payload, sig + SIGNATURE_RECORD_BYTES - 1)),
         S::kBadSignature},
        {"KeyIdChanged", Frame(kPkg0, Flipped(payload, sig + kRecordData + 8)), S::kUnknownKey},
        {"SignatureSizeWordChanged", Frame(kPkg0, Flipped(payload, sig)), S::kDamaged,
         "signature record at offset"},
        {"SignatureTypeWordChanged", Frame(kPkg0, Flipped(payload, sig + 4)), S::kDamaged,
         "not that of a signature record"},
        {"SignatureNameChanged", Frame(kPkg0, Flipped(payload, sig + 12)), S::kDamaged,
         "its name is not"},
        {"EndMarkerChanged", Frame(kPkg0, Flipped(payload, payload.size() - 1)), S::kDamaged,
         "the end marker does not follow it"},
        {"UnknownKey", Frame(kPkg0, SignedSmallPayload(other)), S::kUnknownKey},
        {"TwoSignatureRecords",
         Frame(kPkg0, Spliced(payload, Concat({record, record}), EndMarker())), S::kDamaged,
         "a second signature record"},
        {"SignatureRecordNotLast",
         Frame(kPkg0, Spliced(payload, Concat({record, Record(7, 0, "notes", "", Text("x"))}),
                              EndMarker())),
         S::kDamaged, "not the last record"},
        {"TruncatedSignatureRecord", Frame(kPkg0, Spliced(payload, Truncated(record), EndMarker())),
         S::kDamaged, "holds 40 data bytes, not 80"},
        {"HeaderLengthCutsTheRecordOff", FrameWithHeaderLength(payload, static_cast<uint32_t>(sig)),
         S::kDamaged, "the header gives a payload length"},
        {"Unsigned", Frame(kPkg0, SmallPayload()), S::kUnsigned},
        {"UnsignedPacked", Frame(kPkg1, Pack(SmallPayload())), S::kUnsigned},
    };
}

}  // namespace qx::test
