// Escaping outside texts for a terminal: what is kept, what is written as \xNN.
#include "tools/text/terminal_text.h"

#include <gtest/gtest.h>

namespace {

using qx::tooltext::Escape;
using qx::tooltext::EscapeForTerminal;

// Runs a table of texts through EscapeForTerminal in both modes and compares the results. Control
// characters and malformed UTF-8 become \xNN in either mode, while well-formed characters such as
// the euro sign stay as they are unless kNonAscii is asked for. The two result columns therefore
// differ in the WellFormedUtf8 row alone.
struct EscapeCase {
    const char* name;
    std::string text;
    std::string controls;  // with Escape::kControls
    std::string nonAscii;  // with Escape::kNonAscii
};

// GoogleTest finds this by argument type and prints the case's name instead of the struct's raw
// contents.
void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, WritesWhatCouldDriveTheTerminalAsHex) {
    const EscapeCase& c = GetParam();
    // Called without a mode to cover the default, which has to behave as kControls.
    EXPECT_EQ(EscapeForTerminal(c.text), c.controls);
    EXPECT_EQ(EscapeForTerminal(c.text, Escape::kNonAscii), c.nonAscii);
}

// DeleteAndNul passes its length, 4, because a plain literal would end at the NUL. Some texts are
// split so that a following letter is not read as part of a hex escape, as the b after \xdc would
// be.
INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeTest,
    ::testing::Values(
        EscapeCase{"PlainAscii", "Remote image v1.20", "Remote image v1.20", "Remote image v1.20"},
        EscapeCase{"ColourSequence", "\x1b[31mred", "\\x1B[31mred", "\\x1B[31mred"},
        EscapeCase{"WindowTitle", "\x1b]0;owned\x07", "\\x1B]0;owned\\x07", "\\x1B]0;owned\\x07"},
        EscapeCase{"LineBreaksAndTab", "a\r\nb\tc", "a\\x0D\\x0Ab\\x09c", "a\\x0D\\x0Ab\\x09c"},
        EscapeCase{"DeleteAndNul", std::string("x\x7f\0y", 4), "x\\x7F\\x00y", "x\\x7F\\x00y"},
        EscapeCase{"WindowsPath", "C:\\fw\\new.pkg", "C:\\fw\\new.pkg", "C:\\fw\\new.pkg"},
        // A backslash that would read as an escape is one itself, so \xNN is never ambiguous.
        EscapeCase{"EscapeLookalike", "C:\\x1B[31m", "C:\\x5Cx1B[31m", "C:\\x5Cx1B[31m"},
        // U+0085 and U+009B (CSI) written in UTF-8: controls all the same.
        EscapeCase{"C1Controls",
                   "a\xc2\x85"
                   "b\xc2\x9b",
                   "a\\xC2\\x85b\\xC2\\x9B", "a\\xC2\\x85b\\xC2\\x9B"},
        EscapeCase{"BidiOverride",
                   "abc\xe2\x80\xae"
                   "def",
                   "abc\\xE2\\x80\\xAEdef", "abc\\xE2\\x80\\xAEdef"},
        EscapeCase{"WellFormedUtf8", "Fl\xc3\xbcgel \xe2\x82\xac", "Fl\xc3\xbcgel \xe2\x82\xac",
                   "Fl\\xC3\\xBCgel \\xE2\\x82\\xAC"},
        EscapeCase{"Latin1Byte",
                   "\xdc"
                   "bung",
                   "\\xDCbung", "\\xDCbung"},
        EscapeCase{"OverlongSlash", "\xc0\xaf", "\\xC0\\xAF", "\\xC0\\xAF"},
        EscapeCase{"CutSequence", "ab\xe2\x82", "ab\\xE2\\x82", "ab\\xE2\\x82"},
        EscapeCase{"Surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
