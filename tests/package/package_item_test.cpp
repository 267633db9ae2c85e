// Item tree: parsing record lists under the limits of a valid list, list walking, destruction.
#include "package/package_item.h"
#include "bytes/little_endian.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/package/package_fixture.h"

namespace {

using namespace qx::test;

// Hands the head to DestroyItems when a test ends. A unique_ptr does not call its deleter on null,
// so a parse that gives no items needs no case of its own.
struct Deleter {
    void operator()(PackageItem* item) const { DestroyItems(item); }
};
using Tree = std::unique_ptr<PackageItem, Deleter>;

// A list parsed from a heap copy of exactly its size, so a read past its end is caught by ASan.
struct Parsed {
    // The comma expression fills the heap copy first and then yields its address, so ParseItems
    // sees the list's bytes and not the zeros of make_unique.
    explicit Parsed(const Bytes& list)
        : bytes(std::make_unique<uint8_t[]>(list.size())),
          tree(ParseItems((std::copy(list.begin(), list.end(), bytes.get()), bytes.get()),
                          static_cast<int32_t>(list.size()))) {}
    // Must stay declared before tree: members are initialised in this order, and tree's
    // initialiser writes into this buffer. They are destroyed in reverse, so the items go before
    // the bytes they point into.
    std::unique_ptr<uint8_t[]> bytes;
    Tree tree;
};

// Takes 19 bytes: three words (12), "A" and "a" with a NUL each (4), and 3 bytes of data. kImageB
// takes 20, its empty description being a lone NUL. The group lengths expected below are sums of
// these.
const Bytes kImageA = Record(1, 0x01000300, "A", "a", Text("xyz"));
const Bytes kImageB = Record(2, 0x01160400, "B", "", Text("12345"));

// A record whose size word is patched after it was built.
Bytes WithSize(Bytes record, uint32_t size) {
    // Only the first four bytes change. The record keeps its real length, so the size word can
    // promise more or less than is there.
    Bytes word;
    qx::AppendLe32(&word, size);
    std::copy(word.begin(), word.end(), record.begin());
    return record;
}

// A record of type 2 whose texts are exactly texts, to the record's last byte.
Bytes Unterminated(const Bytes& texts) {
    // Built by hand because Record adds a NUL after each text. The size word is still right, so
    // the missing NUL is the only fault in the record.
    Bytes record;
    qx::AppendLe32(&record, static_cast<uint32_t>(8 + texts.size()));
    qx::AppendLe32(&record, 2);
    qx::AppendLe32(&record, 0);
    record.insert(record.end(), texts.begin(), texts.end());
    return record;
}

// One list and the text that Describe must give for it. An empty text stands for a parse without
// items.
struct ParseCase {
    const char* name;
    Bytes list;
    const char* tree;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

// The plain TESTs below use the same suite name without this fixture. They do not clash, because
// the parameterised cases are registered as Lists/ParseItemsTest.
class ParseItemsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseItemsTest, BuildsTheExpectedTree) {
    Parsed parsed(GetParam().list);
    EXPECT_EQ(Describe(parsed.tree.get()), GetParam().tree);
}

// Versions are printed in decimal: 0x01000300 is 16777984 and 0x01160400 is 18220032.
const char* const kTwoImages = "0 1 16777984 A|a 3\n0 2 18220032 B| 5\n";

// The patched sizes count the bytes after the size word, 8 of which are type and version. Size 9
// leaves one byte, too few for two NULs; 12 leaves "LONG" of the name; 13 leaves "N", its NUL and
// "LON". Nested lengths add up likewise: H holds 20 bytes and is 35 long, so G holds 19 + 35 = 54.
// A bad record ends only the list it stands in, and the items before it are kept.
INSTANTIATE_TEST_SUITE_P(
    Lists, ParseItemsTest,
    ::testing::Values(
        ParseCase{"Empty", {}, ""}, ParseCase{"FirstWordZero", Concat({EndMarker(), kImageA}), ""},
        ParseCase{"FillsItsBytesWithoutMarker", Concat({kImageA, kImageB}), kTwoImages},
        ParseCase{"EndsWithMarker", Concat({kImageA, kImageB, EndMarker()}), kTwoImages},
        ParseCase{"IgnoresBytesAfterMarker",
                  Concat({kImageA, kImageB, EndMarker(), Text("junk that is no record")}),
                  kTwoImages},
        ParseCase{"NestsGroupsAtAnyDepth",
                  Concat({Group("G", 7, Concat({kImageA, Group("H", 8, kImageB)})), kImageB}),
                  "0 272 7 G| 54\n1 1 16777984 A|a 3\n1 272 8 H| 20\n2 2 18220032 B| 5\n"
                  "0 2 18220032 B| 5\n"},
        ParseCase{"GroupWithoutDataHasNoChild", Group("E", 0, {}), "0 272 0 E| 0\n"},
        ParseCase{"GroupWithOnlyEndMarkerIsEmpty", Group("E", 0, EndMarker()), "0 272 0 E| 4\n"},
        ParseCase{"StopsAtRecordRunningPastEnd", Concat({kImageA, WithSize(kImageB, 200)}),
                  "0 1 16777984 A|a 3\n"},
        ParseCase{"StopsAtSizeWordCutByEndOfList", Concat({kImageA, Text("ab")}),
                  "0 1 16777984 A|a 3\n"},
        ParseCase{"StopsAtRecordTooShortForItsFields", Concat({kImageA, WithSize(kImageB, 9)}),
                  "0 1 16777984 A|a 3\n"},
        ParseCase{"StopsAtNameWithoutNul",
                  Concat({kImageA, WithSize(Record(2, 0, "LONGNAME", "", {}), 12)}),
                  "0 1 16777984 A|a 3\n"},
        ParseCase{"StopsAtDescriptionWithoutNul",
                  Concat({kImageA, WithSize(Record(2, 0, "N", "LONG", {}), 13)}),
                  "0 1 16777984 A|a 3\n"},
        // The byte after the record is a 0 (the end marker's): a search for the NUL that runs
        // one byte too far finds it there.
        ParseCase{"StopsAtNameRunningToTheRecordsEnd",
                  Concat({kImageA, Unterminated(Text("LONG")), EndMarker()}),
                  "0 1 16777984 A|a 3\n"},
        ParseCase{
            "StopsAtDescriptionRunningToTheRecordsEnd",
            Concat({kImageA, Unterminated(Concat({Text("N"), {0}, Text("LONG")})), EndMarker()}),
            "0 1 16777984 A|a 3\n"},
        // The same at the very end of the list, where only the exact copy shows the over-read.
        ParseCase{"StopsAtNameRunningToTheListsEnd", Concat({kImageA, Unterminated(Text("LONG"))}),
                  "0 1 16777984 A|a 3\n"},
        ParseCase{"StopsInsideGroupKeepingOuterList",
                  Concat({Group("G", 0, Concat({kImageA, WithSize(kImageB, 99)})), kImageB}),
                  "0 272 0 G| 39\n1 1 16777984 A|a 3\n0 2 18220032 B| 5\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseItemsTest, EmptyDescriptionPointsAtEmptyTextBeforeData) {
    Parsed parsed(kImageB);
    const PackageItem* item = parsed.tree.get();
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->GetDescription(), "");
    // In kImageB the name is at byte 12, the description's NUL at 14 and the data at 15, so the
    // data start one byte after the empty text.
    EXPECT_EQ(item->GetData(), reinterpret_cast<const uint8_t*>(item->GetDescription()) + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item->GetData()), 5), "12345");
    EXPECT_EQ(item->GetTag(), 0);
}

