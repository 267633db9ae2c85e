// The wizard's resources: every string byte for byte, the page layouts, and the headers of
// the side picture and the program icon.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/resources.h"
#include "tests/platform/ui/ui_test_support.h"
#include "wizard/resources/wizard_resources.h"

namespace qx::ui {
namespace {

// Holds the wizard's resources against expected tables: strings, dialog layouts, the side picture
// and the program icon. Tables are checked in both directions, each expected entry being looked up
// and the total then compared, so an added entry fails as well as a changed one. The images are
// read twice, first field by field from their raw bytes and then through Qt's own decoders. A
// deliberate change to a string or layout has to be made here too.
const std::map<uint32_t, std::string> kExpectedStrings = {
    {103,
     "Your receiver is not detected. \n\n\n1) Check that your receiver USB cable is connected to "
     "a USB port.\n\n2) Check that your receiver is switched on."},
    {106, "Remote Control version : "},
    {108, "Your receiver is detected.\n"},
    {110,
     "Your receiver's firmware does not need upgrading. \n\nTo continue, click Next.\nTo stop "
     "upgradiging, click Cancel."},
    {112,
     "Firmware upgrade is complete.\n\nClick Finish.\nYour receiver will restart for the firmware "
     "to take effect."},
    {113, "Your remote control firmware will be upgraded.."},
    {114, "Firmware upgrading... "},
    {116,
     "This upgrade utility upgrades your Quenstral to the following versions:\nReceiver version "
     ":           "},
    {117, "Your receiver's firmware does not need upgrading, continue?"},
    {118, "This utility will now upgrade your receiver firmware.\nTo continue, click Next."},
    {119,
     "Firmware upgrade was not successful!\nPress the Menu button on your remote control.\nTo "
     "retry, click Next."},
    {120, "Firmware upgrade was not successful!\nTo retry, click Next."},
    {121, "Flash Program Error! Firmware not found!"},
    {122, "Press the Menu button on your remote control."},
    {123, "WELCOME"},
    {124, "To continue, click Next."},
    {125, "Please connect your receiver to the USB port."},
    {126, "Firmware upgrading...\nCheck remote control LCD display for progress."},
    {127,
     "Your remote control is not detected.\n\nPress the Menu button on the remote control.\nTo "
     "contiue, click Next."},
};

class ResourcesTest : public ::testing::Test {
  protected:
    void SetUp() override { test::EnsureApplication(); }
};

TEST_F(ResourcesTest, EveryStringMatchesByteForByte) {
    for (const auto& [id, text] : kExpectedStrings) {
        const std::optional<std::string_view> found = FindString(id);
        // Has to stop on a missing string, because the next line dereferences the result.
        ASSERT_TRUE(found.has_value()) << id;
        EXPECT_EQ(std::string(*found), text) << id;
        EXPECT_EQ(LoadString(id), text) << id;
    }
}

TEST_F(ResourcesTest, TableHoldsNoOtherStrings) {
    // The sweep finds stray ids below 2000; the size comparison after it catches those beyond.
    for (uint32_t id = 0; id < 2000; ++id) {
        EXPECT_EQ(FindString(id).has_value(), kExpectedStrings.count(id) == 1) << id;
    }
    // FindString tells a missing string apart from an empty one, while LoadString gives an empty
    // text for a missing id.
    EXPECT_EQ(LoadString(104), "");
    EXPECT_EQ(WizardStrings().size(), kExpectedStrings.size());
}

TEST_F(ResourcesTest, TrailingBlanksAreKept) {
    // The last 12 characters are the colon and 11 blanks.
    EXPECT_EQ(LoadString(116).substr(LoadString(116).size() - 12), ":           ");
    EXPECT_EQ(LoadString(106).back(), ' ');
    EXPECT_EQ(LoadString(114).back(), ' ');
    // The first sentence is 30 characters long with its full stop, so the blank before the three
    // line feeds sits at index 30.
    EXPECT_EQ(LoadString(103).find(" \n\n\n"), 30u);
}

// Position and size are in dialog units, not pixels.
struct ControlRow {
    int32_t id;
    ControlKind kind;
    int16_t x, y, width, height;
};

struct LayoutCase {
    uint32_t id;
    const char* caption;
    std::vector<ControlRow> controls;
};

constexpr auto kText = ControlKind::kStaticText;
constexpr auto kBar = ControlKind::kProgressBar;
constexpr auto kPicture = ControlKind::kBitmap;

// Controls stand in template order, which the test compares index by index, so moving a row here
// is a change of layout.
const std::vector<LayoutCase> kLayouts = {
    {111,
     "Norvane Quenstral Firmware Upgrade Utility",
     {{1006, kText, 120, 4, 176, 15},
      {1001, kText, 120, 23, 175, 72},
      {-1, kPicture, 0, 4, 112, 141}}},
    {107,
     "Norvane Quenstral Firmware Upgrade Utility",
     // 80 units high, so the nine-line text after an arrival fits.
     {{1001, kText, 120, 4, 176, 80}, {-1, kPicture, 0, 4, 112, 141}}},
    {109,
     "Norvane Quenstral Firmware Upgrade ",
     {{1001, kText, 120, 22, 174, 20},
      {1002, kBar, 121, 84, 164, 8},
      {1004, kText, 120, 98, 174, 26},
      {1005, kText, 120, 43, 174, 13},
      {1007, kText, 120, 4, 174, 13},
      {-1, kPicture, 0, 4, 112, 141}}},
    {108,
     "Norvane Quenstral Firmware Upgrade ",
     {{-1, kPicture, 0, 4, 112, 141},
      {1001, kText, 120, 4, 173, 48},
      {1002, kBar, 121, 62, 168, 8},
      {1004, kText, 120, 77, 173, 22}}},
    {110,
     "Norvane Quenstral Firmware Upgrade",
     {{1001, kText, 120, 4, 174, 74}, {-1, kPicture, 0, 4, 112, 141}}},
};

TEST_F(ResourcesTest, LayoutsHaveTheirCaptionsSizeFontAndControlsInOrder) {
    for (const LayoutCase& layout : kLayouts) {
        SCOPED_TRACE(layout.id);
        const DialogTemplate* found = FindDialog(layout.id);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->caption, layout.caption);
        EXPECT_EQ(found->width, 300);
        EXPECT_EQ(found->height, 148);
        EXPECT_EQ(found->fontFace, "MS Sans Serif");
        EXPECT_EQ(found->pointSize, 8);
        // Both lists are indexed together below, so unequal lengths must end the test first.
        ASSERT_EQ(found->controls.size(), layout.controls.size());
        for (size_t i = 0; i < layout.controls.size(); ++i) {
            const ControlRow& want = layout.controls[i];
            const ControlTemplate& got = found->controls[i];
            EXPECT_EQ(got.id, want.id) << i;
            EXPECT_EQ(got.kind, want.kind) << i;
            // Compared as one vector so that a failure prints all four numbers at once.
            EXPECT_EQ((std::vector<int>{got.x, got.y, got.width, got.height}),
                      (std::vector<int>{want.x, want.y, want.width, want.height}))
                << i;
            // Not a column of the table, as it follows from the kind: the picture controls name
            // bitmap 137 and the others carry 0.
            EXPECT_EQ(got.imageId, want.kind == kPicture ? 137u : 0u) << i;
        }
    }
    EXPECT_EQ(WizardDialogs().size(), kLayouts.size());
}

TEST_F(ResourcesTest, OnlyTheRemoteControlPagesBarHasAStaticEdge) {
    for (const DialogTemplate& layout : WizardDialogs()) {
        for (const ControlTemplate& control : layout.controls) {
            // Holds for exactly one control, the bar 1002 on 109; the 1002 on 108 must have no
            // edge.
            EXPECT_EQ(control.staticEdge, layout.id == 109 && control.id == 1002)
                << layout.id << " " << control.id;
        }
    }
}

// Little-endian fields of a file image.
uint32_t U32(std::span<const uint8_t> b, size_t at) {
    // The top byte is widened to unsigned before the shift, since 0x80 or more shifted by 24 does
    // not fit a signed int. Nothing checks the range, so callers first make sure that at + 3 lies
    // inside b.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

TEST_F(ResourcesTest, SidePictureIsA168By229UncompressedTrueColourBmp) {
    const std::span<const uint8_t> bmp = FindBitmap(137);
    // 54 bytes are the 14-byte file header and the 40-byte info header, which covers every field
    // read below.
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(U32(bmp, 2), bmp.size());
    EXPECT_EQ(U32(bmp, 10), 54u);
    EXPECT_EQ(U32(bmp, 14), 40u);
    EXPECT_EQ(static_cast<int32_t>(U32(bmp, 18)), 168);
    // Read as signed because the sign gives the row order: positive means the bottom row comes
    // first, and a top-down picture would give -229.
    EXPECT_EQ(static_cast<int32_t>(U32(bmp, 22)), 229);
    EXPECT_EQ(U16(bmp, 26), 1);
    EXPECT_EQ(U16(bmp, 28), 24);
    EXPECT_EQ(U32(bmp, 30), 0u);
    // BMP rows are padded to a multiple of 4 bytes. A row here is 168 * 3 = 504, already a
    // multiple, so no padding is counted: 504 * 229 + 54 = 115470.
    EXPECT_EQ(bmp.size(), 54u + 168 * 3 * 229);
    QImage image;
    // Sound header fields do not prove that the file decodes, so Qt loads it as well.
    ASSERT_TRUE(image.loadFromData(bmp.data(), static_cast<int>(bmp.size()), "BMP"));
    EXPECT_EQ(image.size(), QSize(168, 229));
}

TEST_F(ResourcesTest, ProgramIconHoldsTwo32By32ImagesAtFourAndEightBits) {
    const std::span<const uint8_t> ico = FindIcon(135);
    // A 6-byte directory header and two entries of 16 bytes each.
    ASSERT_GE(ico.size(), 6u + 2 * 16);
    EXPECT_EQ(U16(ico, 0), 0);
    EXPECT_EQ(U16(ico, 2), 1);
    ASSERT_EQ(U16(ico, 4), 2);
    const uint16_t depths[] = {4, 8};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The entries start at 6 and 22.
        const size_t entry = 6 + 16 * i;
        EXPECT_EQ(ico[entry], 32);
        EXPECT_EQ(ico[entry + 1], 32);
        // The colour count is a single byte, so 256 colours do not fit and are written as 0.
        EXPECT_EQ(ico[entry + 2], depths[i] == 4 ? 16 : 0);
        EXPECT_EQ(U16(ico, entry + 6), depths[i]);
        const uint32_t size = U32(ico, entry + 8);
        const uint32_t offset = U32(ico, entry + 12);
        // Guards the reads through offset that follow.
        ASSERT_LE(offset + size, ico.size());
        // Header, palette, colour bits and the one-bit AND mask, both heights in one.
        EXPECT_EQ(U32(ico, offset), 40u);
        EXPECT_EQ(static_cast<int32_t>(U32(ico, offset + 4)), 32);
        EXPECT_EQ(static_cast<int32_t>(U32(ico, offset + 8)), 64);
        EXPECT_EQ(U16(ico, offset + 14), depths[i]);
        EXPECT_EQ(U32(ico, offset + 16), 0u);
        // Palette entries take 4 bytes: 16 colours need 64 bytes and 256 need 1024.
        const uint32_t palette = (1u << depths[i]) * 4;
        const uint32_t colourBits = 32 * 32 * depths[i] / 8;
        // A mask row is 32 bits, so 4 bytes without padding, and 32 rows make 128. The whole image
        // is then 40 + 64 + 512 + 128 = 744 bytes at four bits and 40 + 1024 + 1024 + 128 = 2216
        // at eight.
        const uint32_t mask = 32 * 4;
        EXPECT_EQ(size, 40 + palette + colourBits + mask);
    }
    // The first image's offset plus its size equals the second's offset, so the two lie back to
    // back with no gap.
    EXPECT_EQ(U32(ico, 6 + 12) + U32(ico, 6 + 8), U32(ico, 22 + 12));
}

TEST_F(ResourcesTest, QtReadsBothIconImages) {
    const std::span<const uint8_t> ico = FindIcon(135);
    QByteArray data(reinterpret_cast<const char*>(ico.data()), static_cast<int>(ico.size()));
    // The buffer reads from data and the reader from the buffer, so both must outlive the reader;
    // the order of declaration sees to that.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ICO");
    ASSERT_EQ(reader.imageCount(), 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(reader.jumpToImage(i));
        const QImage image = reader.read();
        EXPECT_EQ(image.size(), QSize(32, 32)) << i;
        // The corners are outside the drawing: the mask makes them transparent.
        EXPECT_EQ(qAlpha(image.convertToFormat(QImage::Format_ARGB32).pixel(0, 0)), 0) << i;
    }
}

TEST_F(ResourcesTest, ResourceSetNamesTheProgramIcon) {
    EXPECT_EQ(WizardResources().applicationIconId, 135u);
    // Compares addresses, so an equal copy of the set would not pass.
    EXPECT_EQ(InstalledResources(), &WizardResources());
}

}  // namespace
}  // namespace qx::ui
