// The commands of quenstral-pkg. Each throws ToolError on failure; the result is the exit code.
#include "tools/quenstral-pkg/commands.h"

#include <cstring>
#include <iostream>

#include "bytes/hex_text.h"
#include "package/package_format.h"
#include "package/signature_crypto.h"
#include "tools/quenstral-pkg/index_path.h"
#include "tools/quenstral-pkg/manifest.h"
#include "tools/quenstral-pkg/package_checks.h"
#include "tools/quenstral-pkg/package_reader.h"
#include "tools/quenstral-pkg/package_report.h"
#include "tools/quenstral-pkg/package_writer.h"
#include "tools/quenstral-pkg/record_walk.h"
#include "tools/quenstral-pkg/tool_error.h"
#include "tools/text/terminal_text.h"

namespace {

using qx::tooltext::EscapeForTerminal;

// Carries out the build, inspect, pack, unpack, attach and extract commands. Those that write a
// file check their input before WriteWholeFile, so refused input leaves an existing output as it
// was. Pack and unpack mirror each other: both take the plain payload through PayloadOf and frame
// it again under the other magic. Extract finds its item by names here or by positions through
// FindItemByIndexPath.
Bytes PayloadOf(const FirmwarePackage& package) {
    const uint8_t* payload = package.GetPayload();
    return Bytes(payload, payload + package.GetPayloadLength());
}

// Packing comes before framing, so the frame is laid around the packed bytes.
Bytes PackedPackage(const Bytes& plain) {
    return FramePackage(PACKAGE_MAGIC_PACKED,
                        PackPayload(plain.data(), static_cast<uint32_t>(plain.size())));
}

// The loader reads the header's length and never compares it with the trailer's; a package
// whose two differ was not made by this tool, so the user hears of it.
void WarnOfLengthMismatch(const std::string& file, const PackageFraming& framing) {
    if (framing.headerLength != framing.trailerLength) {
        std::cerr << "quenstral-pkg: warning: " + EscapeForTerminal(file) +
                         ": the header gives payload length " +
                         std::to_string(framing.headerLength) + " but the trailer " +
                         std::to_string(framing.trailerLength) +
                         " (the loader takes the header's)\n";
    }
}

const PackageItem* FindByName(const PackageItem* first, const std::string& name) {
    // The first match wins when siblings share a name; a later one can be reached only by its
    // index path.
    for (const PackageItem* item = first; item != nullptr; item = item->GetNext()) {
        if (name == item->GetName()) {
            return item;
        }
    }
    return nullptr;
}

// The item named by the names along its way down from the top level ("Group/Item").
const PackageItem* FindItemByNames(const FirmwarePackage& package, const std::string& itemPath,
                                   const std::string& file) {
    const PackageItem* list = package.GetItem(0);
    const PackageItem* item = nullptr;
    std::string reached;
    for (size_t start = 0; start <= itemPath.size();) {
        // For "Group/Item" the first slash is at 5, which gives "Group" and start 6; the next find
        // gives npos, which min turns into the size, 10, so "Item" runs to the end and start 11
        // stops the loop.
        size_t slash = std::min(itemPath.find('/', start), itemPath.size());
        std::string name = itemPath.substr(start, slash - start);
        item = FindByName(list, name);
        if (item == nullptr) {
            // reached holds the names matched so far, so the message tells at which level the path
            // failed and what that level does hold.
            throw ToolError(file + ": no item \"" + name + "\" in " +
                            (reached.empty() ? "the top-level list" : "\"" + reached + "\"") +
                            " (its items: " + ItemNames(list) + ")");
        }
        reached += (reached.empty() ? "" : "/") + name;
        // A null list here makes FindByName find nothing, so a path that goes on below an item
        // without children ends in the error above.
        list = item->GetChild();
        start = slash + 1;
    }
    return item;
}

}  // namespace

