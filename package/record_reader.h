// Decoding of one record of a record list, with the limits of a valid list.
#pragma once
#include <cstdint>

// What ReadRecord found at a read position.
enum class RecordStatus {
    kRecord,                   // a complete record
    kEndMarker,                // a size word of 0
    kSizeWordCut,              // fewer than 4 bytes left for the size word
    kRunsPastEnd,              // 4 + size is more than the bytes left in the list
    kTooShort,                 // size below 10: no room for type, version and two NULs
    kNameUnterminated,         // no NUL ends the name inside the record
    kDescriptionUnterminated,  // no NUL ends the description inside the record
};

// One decoded record; texts and data point into the list's bytes.
struct RecordView {
    uint32_t size = 0;
    uint32_t type = 0;
    uint32_t version = 0;
    const char* name = nullptr;
    const char* description = nullptr;
    const uint8_t* data = nullptr;
    int32_t dataLength = 0;
};

// Decodes the record at p with left bytes remaining in its list (left > 0). Reads nothing
// outside [p, p + left). Fills *record (size always, the rest only for kRecord).
RecordStatus ReadRecord(const uint8_t* p, int64_t left, RecordView* record);

// Length of the smallest valid record's fields after its size word: type, version, two NULs.
inline constexpr uint32_t kMinRecordSize = 10;
