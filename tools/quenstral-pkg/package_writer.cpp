// Writing packages: record lists, framing, and packing a plain payload.
#include "tools/quenstral-pkg/package_writer.h"

#include <zlib.h>

#include <limits>

#include "bytes/little_endian.h"
#include "package/package_format.h"
#include "package/payload_unpack.h"
#include "tools/quenstral-pkg/tool_error.h"

namespace {

// Builds a package from the inside out. Records are appended one by one to a byte list,
// PackPayload can then compress and scramble the finished list, and FramePackage puts the same
// magic and length before and after the payload. FramePackage does not look at the payload, so the
// caller must pair the magic with the right form.
void AppendText(Bytes* bytes, const std::string& text) {
    bytes->insert(bytes->end(), text.begin(), text.end());
    bytes->push_back(0);
}

}  // namespace

void AppendRecord(Bytes* list, uint32_t type, uint32_t version, const std::string& name,
                  const std::string& description, const Bytes& data) {
    // Counts everything after the size word: type and version (8), both texts with their NULs, and
    // the data. Name "Rx", no description and 5 data bytes give 8+2+1+0+1+5 = 17, and the record
    // takes 21 bytes in the list.
    uint64_t size = 8 + name.size() + 1 + description.size() + 1 + data.size();
    // The sum is 64-bit so that it cannot wrap, and the 4 is the size word itself. List lengths
    // are handled as int32_t when parsed.
    if (size + list->size() + 4 > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        throw ToolError("record \"" + name + "\" makes the record list larger than 2 GiB");
    }
    qx::AppendLe32(list, static_cast<uint32_t>(size));
    qx::AppendLe32(list, type);
    qx::AppendLe32(list, version);
    AppendText(list, name);
    AppendText(list, description);
    list->insert(list->end(), data.begin(), data.end());
}

void AppendEndMarker(Bytes* list) {
    // A size word of 0 cannot be mistaken for a record, whose size is at least 10.
    qx::AppendLe32(list, 0);
}

Bytes FramePackage(uint32_t magic, const Bytes& payload) {
    Bytes package;
    package.reserve(payload.size() + 2 * PACKAGE_FRAME_SIZE);
    qx::AppendLe32(&package, magic);
    qx::AppendLe32(&package, static_cast<uint32_t>(payload.size()));
    package.insert(package.end(), payload.begin(), payload.end());
    qx::AppendLe32(&package, magic);
    qx::AppendLe32(&package, static_cast<uint32_t>(payload.size()));
    return package;
}

Bytes PackPayload(const uint8_t* plain, uint32_t length) {
    if (length > UNPACK_BUFFER_SIZE) {
        throw ToolError("plain record list of " + std::to_string(length) +
                        " bytes is larger than the " + std::to_string(UNPACK_BUFFER_SIZE) +
                        " bytes a packed package can deliver");
    }
    // compressBound gives the worst case, so compress2 has room even for data that does not
    // shrink. It then sets packedLength to the real length, used for the resize below.
    uLongf packedLength = compressBound(length);
    Bytes packed(packedLength);
    int result = compress2(packed.data(), &packedLength, plain, length, Z_BEST_COMPRESSION);
    if (result != Z_OK) {
        throw ToolError("deflate failed: " + std::string(zError(result)));
    }
    packed.resize(packedLength);
    // Scrambles the finished zlib stream in place. The same function serves both directions, so
    // applying it twice must give back the original bytes.
    UnscramblePayload(packed.data(), static_cast<uint32_t>(packed.size()));
    return packed;
}
