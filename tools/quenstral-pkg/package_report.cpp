// quenstral-pkg inspect: the framing and item tree of a loaded package, as text or JSON.
#include "tools/quenstral-pkg/package_report.h"

#include <cstdio>

#include "package/firmware_version.h"
#include "package/package_format.h"
#include "tools/quenstral-pkg/index_path.h"
#include "tools/quenstral-pkg/md5_text.h"
#include "tools/quenstral-pkg/package_reader.h"
#include "tools/quenstral-pkg/record_walk.h"
#include "tools/quenstral-pkg/signature_report.h"
#include "tools/text/terminal_text.h"

using json = nlohmann::ordered_json;

namespace {

// Renders a loaded package for inspection, as ordered JSON or as a text table. PackageJson and
// PackageText write the framing, digest and signature, then hand the first top-level item to
// ItemsJson or AppendRows. Those two walk the siblings and recurse into groups in the same way,
// building index paths as they go, so an item has the same index and offset in both forms. Offsets
// are relative to the plain payload, not to the file. A change to the walk or its depth limit
// belongs in both.
int64_t RecordOffset(const FirmwarePackage& package, const PackageItem* item) {
    // A record's name starts 12 bytes after its size word.
    return reinterpret_cast<const uint8_t*>(item->GetName()) - 12 - package.GetPayload();
}

std::string VersionText(uint32_t word) {
    return FirmwareVersion::FromVersionWord(word).Text();
}

json ItemsJson(const FirmwarePackage& package, const PackageItem* first, int depth,
               const std::string& parent) {
    json items = json::array();
    // Counts siblings from 0 within this list only; the parent's path makes the index unique, as
    // in "0/1" for the second child of the first item.
    int position = 0;
    for (const PackageItem* item = first; item != nullptr; item = item->GetNext()) {
        std::string index = ChildIndexPath(parent, position++);
        json entry = {{"index", index},
                      {"offset", RecordOffset(package, item)},
                      {"type", item->GetType()},
                      {"version", VersionText(item->GetVersion())},
                      {"versionWord", item->GetVersion()},
                      {"name", item->GetName()},
                      {"description", item->GetDescription()},
                      {"dataLength", item->GetDataLength()},
                      {"md5", Md5Hex(item->GetData(), item->GetDataLength())}};
        // The limit bounds the recursion. A group at the limit is still listed but gets no "items"
        // key, whereas a group without children above it gets an empty array.
        if (item->GetType() == ITEM_TYPE_GROUP && depth < kMaxRenderDepth) {
            entry["items"] = ItemsJson(package, item->GetChild(), depth + 1, index);
        }
        items.push_back(std::move(entry));
    }
    return items;
}

// Control characters and bytes outside ASCII shown as \xNN, so names cannot drive the terminal
// and every byte of a name can be read off the listing.
std::string Printable(const char* text) {
    return qx::tooltext::EscapeForTerminal(text, qx::tooltext::Escape::kNonAscii);
}

void AppendRows(std::string* out, const FirmwarePackage& package, const PackageItem* first,
                int depth, const std::string& parent) {
    int position = 0;
    for (const PackageItem* item = first; item != nullptr; item = item->GetNext()) {
        std::string md5 = Md5Hex(item->GetData(), item->GetDataLength());
        std::string index = ChildIndexPath(parent, position++);
        // Holds only the columns of limited width. The name and description can be of any length,
        // so they are added to the string afterwards, and snprintf cuts an overlong row instead of
        // overrunning the buffer.
        char row[160];
        // The column widths go with the title line in PackageText, so change them together. The
        // offset is cast because int64_t is not long long on every platform, and %lld needs
        // exactly that type.
        std::snprintf(row, sizeof row, "%10lld %5d %6u %-9s %10d %-32s %-7s ",
                      static_cast<long long>(RecordOffset(package, item)), depth, item->GetType(),
                      VersionText(item->GetVersion()).c_str(), item->GetDataLength(), md5.c_str(),
                      index.c_str());
        *out += row + std::string(2 * depth, ' ') + "\"" + Printable(item->GetName()) + "\" \"" +
                Printable(item->GetDescription()) + "\"\n";
        // Recursing right after the group's own row puts its children directly beneath it, before
        // its next sibling.
        if (item->GetType() == ITEM_TYPE_GROUP && depth < kMaxRenderDepth) {
            AppendRows(out, package, item->GetChild(), depth + 1, index);
        }
    }
}

}  // namespace

json PackageJson(const FirmwarePackage& package, const std::string& sha256) {
    const PackageFraming& framing = package.GetFraming();
    // The keys appear in the order written here, because ordered_json keeps insertion order where
    // plain json would sort them.
    return {{"magic", MagicText(framing.headerMagic)},
            {"payloadLength", framing.headerLength},
            {"headerLength", framing.headerLength},
            {"trailerLength", framing.trailerLength},
            {"plainLength", package.GetPayloadLength()},
            {"sha256", sha256},
            {"signature", SignatureJson(package)},
            {"items", ItemsJson(package, package.GetItem(0), 0, "")}};
}

std::string PackageText(const FirmwarePackage& package, const std::string& sha256) {
    const PackageFraming& framing = package.GetFraming();
    bool packed = framing.headerMagic == PACKAGE_MAGIC_PACKED;
    std::string out = "magic          " + MagicText(framing.headerMagic) +
                      (packed ? " (packed)\n" : " (plain)\n");
    out += "payload length " + std::to_string(framing.headerLength);
    // The trailer's length is printed only when it differs, so a line without brackets means that
    // both ends of the package agree.
    if (framing.trailerLength != framing.headerLength) {
        out += " (the trailer gives " + std::to_string(framing.trailerLength) + ")";
    }
    out += "\n";
    // For a packed package this is the length after unpacking, so it normally differs from the
    // payload length above.
    out += "plain length   " + std::to_string(package.GetPayloadLength()) + "\n";
    out += "sha256         " + sha256 + "\n";
    out += SignatureText(package);
    out +=
        "    offset depth   type version   dataLength md5                              "
        " index   name and description\n";
    AppendRows(&out, package, package.GetItem(0), 0, "");
    return out;
}
