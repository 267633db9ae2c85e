// The Windows form of the wizard's resources, read back from the program module: every string
// byte for byte, every page template with the tables' dialog units, captions, font and styles,
// the side picture and icon with the tables' bytes, the manifest and the version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/ui/resources.h"
#include "platform/ui/win32/windows_api.h"
#include "tests/platform/ui/win32/dialog_resource.h"
#include "wizard/resources/wizard_resources.h"

namespace qx::ui {
namespace {

using test::DialogItemResource;
using test::DialogResource;

// The program whose resources are read: this test program carries the same compiled script as
// quenstral-upgrade.exe.
HMODULE Module() {
    // A null name gives the module of the running program. The call adds no reference, so the
    // handle must not be freed.
    return GetModuleHandleA(nullptr);
}

// Gives an empty span for a resource that does not exist, which the template test uses to show
// that a page is absent.
std::span<const uint8_t> ResourceBytes(LPCSTR type, uint32_t id) {
    HRSRC found = FindResourceA(Module(), MAKEINTRESOURCEA(id), type);
    if (found == nullptr) {
        return {};
    }
    // The resource's memory belongs to the loaded module, so the span stays valid after the return
    // and nothing has to be released.
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(Module(), found)));
    return {data, SizeofResource(Module(), found)};
}

// An empty optional means that the tables have no such id, which is different from an entry whose
// text is empty.
std::optional<std::string_view> TableString(uint32_t id) {
    for (const StringResource& entry : WizardStrings()) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    return std::nullopt;
}

TEST(CompiledResourcesTest, EveryStringIsTheTablesByteForByteAndThereAreNoOthers) {
    // LoadStringA cuts a longer string to fit, so the buffer has to be larger than the longest
    // text.
    std::vector<char> buffer(4096);
    for (uint32_t id = 0; id < 2048; ++id) {
        const int length =
            LoadStringA(Module(), id, buffer.data(), static_cast<int>(buffer.size()));
        const std::optional<std::string_view> want = TableString(id);
        if (!want) {
            // LoadStringA returns 0 for an id without a string. That is how extra strings are
            // found, within the ids 0 to 2047 that the loop covers.
            EXPECT_EQ(length, 0) << id;
            continue;
        }
        // Built from the returned length, not up to the first null, so a null inside the text
        // would be compared too.
        EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(length)), *want) << id;
    }
}

// The style a control of the tables' kind is compiled with.
uint32_t StyleOf(ControlKind kind) {
    // Without a default case, compilers can warn when a new kind is not handled. Such a kind would
    // get style 0 and fail the comparison in ExpectItem.
    switch (kind) {
        case ControlKind::kStaticText:
            return WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
        case ControlKind::kBitmap:
            return WS_CHILD | WS_VISIBLE | SS_BITMAP;
        case ControlKind::kProgressBar:
            return WS_CHILD | WS_VISIBLE;
    }
    return 0;
}

void ExpectItem(const DialogItemResource& item, const ControlTemplate& control, bool extended) {
    SCOPED_TRACE(control.id);
    // An extended template stores control ids in 32 bits and a plain one in 16, so the id -1 reads
    // back as 0xFFFFFFFF or 0xFFFF.
    const uint32_t noId = extended ? 0xFFFFFFFF : 0xFFFF;
    EXPECT_EQ(item.id, control.id == -1 ? noId : static_cast<uint32_t>(control.id));
    EXPECT_EQ(item.x, control.x);
    EXPECT_EQ(item.y, control.y);
    EXPECT_EQ(item.width, control.width);
    EXPECT_EQ(item.height, control.height);
    EXPECT_EQ(item.style, StyleOf(control.kind));
    EXPECT_EQ(item.extendedStyle, control.staticEdge ? WS_EX_STATICEDGE : 0u);
    const bool progress = control.kind == ControlKind::kProgressBar;
    EXPECT_EQ(item.klass, progress ? "MSCTLS_PROGRESS32" : "STATIC");
    // A bitmap control names its picture by number in the title: image 5 would be expected as
    // "#5". The other kinds have an empty title.
    EXPECT_EQ(item.title, control.kind == ControlKind::kBitmap
                              ? "#" + std::to_string(control.imageId)
                              : std::string());
}

