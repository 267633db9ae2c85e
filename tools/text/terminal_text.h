// Texts that come from outside the program (a package, the receiver, the command line), made
// safe to print: no byte of them can move the cursor, retitle the window, clear the screen or
// start a line of its own on the user's terminal.
#pragma once
#include <string>
#include <string_view>

namespace qx::tooltext {

enum class Escape {
    kControls,  // control characters and malformed UTF-8; well-formed UTF-8 text stays
    kNonAscii,  // every byte outside printable ASCII, for byte-exact listings
};

// text with every control character (C0, DEL, C1), every character that reorders or separates
// lines of displayed text (U+2028, U+2029, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069),
// every byte that is not part of a well-formed UTF-8 character, and a backslash followed by an
// x (which would read as an escape) written as \xNN, one for each of their bytes; any other
// backslash stays, as in a Windows path. With kNonAscii, every byte outside 0x20 to 0x7E is.
std::string EscapeForTerminal(std::string_view text, Escape escape = Escape::kControls);

}  // namespace qx::tooltext