TEST(ParseItemsTest, PointsIntoTheGivenBytes) {
    Parsed parsed(kImageA);
    const PackageItem* item = parsed.tree.get();
    ASSERT_NE(item, nullptr);
    // The name follows the size, type and version words, 12 bytes in.
    EXPECT_EQ(item->GetName(), reinterpret_cast<const char*>(parsed.bytes.get() + 12));
    // The data of kImageA start at byte 16 and are 3 long, ending at 19, the end of the record.
    EXPECT_EQ(item->GetData() + item->GetDataLength(), parsed.bytes.get() + kImageA.size());
}

// The bytes form a valid record, so the null result can come only from the length.
TEST(ParseItemsTest, NegativeLengthGivesNoItems) {
    EXPECT_EQ(ParseItems(kImageA.data(), -1), nullptr);
}

TEST(ParseItemsTest, DeepNestingNeedsNoRecursion) {
    // Group headers "g" from the outside in, then the image they all hold.
    const int depth = 50000;
    // Size word, type and version, "g" with its NUL, and the NUL of the empty description: 15
    // bytes.
    const uint32_t header = 4 + 8 + 2 + 1;
    Bytes list;
    for (int i = 0; i < depth; ++i) {
        // What follows this size word: the rest of this header, the headers inside it and the
        // image. The innermost group gets 15 - 4 + 19 = 30, the outermost 50000 * 15 - 4 + 19 =
        // 750015. Writing the headers front to back avoids copying the inner list once per level,
        // as nested Group calls would.
        qx::AppendLe32(&list, static_cast<uint32_t>((depth - i) * header - 4 + kImageA.size()));
        qx::AppendLe32(&list, ITEM_TYPE_GROUP);
        qx::AppendLe32(&list, 0);
        list.insert(list.end(), {'g', 0, 0});
    }
    list.insert(list.end(), kImageA.begin(), kImageA.end());
    Parsed parsed(list);
    int levels = 0;
    const PackageItem* item = parsed.tree.get();
    for (; item != nullptr && item->GetType() == ITEM_TYPE_GROUP; item = item->GetChild()) {
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->GetName(), "A");
}

