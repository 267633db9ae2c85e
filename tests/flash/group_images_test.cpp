// The images a flash job sends for an item: a group's direct items in order, else the item.
#include "flash/group_images.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A new node named name, owned by whoever links it (the root owns the whole tree).
PackageItem* Node(const char* name, PackageItem* child = nullptr, PackageItem* next = nullptr) {
    auto* item = new PackageItem;
    item->name = name;
    item->child = child;
    item->next = next;
    return item;
}

std::vector<std::string> Names(const std::vector<const PackageItem*>& images) {
    std::vector<std::string> names;
    for (const PackageItem* image : images) {
        names.push_back(image->name);
    }
    return names;
}

TEST(GroupImagesTest, GroupGivesItsDirectItemsInOrderAndNothingBeyond) {
    // Group -> a, b (which has a child of its own), c; the group's own sibling is not its.
    std::unique_ptr<PackageItem> group(
        Node("group", Node("a", nullptr, Node("b", Node("inner"), Node("c"))), Node("sibling")));
    EXPECT_EQ(Names(GroupImages(group.get())), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(GroupImagesTest, SingleItemIsItsOwnImageWithoutItsSiblings) {
    std::unique_ptr<PackageItem> single(Node("single", nullptr, Node("sibling")));
    EXPECT_EQ(Names(GroupImages(single.get())), (std::vector<std::string>{"single"}));
}

TEST(GroupImagesTest, NoItemHasNoImages) {
    EXPECT_TRUE(GroupImages(nullptr).empty());
}

}  // namespace
