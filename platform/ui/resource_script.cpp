// The resource script of a resource set.
#include "platform/ui/resource_script.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <string_view>

namespace qx::ui {
namespace {

// The page styles of a wizard's templates, and the extended style of a static edge.
constexpr const char* kPageStyle = "WS_CHILD | WS_DISABLED | WS_CAPTION";
constexpr const char* kStaticEdge = "WS_EX_STATICEDGE";
constexpr int kNormalWeight = 400;
constexpr int kDefaultCharset = 1;

// text as a script string: "..." with \n, \t, \\ and "" for the quote; nothing for a byte the
// script cannot carry.
std::optional<std::string> Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (c == '\\') {
            quoted += "\\\\";
        } else if (c == '"') {
            // Script strings double a quote instead of using a backslash: say "hi" becomes "say
            // ""hi""".
            quoted += "\"\"";
        } else if (byte < 0x20 || byte > 0x7E) {
            // Line feed and tab were taken by the branches above, so this refuses the other
            // control characters, 0x7F, and each byte of a UTF-8 character outside ASCII.
            return std::nullopt;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// One such control is enough to make the whole dialog extended. WriteDialog takes both the keyword
// and the form of the FONT line from this answer, so the two agree.
bool IsExtended(const DialogTemplate& dialog) {
    return std::any_of(dialog.controls.begin(), dialog.controls.end(),
                       [](const ControlTemplate& control) { return control.staticEdge; });
}

// Gives position and size in the order the script expects, as in "7, 20, 150, 8", still in dialog
// units; the conversion to pixels happens when the dialog is shown.
std::string Rectangle(const ControlTemplate& control) {
    std::ostringstream out;
    out << control.x << ", " << control.y << ", " << control.width << ", " << control.height;
    return out.str();
}

// One control line: a left-aligned static text that starts a group, a progress bar, or a
// static showing bitmap imageId.
std::string ControlLine(const ControlTemplate& control) {
    // A ControlTemplate carries no text, so static texts and progress bars start with an empty
    // one. For a bitmap the first field is the resource number instead, which must match an ID
    // written by WriteFiles.
    std::ostringstream out;
    out << "    ";
    switch (control.kind) {
        case ControlKind::kStaticText:
            out << "LTEXT \"\", " << control.id << ", " << Rectangle(control);
            break;
        case ControlKind::kProgressBar:
            out << "CONTROL \"\", " << control.id
                << ", \"msctls_progress32\", WS_CHILD | WS_VISIBLE, " << Rectangle(control);
            break;
        case ControlKind::kBitmap:
            out << "CONTROL " << control.imageId << ", " << control.id
                << ", \"Static\", WS_CHILD | WS_VISIBLE | SS_BITMAP, " << Rectangle(control);
            break;
    }
    if (control.staticEdge) {
        out << ", " << kStaticEdge;
    }
    return out.str() + "\n";
}

// Both texts are checked before the first write, so a refused dialog adds nothing to out.
bool WriteDialog(const DialogTemplate& dialog, std::ostringstream& out, std::string* error) {
    const std::optional<std::string> caption = Quoted(dialog.caption);
    const std::optional<std::string> face = Quoted(dialog.fontFace);
    if (!caption || !face) {
        *error = "dialog " + std::to_string(dialog.id) +
                 ": its caption or font name holds a "
                 "character a resource script cannot carry";
        return false;
    }
    const bool extended = IsExtended(dialog);
    // For dialog 101 of 200 by 140 units without a static edge, the first line reads "101 DIALOG
    // 0, 0, 200, 140".
    out << dialog.id << (extended ? " DIALOGEX " : " DIALOG ") << "0, 0, " << dialog.width << ", "
        << dialog.height << "\n"
        << "STYLE " << kPageStyle << "\n"
        << "CAPTION " << *caption << "\n"
        << "FONT " << dialog.pointSize << ", " << *face;
    // Weight, italic and character set belong to the FONT line of DIALOGEX; the plain DIALOG form
    // takes just size and face.
    if (extended) {
        out << ", " << kNormalWeight << ", 0, " << kDefaultCharset;
    }
    out << "\nBEGIN\n";
    for (const ControlTemplate& control : dialog.controls) {
        out << ControlLine(control);
    }
    out << "END\n\n";
    return true;
}

bool WriteStrings(std::span<const StringResource> strings, std::ostringstream& out,
                  std::string* error) {
    out << "STRINGTABLE\nBEGIN\n";
    for (const StringResource& entry : strings) {
        const std::optional<std::string> text = Quoted(entry.text);
        if (!text) {
            *error = "string " + std::to_string(entry.id) +
                     ": holds a character a resource script cannot carry";
            return false;
        }
        out << "    " << entry.id << ", " << *text << "\n";
    }
    out << "END\n\n";
    return true;
}

// A file name as a script string; a name holding what a script cannot carry was refused.
bool WriteFiles(const char* kind, std::span<const BinaryResource> files,
                std::string (*fileName)(const std::string&, uint32_t), const std::string& directory,
                std::ostringstream& out, std::string* error) {
    // With no files the loop does not run, so the directory is not checked either. Backslashes in
    // its name are doubled by Quoted.
    for (const BinaryResource& file : files) {
        const std::optional<std::string> name = Quoted(fileName(directory, file.id));
        if (!name) {
            *error = "the directory " + directory + " cannot be named in a resource script";
            return false;
        }
        // Icon 3 in directory out gives: 3 ICON "out/icon-3.ico".
        out << file.id << " " << kind << " " << *name << "\n";
    }
    return true;
}

}  // namespace

// The kind is part of the name, so a bitmap and an icon with the same ID get different files.
// Whatever writes the files must use these same functions, or the script names files that do not
// exist.
std::string BitmapFileName(const std::string& directory, uint32_t id) {
    return directory + "/bitmap-" + std::to_string(id) + ".bmp";
}

std::string IconFileName(const std::string& directory, uint32_t id) {
    return directory + "/icon-" + std::to_string(id) + ".ico";
}

// Stops at the first resource it cannot write and returns an empty string rather than a partial
// script. error must point to a string, since it is written without a check; on success it is left
// as it was.
std::string ResourceScript(const ResourceSet& set, const std::string& directory,
                           std::string* error) {
    std::ostringstream out;
    // The header defines the WS_, SS_ and WS_EX_ names used in the lines below it.
    out << "// Written at build time from the program's resource tables.\n"
           "#include <windows.h>\n\n";
    for (const DialogTemplate& dialog : set.dialogs) {
        if (!WriteDialog(dialog, out, error)) {
            return {};
        }
    }
    // The order of these calls is the order in the script, and || ends the chain at the first
    // failure, so *error describes that one.
    if (!WriteStrings(set.strings, out, error) ||
        !WriteFiles("BITMAP", set.bitmaps, &BitmapFileName, directory, out, error) ||
        !WriteFiles("ICON", set.icons, &IconFileName, directory, out, error)) {
        return {};
    }
    return out.str();
}

}  // namespace qx::ui
