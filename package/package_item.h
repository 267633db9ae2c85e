// One record of a firmware package as a tree node, and the operations that build and walk
// record lists.
#pragma once
#include <cstdint>

// Item type of a group: its data is a nested record list.
inline constexpr uint32_t ITEM_TYPE_GROUP = 0x110;

// A node of the item tree. Texts and data point into the payload buffer of the package that
// owns the tree; a node owns the nodes reachable through next and child.
class PackageItem {
  public:
    PackageItem() = default;
    // Destroys every node after this one in its list and the whole child subtree, without
    // recursion, so lists and nestings of any length are safe.
    ~PackageItem();
    PackageItem(const PackageItem&) = delete;
    PackageItem& operator=(const PackageItem&) = delete;

    PackageItem* GetNext() const { return next; }
    PackageItem* GetChild() const { return child; }
    const char* GetName() const { return name; }
    const char* GetDescription() const { return description; }
    const uint8_t* GetData() const { return data; }
    int32_t GetDataLength() const { return dataLength; }
    uint32_t GetType() const { return type; }
    uint32_t GetVersion() const { return version; }
    int32_t GetTag() const { return tag; }

    PackageItem* next = nullptr;
    PackageItem* child = nullptr;
    const char* name = nullptr;
    const char* description = nullptr;
    const uint8_t* data = nullptr;
    int32_t dataLength = 0;
    uint32_t type = 0;
    uint32_t version = 0;
    int32_t tag = 0;
};

// Follows next links from start index times; null when start is null, index is negative or
// the list ends first.
PackageItem* FindItem(PackageItem* start, int32_t index);

// Links item after the last node of head's list (item's next becomes null); returns head.
PackageItem* Append(PackageItem* head, PackageItem* item);

// Builds the item list of a record list of length bytes, nested groups included; null for an
// empty list. The list stops at the first record that breaks the limits of a valid list
// (or at a node that cannot be allocated), keeping the items before it.
PackageItem* ParseItems(const uint8_t* bytes, int32_t length);

// As ParseItems; *outOfMemory (when given) tells whether a node could not be allocated, in
// which case the tree is incomplete.
PackageItem* ParseItems(const uint8_t* bytes, int32_t length, bool* outOfMemory);

// Destroys a whole list and its subtrees, the first node included; null is allowed.
void DestroyItems(PackageItem* head);