// A parser that walked the list from its head for each new record would follow about 20 billion
// links here, which shows as a run that hardly ends.
TEST(ParseItemsTest, LongListsParseInLinearTime) {
    Bytes list;
    const int count = 200000;
    for (int i = 0; i < count; ++i) {
        list.insert(list.end(), kImageA.begin(), kImageA.end());
    }
    Parsed parsed(list);
    int items = 0;
    for (const PackageItem* item = parsed.tree.get(); item != nullptr; item = item->GetNext()) {
        ++items;
    }
    EXPECT_EQ(items, count);
}

// Three hand-made nodes a -> b -> c.
struct ThreeNodes {
    PackageItem* a = new PackageItem;
    PackageItem* b = new PackageItem;
    PackageItem* c = new PackageItem;
    // Append's result can be dropped, because a is already the head and stays it.
    ThreeNodes() {
        Append(a, b);
        Append(a, c);
    }
    // Frees whatever hangs on a by then, including a node that a test appended itself.
    ~ThreeNodes() { DestroyItems(a); }
};

TEST(FindItemTest, CountsNextLinksFromStart) {
    ThreeNodes nodes;
    struct {
        int32_t index;
        PackageItem* expected;
    } cases[] = {{0, nodes.a}, {1, nodes.b}, {2, nodes.c}, {3, nullptr}, {-1, nullptr}};
    for (const auto& c : cases) {
        EXPECT_EQ(FindItem(nodes.a, c.index), c.expected) << c.index;
    }
    EXPECT_EQ(FindItem(nullptr, 0), nullptr);
}

TEST(AppendTest, LinksAtTheEndAndClearsNext) {
    ThreeNodes nodes;
    PackageItem* d = new PackageItem;
    d->next = nodes.a;  // stale link that Append must drop
    // If the stale link stayed, the list would become the ring a, b, c, d, a, and no walk along it
    // would end.
    EXPECT_EQ(Append(nodes.a, d), nodes.a);
    EXPECT_EQ(nodes.c->GetNext(), d);
    EXPECT_EQ(d->GetNext(), nullptr);
}

TEST(PackageItemTest, NewNodeIsAllZero) {
    PackageItem item;
    EXPECT_EQ(item.GetNext(), nullptr);
    EXPECT_EQ(item.GetChild(), nullptr);
    EXPECT_EQ(item.GetName(), nullptr);
    EXPECT_EQ(item.GetDescription(), nullptr);
    EXPECT_EQ(item.GetData(), nullptr);
    EXPECT_EQ(item.GetDataLength(), 0);
    EXPECT_EQ(item.GetType(), 0u);
    EXPECT_EQ(item.GetVersion(), 0u);
    EXPECT_EQ(item.GetTag(), 0);
}

TEST(PackageItemTest, DestroysLongListsAndDeepSubtreesWithoutRecursion) {
    // A node destroyed on the stack frees a million followers and a deep child chain.
    PackageItem head;
    // The head lives on the stack, so its destructor does the freeing and DestroyItems is not
    // called. There is nothing to assert: one nested call per node would exhaust the stack and
    // crash the test.
    PackageItem* tail = &head;
    for (int i = 0; i < 1000000; ++i) {
        tail->next = new PackageItem;
        tail = tail->next;
    }
    // Each node of the child chain also gets a follower, so neither links nor children can be
    // freed by a simple walk. The follower is set after stepping down, which leaves the long list
    // at head.next alone.
    PackageItem* deep = &head;
    for (int i = 0; i < 1000000; ++i) {
        deep->child = new PackageItem;
        deep = deep->child;
        deep->next = new PackageItem;
    }
}

}  // namespace
