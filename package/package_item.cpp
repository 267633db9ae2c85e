// The item tree: list operations, parsing of record lists and destruction without recursion.
#include "package/package_item.h"

#include <new>

#include "package/record_reader.h"

namespace {

// Destroys a binary tree (child = left, next = right) by rotating every child up into the
// next chain, so each node is freed with empty links and no recursion happens.
void DestroyChain(PackageItem* node) {
    while (node != nullptr) {
        PackageItem* child = node->child;
        if (child != nullptr) {
            node->child = child->next;
            child->next = node;
            node = child;
            continue;
        }
        PackageItem* next = node->next;
        node->next = nullptr;
        delete node;
        node = next;
    }
}

// Groups whose nested list is still to be parsed form a stack linked through their child
// field (free until then), so nesting of any depth needs neither recursion nor allocation.
struct PendingGroups {
    PackageItem* top = nullptr;

    void Push(PackageItem* group) {
        group->child = top;
        top = group;
    }
    PackageItem* Pop() {
        PackageItem* group = top;
        top = group->child;
        group->child = nullptr;
        return group;
    }
    // Gives every waiting group an empty child list again.
    void Clear() {
        while (top != nullptr) {
            Pop();
        }
    }
};

PackageItem* MakeNode(const RecordView& record) {
    PackageItem* node = new (std::nothrow) PackageItem;
    if (node != nullptr) {
        node->name = record.name;
        node->description = record.description;
        node->data = record.data;
        node->dataLength = record.dataLength;
        node->type = record.type;
        node->version = record.version;
    }
    return node;
}

// Parses one list level; groups with data are left on pending for their own turn.
PackageItem* ParseList(const uint8_t* p, int32_t length, PendingGroups* pending, bool* oom) {
    PackageItem* head = nullptr;
    PackageItem* tail = nullptr;
    int64_t left = length;
    while (left > 0) {
        RecordView record;
        if (ReadRecord(p, left, &record) != RecordStatus::kRecord) {
            break;
        }
        PackageItem* node = MakeNode(record);
        if (node == nullptr) {
            *oom = true;
            break;
        }
        left -= 4 + static_cast<int64_t>(record.size);
        p += 4 + static_cast<int64_t>(record.size);
        // Appending at the known tail keeps long crafted lists linear in time.
        if (head == nullptr) {
            head = node;
        } else {
            Append(tail, node);
        }
        tail = node;
        if (node->type == ITEM_TYPE_GROUP && node->dataLength > 0) {
            pending->Push(node);
        }
    }
    return head;
}

}  // namespace

PackageItem::~PackageItem() {
    DestroyChain(child);
    DestroyChain(next);
}

PackageItem* FindItem(PackageItem* start, int32_t index) {
    if (index < 0) {
        return nullptr;
    }
    PackageItem* item = start;
    for (int32_t i = 0; i < index && item != nullptr; ++i) {
        item = item->next;
    }
    return item;
}

PackageItem* Append(PackageItem* head, PackageItem* item) {
    PackageItem* last = head;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = item;
    item->next = nullptr;
    return head;
}

PackageItem* ParseItems(const uint8_t* bytes, int32_t length, bool* outOfMemory) {
    bool oom = false;
    PendingGroups pending;
    PackageItem* head = ParseList(bytes, length, &pending, &oom);
    while (pending.top != nullptr && !oom) {
        PackageItem* group = pending.Pop();
        group->child = ParseList(group->data, group->dataLength, &pending, &oom);
    }
    pending.Clear();
    if (outOfMemory != nullptr) {
        *outOfMemory = oom;
    }
    return head;
}

PackageItem* ParseItems(const uint8_t* bytes, int32_t length) {
    return ParseItems(bytes, length, nullptr);
}

void DestroyItems(PackageItem* head) {
    DestroyChain(head);
}