TEST(CompiledResourcesTest, EveryPageTemplateHoldsTheTablesLayout) {
    for (const DialogTemplate& layout : WizardDialogs()) {
        SCOPED_TRACE(layout.id);
        const std::optional<DialogResource> dialog =
            test::ReadDialogResource(ResourceBytes(RT_DIALOG, layout.id));
        ASSERT_TRUE(dialog.has_value());
        EXPECT_EQ(dialog->extended, layout.id == IDD_FLASH_RC);
        EXPECT_EQ(dialog->style, WS_CHILD | WS_DISABLED | WS_CAPTION | DS_SETFONT);
        EXPECT_EQ(dialog->extendedStyle, 0u);
        EXPECT_EQ(dialog->x, 0);
        EXPECT_EQ(dialog->y, 0);
        EXPECT_EQ(dialog->width, layout.width);
        EXPECT_EQ(dialog->height, layout.height);
        EXPECT_EQ(dialog->caption, layout.caption);
        EXPECT_EQ(dialog->face, layout.fontFace);
        EXPECT_EQ(dialog->pointSize, layout.pointSize);
        // Only the extended form of a dialog template stores weight, italic and character set, so
        // there is nothing to compare for the others.
        if (dialog->extended) {
            EXPECT_EQ(dialog->weight, FW_NORMAL);
            EXPECT_EQ(dialog->italic, 0);
            EXPECT_EQ(dialog->charset, DEFAULT_CHARSET);
        }
        // The loop indexes both lists together, so a different count has to end the test first.
        ASSERT_EQ(dialog->items.size(), layout.controls.size());
        for (size_t i = 0; i < layout.controls.size(); ++i) {
            ExpectItem(dialog->items[i], layout.controls[i], dialog->extended);
        }
    }
    // No page the tables do not have.
    EXPECT_TRUE(ResourceBytes(RT_DIALOG, 112).empty());
}

TEST(CompiledResourcesTest, SidePictureIsTheTablesBitmapWithoutItsFileHeader) {
    const std::span<const uint8_t> file = SidePictureBmp();
    const std::span<const uint8_t> compiled = ResourceBytes(RT_BITMAP, IDB_SIDE_PICTURE);
    ASSERT_GT(file.size(), sizeof(BITMAPFILEHEADER));
    // A bitmap resource is a bitmap file without its 14-byte file header, so the comparison starts
    // at the information header. The size check above keeps subspan within the file.
    const std::span<const uint8_t> dib = file.subspan(sizeof(BITMAPFILEHEADER));
    // With both end iterators given, a difference in length also counts as unequal.
    EXPECT_TRUE(std::equal(dib.begin(), dib.end(), compiled.begin(), compiled.end()));
    BITMAPINFOHEADER header;
    ASSERT_GE(compiled.size(), sizeof header);
    // Copied out because a byte span promises no alignment for the structure.
    std::memcpy(&header, compiled.data(), sizeof header);
    EXPECT_EQ(header.biWidth, 168);
    EXPECT_EQ(header.biHeight, 229);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
}

