// Reading a compiled dialog template: fixed fields, then the variable-length names, each item
// starting on a 4-byte boundary.
#include "tests/platform/ui/win32/dialog_resource.h"

#include <cctype>

namespace qx::ui::test {
namespace {

constexpr uint32_t kSetFont = 0x40;  // DS_SETFONT

// A cursor over the bytes whose failure is sticky: a read past the end returns 0 and clears ok_,
// and nothing sets it again. Callers can therefore read a whole template straight through and ask
// ok() once at the end.
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }

    uint16_t Word() {
        if (at_ + 2 > bytes_.size()) {
            ok_ = false;
            return 0;
        }
        // The low byte comes first, so the bytes 34 12 give 0x1234.
        const uint16_t value = static_cast<uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
        at_ += 2;
        return value;
    }

    uint32_t Dword() {
        // Read in its own statement, because the operands of | have no fixed order and the low
        // word must be taken first.
        const uint32_t low = Word();
        return low | static_cast<uint32_t>(Word()) << 16;
    }

    uint8_t Byte() {
        if (at_ + 1 > bytes_.size()) {
            ok_ = false;
            return 0;
        }
        return bytes_[at_++];
    }

    // A NUL-terminated UTF-16 string of ASCII characters.
    std::string String() {
        std::string text;
        for (uint16_t c = Word(); ok_ && c != 0; c = Word()) {
            text += c < 0x80 ? static_cast<char>(c) : '?';
        }
        return text;
    }

    // A string, or 0xFFFF and an ordinal (as "#n"), or 0x0000 for none.
    std::string NameOrOrdinal() {
        // The first word may already be the name's first character, so the position is kept and
        // String() reads it again. A leading 0x0000 then gives an empty string.
        const size_t start = at_;
        const uint16_t first = Word();
        if (first == 0xFFFF) {
            return "#" + std::to_string(Word());
        }
        at_ = start;
        return String();
    }

    // Counts from the start of the template: 30 becomes 32, and 32 stays. The result may lie past
    // the end, where the next read fails.
    void AlignToDword() { at_ = (at_ + 3) & ~size_t{3}; }

  private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

void ReadRectangle(Reader& in, int16_t* x, int16_t* y, int16_t* width, int16_t* height) {
    *x = static_cast<int16_t>(in.Word());
    *y = static_cast<int16_t>(in.Word());
    *width = static_cast<int16_t>(in.Word());
    *height = static_cast<int16_t>(in.Word());
}

// Class names are compared without case; a predefined class is stored as its atom.
std::string ClassName(std::string stored) {
    // In the order of the atoms 0x80 to 0x85: "#130" is 0x82, index 2, "STATIC".
    static const char* const kPredefined[] = {"BUTTON",  "EDIT",      "STATIC",
                                              "LISTBOX", "SCROLLBAR", "COMBOBOX"};
    for (int atom = 0x80; atom <= 0x85; ++atom) {
        if (stored == "#" + std::to_string(atom)) {
            return kPredefined[atom - 0x80];
        }
    }
    for (char& c : stored) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return stored;
}

// The two kinds store the style and extended style in opposite orders, and the ID is 32 bits in
// the extended kind but 16 in the older one.
DialogItemResource ReadItem(Reader& in, bool extended) {
    DialogItemResource item{};
    in.AlignToDword();
    if (extended) {
        in.Dword();  // help ID
        item.extendedStyle = in.Dword();
        item.style = in.Dword();
    } else {
        item.style = in.Dword();
        item.extendedStyle = in.Dword();
    }
    ReadRectangle(in, &item.x, &item.y, &item.width, &item.height);
    item.id = extended ? in.Dword() : in.Word();
    item.klass = ClassName(in.NameOrOrdinal());
    item.title = in.NameOrOrdinal();
    // The length of the creation data, which is stepped over so that the next item aligns from its
    // end.
    const uint16_t extra = in.Word();
    for (uint16_t i = 0; i < extra; ++i) {
        in.Byte();
    }
    return item;
}

}  // namespace

std::optional<DialogResource> ReadDialogResource(std::span<const uint8_t> bytes) {
    DialogResource dialog{};
    // A second reader looks at the first words, so that the real one still starts at the beginning
    // whichever kind it is.
    Reader peek(bytes);
    const uint16_t version = peek.Word();
    dialog.extended = version == 1 && peek.Word() == 0xFFFF;
    Reader in(bytes);
    if (dialog.extended) {
        in.Dword();  // version and signature
        in.Dword();  // help ID
        dialog.extendedStyle = in.Dword();
        dialog.style = in.Dword();
    } else {
        dialog.style = in.Dword();
        dialog.extendedStyle = in.Dword();
    }
    const uint16_t count = in.Word();
    ReadRectangle(in, &dialog.x, &dialog.y, &dialog.width, &dialog.height);
    in.NameOrOrdinal();  // menu
    in.NameOrOrdinal();  // window class
    dialog.caption = in.String();
    // Without this bit the font fields are absent, and reading them would eat into the first item.
    if ((dialog.style & kSetFont) != 0) {
        dialog.pointSize = in.Word();
        if (dialog.extended) {
            dialog.weight = in.Word();
            dialog.italic = in.Byte();
            dialog.charset = in.Byte();
        }
        dialog.face = in.String();
    }
    // Checking ok() stops a truncated template from adding up to 65535 empty items.
    for (uint16_t i = 0; i < count && in.ok(); ++i) {
        dialog.items.push_back(ReadItem(in, dialog.extended));
    }
    return in.ok() ? std::optional<DialogResource>(dialog) : std::nullopt;
}

}  // namespace qx::ui::test
