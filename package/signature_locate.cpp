// Finding the signature record in a plain record list.
#include "package/signature_locate.h"

#include <cstring>
#include <vector>

#include "bytes/little_endian.h"

namespace {

// Where the record of a signed package begins: right before the 4-byte end marker at the end.
int64_t TailOffset(uint32_t length) {
    return static_cast<int64_t>(length) - 4 - SIGNATURE_RECORD_BYTES;
}

// What the top-level walk from offset 0 found.
struct Walk {
    std::vector<int64_t> signatures;  // offsets of records of the signature type
    bool reachedTail = false;         // a record starts at TailOffset
    int64_t faultAt = -1;             // the record the walk stopped at, when it broke
};

Walk WalkTopLevel(const uint8_t* payload, uint32_t length) {
    Walk walk;
    const int64_t tail = TailOffset(length);
    for (int64_t at = 0; at < length;) {
        RecordView record;
        RecordStatus status = ReadRecord(payload + at, length - at, &record);
        if (status == RecordStatus::kEndMarker) {
            break;
        }
        if (status != RecordStatus::kRecord) {
            walk.faultAt = at;
            break;
        }
        walk.reachedTail = walk.reachedTail || at == tail;
        if (record.type == ITEM_TYPE_SIGNATURE) {
            walk.signatures.push_back(at);
        }
        at += 4 + static_cast<int64_t>(record.size);
    }
    return walk;
}

// Whether the bytes at the tail carry any of the record's marks: its size word, its type
// word or its name. One changed byte spoils at most one of them.
bool TailClaimsSignature(const uint8_t* payload, uint32_t length) {
    int64_t at = TailOffset(length);
    if (at < 0) {
        return false;
    }
    const uint8_t* p = payload + at;
    return qx::ReadLe32(p) == SIGNATURE_RECORD_SIZE || qx::ReadLe32(p + 4) == ITEM_TYPE_SIGNATURE ||
           std::memcmp(p + 12, SIGNATURE_RECORD_NAME, sizeof SIGNATURE_RECORD_NAME) == 0;
}

// Whether the record the walk broke at begins like a signature record.
bool BrokenRecordIsSignature(const uint8_t* payload, int64_t length, int64_t at) {
    int64_t left = length - at;
    return (left >= 8 && qx::ReadLe32(payload + at + 4) == ITEM_TYPE_SIGNATURE) ||
           (left >= 4 && qx::ReadLe32(payload + at) == SIGNATURE_RECORD_SIZE);
}

SignaturePlacement Damaged(int64_t offset, const std::string& what) {
    SignaturePlacement placement;
    placement.placement = Placement::kDamaged;
    placement.offset = offset;
    placement.fault = "signature record at offset " + std::to_string(offset) + ": " + what;
    return placement;
}

const char* ReadFault(RecordStatus status) {
    switch (status) {
        case RecordStatus::kRunsPastEnd:
            return "its size runs past the end of the payload";
        case RecordStatus::kTooShort:
            return "its size leaves no room for its fields";
        case RecordStatus::kNameUnterminated:
            return "its name has no NUL inside the record";
        case RecordStatus::kDescriptionUnterminated:
            return "its description has no NUL inside the record";
        default:
            return "it is cut short";
    }
}

// Decodes the record at the tail strictly, and the end marker after it.
SignaturePlacement ReadTail(const uint8_t* payload, uint32_t length) {
    int64_t at = TailOffset(length);
    RecordView view;
    RecordStatus status = ReadRecord(payload + at, length - at, &view);
    if (status != RecordStatus::kRecord) {
        return Damaged(at, ReadFault(status));
    }
    if (view.type != ITEM_TYPE_SIGNATURE || view.size != SIGNATURE_RECORD_SIZE) {
        return Damaged(at, "its size or type word is not that of a signature record");
    }
    SignaturePlacement placement;
    std::string fault;
    if (!ParseSignatureRecord(view, &placement.record, &fault)) {
        return Damaged(at, fault);
    }
    if (qx::ReadLe32(payload + length - 4) != 0) {
        return Damaged(at, "the end marker does not follow it");
    }
    placement.placement = Placement::kFound;
    placement.offset = at;
    return placement;
}

// A signature record found by the walk where a signed package cannot have one.
SignaturePlacement Misplaced(const uint8_t* payload, int64_t length, int64_t at) {
    RecordView view;
    ReadRecord(payload + at, length - at, &view);
    SignatureRecord record;
    std::string fault;
    if (!ParseSignatureRecord(view, &record, &fault)) {
        return Damaged(at, fault);
    }
    return Damaged(at, "it is not the last record before the end marker at the end of the payload");
}

}  // namespace

SignaturePlacement LocateSignature(const uint8_t* payload, uint32_t length) {
    Walk walk = WalkTopLevel(payload, length);
    if (TailClaimsSignature(payload, length)) {
        SignaturePlacement tail = ReadTail(payload, length);
        for (int64_t at : walk.signatures) {
            if (tail.placement == Placement::kFound && at != tail.offset) {
                return Damaged(at, "a second signature record; the last is at offset " +
                                       std::to_string(tail.offset));
            }
        }
        tail.reachedByWalk = walk.reachedTail;
        return tail;
    }
    if (walk.signatures.size() > 1) {
        return Damaged(walk.signatures[0], "one of " + std::to_string(walk.signatures.size()) +
                                               " signature records; a package has at most one");
    }
    if (walk.signatures.size() == 1) {
        return Misplaced(payload, length, walk.signatures[0]);
    }
    if (walk.faultAt >= 0 && BrokenRecordIsSignature(payload, length, walk.faultAt)) {
        return Damaged(walk.faultAt, "it is cut short or broken");
    }
    return SignaturePlacement{};
}
