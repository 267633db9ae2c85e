// The loaded firmware package: finding it at the end of a file, reading and unpacking its
// payload, and its item tree.
#include "package/firmware_package.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bytes/little_endian.h"
#include "package/command_line_split.h"
#include "package/package_format.h"
#include "package/payload_unpack.h"
#include "package/record_reader.h"
#include "platform/os/file_open.h"

FirmwarePackage g_firmwarePackage;

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
struct Freer {
    void operator()(void* bytes) const { std::free(bytes); }
};
using Buffer = std::unique_ptr<uint8_t, Freer>;

// Never asks malloc for 0 bytes, so null always means out of memory.
Buffer Allocate(uint32_t size) {
    return Buffer(static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size)));
}

bool ReadFrame(std::FILE* file, int64_t offset, uint32_t* magic, uint32_t* length) {
    uint8_t frame[PACKAGE_FRAME_SIZE];
    if (std::fseek(file, offset, SEEK_SET) != 0 || std::fread(frame, 1, 8, file) != 8) {
        return false;
    }
    *magic = qx::ReadLe32(frame);
    *length = qx::ReadLe32(frame + 4);
    return true;
}

}  // namespace

FirmwarePackage::~FirmwarePackage() {
    Reset();
}

void FirmwarePackage::Reset() {
    DestroyItems(root);
    root = nullptr;
    std::free(payload);
    payload = nullptr;
    payloadLength = 0;
    framing = PackageFraming{};
}

int FirmwarePackage::Load(const char* commandLine) {
    Reset();
    if (commandLine == nullptr) {
        commandLine = "";
    }
    size_t length = std::strlen(commandLine);
    std::unique_ptr<char, Freer> line(static_cast<char*>(std::malloc(length + 1)));
    if (line == nullptr) {
        return 0;
    }
    std::memcpy(line.get(), commandLine, length + 1);
    return LoadFile(PackagePathFromCommandLine(line.get())) == LoadStatus::kLoaded ? 1 : 0;
}

LoadStatus FirmwarePackage::LoadFile(const char* path) {
    Reset();
    // As fopen "rb", but a FIFO is refused instead of blocking the open until a writer comes.
    std::unique_ptr<std::FILE, FileCloser> file(qx::os::OpenForReading(path));
    if (file == nullptr) {
        return LoadStatus::kOpenFailed;
    }
    LoadStatus status = ReadFramed(file.get());
    file.reset();
    if (status == LoadStatus::kLoaded && framing.headerMagic == PACKAGE_MAGIC_PACKED) {
        status = Unpack();
    }
    if (status == LoadStatus::kLoaded) {
        bool outOfMemory = false;
        int32_t listLength = payloadLength > INT32_MAX ? INT32_MAX : payloadLength;
        root = ParseItems(payload, listLength, &outOfMemory);
        status = outOfMemory ? LoadStatus::kOutOfMemory : LoadStatus::kLoaded;
    }
    if (status != LoadStatus::kLoaded) {
        PackageFraming reached = framing;
        Reset();
        framing = reached;
    }
    return status;
}

// Reads the trailer, the header and the payload they describe.
LoadStatus FirmwarePackage::ReadFramed(std::FILE* file) {
    // Unbuffered: the payload goes from the file straight into its buffer in one read.
    std::setvbuf(file, nullptr, _IONBF, 0);
    LoadStatus status = ReadFrames(file);
    return status == LoadStatus::kLoaded ? ReadPayload(file) : status;
}

// Reads the trailer at the end of the file, then the header its length word locates.
LoadStatus FirmwarePackage::ReadFrames(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return LoadStatus::kTrailerCut;
    }
    framing.fileSize = std::ftell(file);
    if (framing.fileSize < PACKAGE_FRAME_SIZE ||
        !ReadFrame(file, framing.fileSize - 8, &framing.trailerMagic, &framing.trailerLength)) {
        return LoadStatus::kTrailerCut;
    }
    if (framing.trailerMagic != PACKAGE_MAGIC_PLAIN &&
        framing.trailerMagic != PACKAGE_MAGIC_PACKED) {
        return LoadStatus::kNoPackage;
    }
    framing.headerOffset = framing.fileSize - 16 - static_cast<int64_t>(framing.trailerLength);
    if (framing.headerOffset < 0 ||
        !ReadFrame(file, framing.headerOffset, &framing.headerMagic, &framing.headerLength)) {
        return LoadStatus::kHeaderOutsideFile;
    }
    return framing.headerMagic == framing.trailerMagic ? LoadStatus::kLoaded
                                                       : LoadStatus::kMagicMismatch;
}

// Reads the payload the header sizes; it follows the header, where the file now stands.
LoadStatus FirmwarePackage::ReadPayload(std::FILE* file) {
    // Only bytes really read may reach the parser: a length past the file fails.
    int64_t available = framing.fileSize - framing.headerOffset - PACKAGE_FRAME_SIZE;
    if (framing.headerLength > available) {
        return LoadStatus::kPayloadCut;
    }
    Buffer buffer = Allocate(framing.headerLength);
    if (buffer == nullptr) {
        return LoadStatus::kOutOfMemory;
    }
    if (std::fread(buffer.get(), 1, framing.headerLength, file) != framing.headerLength) {
        return LoadStatus::kPayloadCut;
    }
    payload = buffer.release();
    payloadLength = framing.headerLength;
    return LoadStatus::kLoaded;
}

// Replaces the packed payload by an exactly sized copy of what it unpacks to.
LoadStatus FirmwarePackage::Unpack() {
    Buffer output = Allocate(UNPACK_BUFFER_SIZE);
    if (output == nullptr) {
        return LoadStatus::kOutOfMemory;
    }
    uint32_t plainLength = UnpackPayload(payload, payloadLength, output.get(), UNPACK_BUFFER_SIZE,
                                         &framing.inflateResult);
    std::free(payload);
    payload = nullptr;
    payloadLength = 0;
    Buffer plain = Allocate(plainLength);
    if (plain == nullptr) {
        return LoadStatus::kOutOfMemory;
    }
    std::memcpy(plain.get(), output.get(), plainLength);
    payload = plain.release();
    payloadLength = plainLength;
    return LoadStatus::kLoaded;
}
