// The resource script written from a resource set: texts escaped as the resource compiler reads
// them, texts it cannot carry refused by name, the extended template kind only where a control
// needs it, binary resources named by file.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/ui/resource_script.h"

namespace qx::ui {
namespace {

// Builds small resource sets and compares parts of the script ResourceScript writes from them. The
// fixture's Script puts the text under test into string 103 beside two fixed dialogs, one plain
// and one with an edged bar, so a single script shows both template kinds. A refused set gives an
// empty script and an error that names the resource at fault.
constexpr std::array<ControlTemplate, 2> kPlain = {{
    {1001, ControlKind::kStaticText, 120, 4, 176, 58},
    {-1, ControlKind::kBitmap, 0, 4, 112, 141, 137},
}};
// The final true is the static edge, the one thing here that makes a dialog need the extended
// kind.
constexpr std::array<ControlTemplate, 1> kEdged = {{
    {1002, ControlKind::kProgressBar, 121, 84, 164, 8, 0, true},
}};
constexpr std::array<uint8_t, 2> kBytes = {{'B', 'M'}};
// Two bytes are enough, because the script refers to bitmaps and icons by file name and does not
// hold their contents.
const std::array<BinaryResource, 1> kBitmaps = {{{137, kBytes}}};
const std::array<BinaryResource, 1> kIcons = {{{135, kBytes}}};

struct ScriptCase {
    const char* name;
    std::string_view text;
    // The string's line of the script, or empty when the script is refused.
    const char* line;
};

class ResourceScriptTest : public ::testing::TestWithParam<ScriptCase> {
  protected:
    std::string Script(std::string_view text, std::string* error) {
        strings[0] = {103, text};
        dialogs[0] = {107, "Caption ends with a blank ", 300, 148, "MS Sans Serif", 8, kPlain};
        dialogs[1] = {109, "Edged", 300, 148, "MS Sans Serif", 8, kEdged};
        const ResourceSet set = {strings, dialogs, kBitmaps, kIcons, 135};
        return ResourceScript(set, "/build/rc", error);
    }

    std::array<StringResource, 1> strings{};
    std::array<DialogTemplate, 2> dialogs{};
};

TEST_P(ResourceScriptTest, WritesTheStringAsTheCompilerReadsIt) {
    std::string error;
    const std::string script = Script(GetParam().text, &error);
    // An empty line marks a refusal. The Empty case is no clash: its expected line is the two
    // quote characters.
    if (*GetParam().line == '\0') {
        EXPECT_EQ(script, "");
        EXPECT_EQ(error, "string 103: holds a character a resource script cannot carry");
        return;
    }
    // The line break on both sides pins the whole line, so nothing extra can follow the quoted
    // text unnoticed.
    EXPECT_NE(script.find(std::string("\n    103, ") + GetParam().line + "\n"), std::string::npos)
        << script;
}

// In the escape case a quote is doubled, a backslash is doubled and a tab becomes \t. The NUL case
// passes its length, 3, because a view made from the bare literal would end after the first
// letter.
INSTANTIATE_TEST_SUITE_P(
    Texts, ResourceScriptTest,
    ::testing::Values(
        ScriptCase{"LineFeedsAndTrailingBlanks",
                   "detected. \n\n\nversion :   ", R"("detected. \n\n\nversion :   ")"},
        ScriptCase{"QuoteDoubledBackslashAndTabEscaped", "a\"b\\c\td", R"("a""b\\c\td")"},
        ScriptCase{"Empty", "", R"("")"}, ScriptCase{"CarriageReturnRefused", "one\r\ntwo", ""},
        ScriptCase{"NonAsciiRefused", "caf\xc3\xa9", ""},
        ScriptCase{"NulRefused", std::string_view("a\0b", 3), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResourceScriptTest, PagesAreChildDisabledCaptionedAndOnlyAnEdgedOneIsExtended) {
    std::string error;
    const std::string script = Script("text", &error);
    EXPECT_NE(script.find("107 DIALOG 0, 0, 300, 148\nSTYLE WS_CHILD | WS_DISABLED | WS_CAPTION\n"
                          "CAPTION \"Caption ends with a blank \"\nFONT 8, \"MS Sans Serif\"\n"
                          "BEGIN\n    LTEXT \"\", 1001, 120, 4, 176, 58\n"
                          "    CONTROL 137, -1, \"Static\", WS_CHILD | WS_VISIBLE | SS_BITMAP, "
                          "0, 4, 112, 141\nEND\n"),
              std::string::npos)
        << script;
    // The extended kind's FONT line also carries weight, italic and character set, here 400, 0 and
    // 1; the plain dialog's line stops at the face.
    EXPECT_NE(script.find("109 DIALOGEX 0, 0, 300, 148\n"), std::string::npos);
    EXPECT_NE(script.find("FONT 8, \"MS Sans Serif\", 400, 0, 1\n"), std::string::npos);
    EXPECT_NE(script.find("    CONTROL \"\", 1002, \"msctls_progress32\", WS_CHILD | WS_VISIBLE, "
                          "121, 84, 164, 8, WS_EX_STATICEDGE\n"),
              std::string::npos);
    EXPECT_NE(script.find("137 BITMAP \"/build/rc/bitmap-137.bmp\"\n"), std::string::npos);
    EXPECT_NE(script.find("135 ICON \"/build/rc/icon-135.ico\"\n"), std::string::npos);
    EXPECT_EQ(BitmapFileName("/build/rc", 137), "/build/rc/bitmap-137.bmp");
}

TEST_F(ResourceScriptTest, CaptionItCannotCarryRefusesTheScriptNamingTheDialog) {
    // Filled by hand, since Script would put its own valid caption back. The string is valid, so
    // only the caption can cause the refusal.
    strings[0] = {103, "text"};
    dialogs[0] = {107, "tab\x01", 300, 148, "MS Sans Serif", 8, kPlain};
    dialogs[1] = {109, "Edged", 300, 148, "MS Sans Serif", 8, kEdged};
    std::string error;
    EXPECT_EQ(ResourceScript({strings, dialogs, kBitmaps, kIcons, 135}, "/build/rc", &error), "");
    // A search from the end limited to position 0 succeeds only if the error starts with this
    // text.
    EXPECT_EQ(error.rfind("dialog 107: ", 0), 0u) << error;
}

}  // namespace
}  // namespace qx::ui