int RunBuild(const std::string& manifest, const std::string& out, bool packed, bool allowPartial) {
    Bytes plain = BuildRecordListFromFile(manifest);
    // The check reads the plain record list, so it comes before any packing.
    if (!allowPartial) {
        RequireBothGroups(plain, manifest);
    }
    WriteWholeFile(out, packed ? PackedPackage(plain) : FramePackage(PACKAGE_MAGIC_PLAIN, plain));
    return 0;
}

int RunInspect(const std::string& file, bool asJson) {
    FirmwarePackage package;
    LoadPackageOrThrow(file, &package);
    // The digest covers the framed bytes, the same ones RunAttach appends to a host, not the
    // payload alone.
    Bytes framed = RawPackageBytes(file, package);
    Sha256Digest digest = Sha256(framed.data(), framed.size());
    std::string sha256 = qx::HexText(digest.data(), digest.size());
    // The JSON dump throws on text that is not valid UTF-8 by default; with replace, a name
    // holding such bytes is still printed, with a substitute character in their place.
    std::cout << (asJson ? PackageJson(package, sha256)
                                   .dump(2, ' ', false,
                                         nlohmann::ordered_json::error_handler_t::replace) +
                               "\n"
                         : PackageText(package, sha256));
    // Flushed so that the report comes out ahead of the warnings and errors on stderr when both
    // streams go to the same place.
    std::cout.flush();
    WarnOfLengthMismatch(file, package.GetFraming());
    // The faults are looked for after printing, so the user still sees what a damaged package
    // holds; a throw from here on becomes exit code 1 in main.
    CheckUnpackedWhole(file, package);
    std::string fault = FindRecordListFault(package.GetPayload(), package.GetPayloadLength());
    if (!fault.empty()) {
        throw ToolError(file + ": " + fault);
    }
    return 0;
}

int RunPack(const std::string& in, const std::string& out) {
    FirmwarePackage package;
    LoadSoundPackage(in, &package);
    if (package.GetFraming().headerMagic == PACKAGE_MAGIC_PACKED) {
        throw ToolError(in + ": the package is already packed (PKG1)");
    }
    WriteWholeFile(out, PackedPackage(PayloadOf(package)));
    return 0;
}

int RunUnpack(const std::string& in, const std::string& out) {
    FirmwarePackage package;
    LoadSoundPackage(in, &package);
    if (package.GetFraming().headerMagic != PACKAGE_MAGIC_PACKED) {
        throw ToolError(in + ": the package is not packed (PKG0)");
    }
    WriteWholeFile(out, FramePackage(PACKAGE_MAGIC_PLAIN, PayloadOf(package)));
    return 0;
}

int RunAttach(const std::string& host, const std::string& packagePath, const std::string& out,
              bool replace) {
    FirmwarePackage package;
    LoadSoundPackage(packagePath, &package);
    bool carried = false;
    std::string carriedText;
    Bytes bytes = HostBytes(host, &carried, &carriedText);
    // Refused before the output is opened, so a file already at out keeps its content.
    if (carried && !replace) {
        throw ToolError(host + ": already ends in " + carriedText +
                        "; pass --replace to put the new package in its place");
    }
    Bytes framed = RawPackageBytes(packagePath, package);
    // A package is looked for at the end of a file, so its bytes must come after the host's.
    bytes.insert(bytes.end(), framed.begin(), framed.end());
    WriteWholeFile(out, bytes);
    // Needs the written file to exist; it keeps an executable host executable in its copy.
    CopyModeBits(host, out);
    return 0;
}

int RunExtract(const std::string& file, const std::string& itemPath, const std::string& indexPath,
               const std::string& out) {
    // Comes first because WriteWholeFile empties its target as it opens it.
    RequireOtherFile(file, out);
    FirmwarePackage package;
    LoadPackageOrThrow(file, &package);
    // An empty itemPath means that --index was given: the command line refuses both together and
    // neither.
    const PackageItem* item = itemPath.empty() ? FindItemByIndexPath(package, indexPath, file)
                                               : FindItemByNames(package, itemPath, file);
    WriteWholeFile(out, Bytes(item->GetData(), item->GetData() + item->GetDataLength()));
    return 0;
}
