// quenstral-pkg inspect: the framing and item tree of a loaded package, as text or JSON.
#include "tools/quenstral-pkg/package_report.h"

#include <cstdio>

#include "package/firmware_version.h"
#include "package/package_format.h"
#include "tools/quenstral-pkg/md5_text.h"
#include "tools/quenstral-pkg/package_reader.h"
#include "tools/quenstral-pkg/record_walk.h"
#include "tools/quenstral-pkg/signature_report.h"

using json = nlohmann::ordered_json;

namespace {

int64_t RecordOffset(const FirmwarePackage& package, const PackageItem* item) {
    // A record's name starts 12 bytes after its size word.
    return reinterpret_cast<const uint8_t*>(item->GetName()) - 12 - package.GetPayload();
}

std::string VersionText(uint32_t word) {
    return FirmwareVersion::FromVersionWord(word).Text();
}

json ItemsJson(const FirmwarePackage& package, const PackageItem* first, int depth) {
    json items = json::array();
    for (const PackageItem* item = first; item != nullptr; item = item->GetNext()) {
        json entry = {{"offset", RecordOffset(package, item)},
                      {"type", item->GetType()},
                      {"version", VersionText(item->GetVersion())},
                      {"versionWord", item->GetVersion()},
                      {"name", item->GetName()},
                      {"description", item->GetDescription()},
                      {"dataLength", item->GetDataLength()},
                      {"md5", Md5Hex(item->GetData(), item->GetDataLength())}};
        if (item->GetType() == ITEM_TYPE_GROUP && depth < kMaxRenderDepth) {
            entry["items"] = ItemsJson(package, item->GetChild(), depth + 1);
        }
        items.push_back(std::move(entry));
    }
    return items;
}

// Control characters and bytes outside ASCII shown as \xNN, so names cannot drive the terminal.
std::string Printable(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

void AppendRows(std::string* out, const FirmwarePackage& package, const PackageItem* first,
                int depth) {
    for (const PackageItem* item = first; item != nullptr; item = item->GetNext()) {
        std::string md5 = Md5Hex(item->GetData(), item->GetDataLength());
        char row[160];
        std::snprintf(row, sizeof row, "%10lld %5d %6u %-9s %10d %-32s ",
                      static_cast<long long>(RecordOffset(package, item)), depth, item->GetType(),
                      VersionText(item->GetVersion()).c_str(), item->GetDataLength(), md5.c_str());
        *out += row + std::string(2 * depth, ' ') + "\"" + Printable(item->GetName()) + "\" \"" +
                Printable(item->GetDescription()) + "\"\n";
        if (item->GetType() == ITEM_TYPE_GROUP && depth < kMaxRenderDepth) {
            AppendRows(out, package, item->GetChild(), depth + 1);
        }
    }
}

}  // namespace

json PackageJson(const FirmwarePackage& package, const std::string& sha256) {
    const PackageFraming& framing = package.GetFraming();
    return {{"magic", MagicText(framing.headerMagic)},
            {"payloadLength", framing.headerLength},
            {"plainLength", package.GetPayloadLength()},
            {"sha256", sha256},
            {"signature", SignatureJson(package)},
            {"items", ItemsJson(package, package.GetItem(0), 0)}};
}

std::string PackageText(const FirmwarePackage& package, const std::string& sha256) {
    const PackageFraming& framing = package.GetFraming();
    bool packed = framing.headerMagic == PACKAGE_MAGIC_PACKED;
    std::string out = "magic          " + MagicText(framing.headerMagic) +
                      (packed ? " (packed)\n" : " (plain)\n");
    out += "payload length " + std::to_string(framing.headerLength) + "\n";
    out += "plain length   " + std::to_string(package.GetPayloadLength()) + "\n";
    out += "sha256         " + sha256 + "\n";
    out += SignatureText(package);
    out +=
        "    offset depth   type version   dataLength md5                              "
        " name and description\n";
    AppendRows(&out, package, package.GetItem(0), 0);
    return out;
}
