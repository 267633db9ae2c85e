// Decoding of one record of a record list, with the limits of a valid list.
#include "package/record_reader.h"

#include <cstring>

#include "bytes/little_endian.h"

// Decodes one record by checking its size word against the bytes left, then finding the two NULs
// that end its texts, and only then filling in the fields. Callers step through a list by adding 4
// + size to the position after each kRecord.
RecordStatus ReadRecord(const uint8_t* p, int64_t left, RecordView* record) {
    if (left < 4) {
        return RecordStatus::kSizeWordCut;
    }
    record->size = qx::ReadLe32(p);
    if (record->size == 0) {
        return RecordStatus::kEndMarker;
    }
    // Added in 64 bits because a size of 0xFFFFFFFF would wrap to 3 in 32 bits and pass.
    if (4 + static_cast<int64_t>(record->size) > left) {
        return RecordStatus::kRunsPastEnd;
    }
    if (record->size < kMinRecordSize) {
        return RecordStatus::kTooShort;
    }
    const uint8_t* end = p + 4 + record->size;
    const uint8_t* name = p + 12;
    const uint8_t* nameNul = static_cast<const uint8_t*>(std::memchr(name, 0, end - name));
    if (nameNul == nullptr) {
        return RecordStatus::kNameUnterminated;
    }
    // If the name's NUL is the record's last byte, this equals end and the search over zero bytes
    // finds nothing.
    const uint8_t* description = nameNul + 1;
    const uint8_t* descriptionNul =
        static_cast<const uint8_t*>(std::memchr(description, 0, end - description));
    if (descriptionNul == nullptr) {
        return RecordStatus::kDescriptionUnterminated;
    }
    record->type = qx::ReadLe32(p + 4);
    record->version = qx::ReadLe32(p + 8);
    record->name = reinterpret_cast<const char*>(name);
    record->description = reinterpret_cast<const char*>(description);
    record->data = descriptionNul + 1;
    // Data is whatever remains, possibly nothing: size 15 with name "ab" and an empty description
    // leaves 15 - 8 - 3 - 1 = 3 bytes.
    record->dataLength = static_cast<int32_t>(end - record->data);
    return RecordStatus::kRecord;
}