#pragma pack(push, 2)
// Packed to 2 bytes, an entry takes 14 bytes, as in the resource. Default packing would pad it to
// 16, and the second entry would be read from the wrong place.
struct IconDirectoryEntry {  // GRPICONDIRENTRY
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

uint32_t Dword(std::span<const uint8_t> b, size_t at) {
    // Reads four bytes, lowest first: 28 01 00 00 in hexadecimal gives 0x128. The top byte is made
    // unsigned before the shift, since 0x80 or more would not fit in an int. The caller must leave
    // four bytes from at onwards.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(CompiledResourcesTest, ProgramIconHoldsTheTablesTwoImages) {
    const std::span<const uint8_t> group = ResourceBytes(RT_GROUP_ICON, IDI_QUENSTRAL);
    ASSERT_GE(group.size(), 6u + 2 * sizeof(IconDirectoryEntry));
    // The group begins with a 6-byte header, whose image count is at offset 4. The entries follow
    // it, at 6 and 20.
    ASSERT_EQ(group[4], 2);
    const std::span<const uint8_t> ico = ProgramIconIco();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        IconDirectoryEntry entry;
        std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
        EXPECT_EQ(entry.width, 32);
        EXPECT_EQ(entry.height, 32);
        EXPECT_EQ(entry.bitCount, i == 0 ? 4 : 8);
        // The image's bytes as the icon file holds them (its directory entry: size, offset).
        const size_t fileEntry = 6 + 16 * i;
        // Entries in the icon file take 16 bytes, so they start at 6 and 22, with the image's size
        // at +8 and its offset at +12. The resource's entry has an id in place of the offset, and
        // that id finds the image among the RT_ICON resources.
        const std::span<const uint8_t> image =
            ico.subspan(Dword(ico, fileEntry + 12), Dword(ico, fileEntry + 8));
        const std::span<const uint8_t> compiled = ResourceBytes(RT_ICON, entry.id);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), compiled.begin(), compiled.end()));
    }
}

TEST(CompiledResourcesTest, ManifestAsksForCommonControlsSixSystemDpiAndTheUsersRights) {
    // The Windows macro gives the id in the form of a pointer, so it is turned back into a number
    // for ResourceBytes.
    const std::span<const uint8_t> bytes =
        ResourceBytes(RT_MANIFEST, reinterpret_cast<uintptr_t>(CREATEPROCESS_MANIFEST_RESOURCE_ID));
    const std::string manifest(bytes.begin(), bytes.end());
    for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                             "publicKeyToken=\"6595b64144ccf1df\"", ">true</dpiAware>",
                             ">system</dpiAwareness>", "level=\"asInvoker\""}) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
    // The process runs with them: the common controls loaded are version 6, side by side.
    char path[MAX_PATH] = "";
    // The manifest decides which comctl32.dll this name loads, so the path of the loaded module
    // shows whether the manifest took effect.
    GetModuleFileNameA(LoadLibraryA("comctl32.dll"), path, MAX_PATH);
    std::string loaded = path;
    // The path's letter case may vary, so it is lowered before the search. tolower needs a value
    // in the unsigned char range, hence the parameter type.
    std::transform(loaded.begin(), loaded.end(), loaded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_NE(loaded.find("common-controls_6595b64144ccf1df_6."), std::string::npos) << loaded;
}

std::string VersionValue(const std::vector<char>& info, const char* name) {
    char* value = nullptr;
    UINT length = 0;
    // The strings are filed under language and code page in hexadecimal: 0409 is US English and
    // 04b0 is 1200, Unicode.
    const std::string path = std::string("\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) {
        return {};
    }
    // The length includes the closing null, which is dropped; the test for 0 keeps the unsigned
    // subtraction from wrapping.
    return std::string(value, length > 0 ? length - 1 : 0);
}

TEST(CompiledResourcesTest, VersionNamesTheProgramAndTheProjectsVersion) {
    char path[MAX_PATH];
    GetModuleFileNameA(Module(), path, MAX_PATH);
    // The size is 0 when the file has no version information, which leaves the vector empty and
    // ends the test at the next line.
    std::vector<char> info(GetFileVersionInfoSizeA(path, nullptr));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, static_cast<DWORD>(info.size()), info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root block is returned as a pointer into info, so info has to outlive fixed.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // MAKELONG takes the low word first. Version 1.2.3 would give 0x00010002 here and 0x00030000
    // in the lower half, whose low word is 0.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(QX_VERSION_MINOR, QX_VERSION_MAJOR));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, QX_VERSION_PATCH));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(VersionValue(info, "ProductName"), "Quenstral Firmware Upgrade");
    EXPECT_EQ(VersionValue(info, "OriginalFilename"), "quenstral-upgrade.exe");
    EXPECT_EQ(VersionValue(info, "FileVersion"), QX_VERSION);
}

}  // namespace
}  // namespace qx::ui
