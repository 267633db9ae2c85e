// Reading packages with the utility's own loader, and turning its failures into messages.
#include "tools/quenstral-pkg/package_reader.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "package/package_format.h"
#include "package/payload_unpack.h"
#include "tools/quenstral-pkg/record_walk.h"
#include "tools/quenstral-pkg/tool_error.h"

namespace {

// Loads packages through FirmwarePackage and turns each way of failing into a ToolError with
// offsets and lengths. LoadPackageOrThrow covers opening and framing; LoadSoundPackage adds the
// inflate result and then the walk over the records. The messages are built from the
// PackageFraming that the load leaves in the package, so the load has to come first.
// RawPackageBytes reads the file a second time and uses the header offset found by that load.
std::string FramingMessage(LoadStatus status, const PackageFraming& f) {
    std::string size = std::to_string(f.fileSize);
    switch (status) {
        case LoadStatus::kOutOfMemory:
            return "out of memory while loading the package";
        case LoadStatus::kTrailerCut:
            return "file of " + size + " bytes is too short for the 8-byte package trailer";
        case LoadStatus::kNoPackage:
            // The trailer is the last 8 bytes, so in a file of 100 bytes it is at offset 92.
            return "no package: the trailer at offset " + std::to_string(f.fileSize - 8) +
                   " begins with " + MagicText(f.trailerMagic) + ", not PKG0 or PKG1";
        case LoadStatus::kHeaderOutsideFile:
            return "trailer length " + std::to_string(f.trailerLength) +
                   " puts the header at offset " + std::to_string(f.headerOffset) +
                   ", before the start of the file of " + size + " bytes";
        case LoadStatus::kMagicMismatch:
            return "header at offset " + std::to_string(f.headerOffset) + " has magic " +
                   MagicText(f.headerMagic) + " but the trailer has " + MagicText(f.trailerMagic);
        case LoadStatus::kPayloadCut:
            // The count given is everything after the header, so it includes the trailer's bytes
            // as well as the payload's.
            return "header at offset " + std::to_string(f.headerOffset) + " gives payload length " +
                   std::to_string(f.headerLength) + " but only " +
                   std::to_string(f.fileSize - f.headerOffset - PACKAGE_FRAME_SIZE) +
                   " bytes follow it";
        default:
            return "cannot load the package";
    }
}

// What inflate's result says about a packed payload that did not unpack whole.
std::string InflateFault(int result) {
    switch (result) {
        case Z_BUF_ERROR:
            return "the zlib stream ends early";
        case Z_DATA_ERROR:
            return "the zlib stream is damaged or scrambled with another key";
        default:
            return std::string("inflate failed: ") + zError(result);
    }
}

}  // namespace

std::string MagicText(uint32_t magic) {
    std::string text;
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        // Takes the lowest byte first, the order in which a little-endian word lies in the file:
        // 0x30474B50 gives "PKG0".
        char c = static_cast<char>(magic >> (8 * i));
        // The range leaves out the space as well as control characters. A byte above 0x7F fails
        // whether char is signed or not, since it is either negative or too large.
        printable = printable && c >= 0x21 && c <= 0x7E;
        text += c;
    }
    if (printable) {
        return text;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", magic);
    return hex;
}

void LoadPackageOrThrow(const std::string& path, FirmwarePackage* package) {
    RequireRegularFile(path);
    LoadStatus status = package->LoadFile(path.c_str());
    // Kept apart from the framing failures because the reason is in errno and there is no framing
    // to describe yet.
    if (status == LoadStatus::kOpenFailed) {
        throw ToolError(path + ": cannot open for reading: " + std::strerror(errno));
    }
    if (status != LoadStatus::kLoaded) {
        throw ToolError(path + ": " + FramingMessage(status, package->GetFraming()));
    }
}

void LoadSoundPackage(const std::string& path, FirmwarePackage* package) {
    LoadPackageOrThrow(path, package);
    // Must come before the record walk: a payload cut short by inflate would otherwise be reported
    // as a broken record, hiding the real cause.
    CheckUnpackedWhole(path, *package);
    std::string fault = FindRecordListFault(package->GetPayload(), package->GetPayloadLength());
    if (!fault.empty()) {
        throw ToolError(path + ": " + fault);
    }
}

void CheckUnpackedWhole(const std::string& path, const FirmwarePackage& package) {
    const PackageFraming& framing = package.GetFraming();
    // A plain package has no inflate result to judge. For a packed one only Z_STREAM_END means
    // that the stream was read to its end.
    if (framing.headerMagic != PACKAGE_MAGIC_PACKED || framing.inflateResult == Z_STREAM_END) {
        return;
    }
    uint32_t produced = package.GetPayloadLength();
    // A full buffer without a data error means that the output limit stopped inflate, not a fault
    // in the stream. Damage found just as the buffer fills is still reported as damage below.
    if (produced == UNPACK_BUFFER_SIZE && framing.inflateResult != Z_DATA_ERROR) {
        throw ToolError(path + ": packed payload unpacks to more than " +
                        std::to_string(UNPACK_BUFFER_SIZE) + " bytes; the rest is dropped");
    }
    throw ToolError(path + ": packed payload of " + std::to_string(framing.headerLength) +
                    " bytes: " + InflateFault(framing.inflateResult) + " after " +
                    std::to_string(produced) + " plain bytes");
}

Bytes RawPackageBytes(const std::string& path, const FirmwarePackage& package) {
    Bytes file = ReadWholeFile(path);
    const PackageFraming& framing = package.GetFraming();
    // headerOffset belongs to the earlier load. If the file had shrunk since, the offset could lie
    // beyond the end of these bytes.
    if (static_cast<int64_t>(file.size()) != framing.fileSize) {
        throw ToolError(path + ": file changed while it was read");
    }
    return Bytes(file.begin() + framing.headerOffset, file.end());
}
