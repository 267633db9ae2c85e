// A validating walk over a plain record list that says where a list breaks the limits of a
// valid list, which the loader's parser silently stops at.
#include "tools/quenstral-pkg/record_walk.h"

#include <climits>
#include <vector>

#include "package/package_item.h"
#include "package/record_reader.h"

namespace {

// Checks a plain record list and all its nested group lists, and describes the first fault found.
// FindRecordListFault keeps a stack of spans still to check, and WalkList reads one span record by
// record and hands back the spans of its groups. Using a stack instead of recursion means that a
// list is walked to its end before the lists inside it, so a fault in a later sibling is reported
// ahead of one within an earlier group. Offsets count from the start of the payload at every
// depth.
struct ListSpan {
    int64_t start;
    int64_t end;
    int depth;
};

std::string Fault(RecordStatus status, int64_t at, const RecordView& record, int64_t listEnd) {
    std::string where = "record at offset " + std::to_string(at) + ": ";
    std::string size = std::to_string(record.size);
    // The size word does not count its own 4 bytes: a record at offset 0 with size 17 ends at 21.
    std::string recordEnd = std::to_string(at + 4 + static_cast<int64_t>(record.size));
    switch (status) {
        case RecordStatus::kSizeWordCut:
            return where + "only " + std::to_string(listEnd - at) +
                   " bytes left for the size word before the end of the list at " +
                   std::to_string(listEnd);
        case RecordStatus::kRunsPastEnd:
            return where + "size " + size + " runs past the end of the list at " +
                   std::to_string(listEnd);
        case RecordStatus::kTooShort:
            return where + "size " + size +
                   " leaves no room for type, version, name and description (at least 10)";
        case RecordStatus::kNameUnterminated:
            return where + "name has no NUL before the end of the record at " + recordEnd;
        case RecordStatus::kDescriptionUnterminated:
            return where + "description has no NUL before the end of the record at " + recordEnd;
        default:
            return std::string();
    }
}

// Walks one list; pushes its groups' nested lists. Returns the list's first fault.
std::string WalkList(const uint8_t* payload, const ListSpan& list, std::vector<ListSpan>* groups) {
    // A list may end at its span's end or at an end marker. Bytes after a marker are not looked
    // at.
    for (int64_t at = list.start; at < list.end;) {
        RecordView record;
        RecordStatus status = ReadRecord(payload + at, list.end - at, &record);
        if (status == RecordStatus::kEndMarker) {
            break;
        }
        if (status != RecordStatus::kRecord) {
            return Fault(status, at, record, list.end);
        }
        int64_t dataStart = record.data - payload;
        // An empty group is valid and has no nested list to check.
        if (record.type == ITEM_TYPE_GROUP && record.dataLength > 0) {
            // The top list has depth 0, so nested lists are accepted down to depth
            // kMaxRenderDepth, the same limit at which the report stops descending.
            if (list.depth + 1 > kMaxRenderDepth) {
                return "group at offset " + std::to_string(at) + " nests deeper than " +
                       std::to_string(kMaxRenderDepth) + " levels";
            }
            groups->push_back({dataStart, dataStart + record.dataLength, list.depth + 1});
        }
        // Computed in 64 bits, so a large size word cannot wrap the offset and send the walk
        // backwards.
        at += 4 + static_cast<int64_t>(record.size);
    }
    return std::string();
}

}  // namespace

std::string FindRecordListFault(const uint8_t* payload, uint32_t length) {
    // The whole payload is the first span, at depth 0, with its end capped at INT32_MAX.
    std::vector<ListSpan> pending{{0, length > INT32_MAX ? INT32_MAX : length, 0}};
    while (!pending.empty()) {
        ListSpan list = pending.back();
        pending.pop_back();
        std::vector<ListSpan> groups;
        std::string fault = WalkList(payload, list, &groups);
        if (!fault.empty()) {
            return fault;
        }
        // Nested lists are checked in the order their groups appear.
        pending.insert(pending.end(), groups.rbegin(), groups.rend());
    }
    return std::string();
}
