// The loaded firmware package: finding it at the end of a file, reading and unpacking its
// payload, and its item tree.
#pragma once
#include <cstdint>
#include <cstdio>

#include "package/package_item.h"

// Where a load stopped; kLoaded is the only success.
enum class LoadStatus {
    kLoaded,
    kOutOfMemory,        // a buffer or a tree node could not be allocated
    kOpenFailed,         // the file cannot be opened for reading (a FIFO is not opened)
    kTrailerCut,         // the file is shorter than the 8-byte trailer
    kNoPackage,          // the trailer magic is neither "PKG0" nor "PKG1"
    kHeaderOutsideFile,  // the trailer length puts the header before the start of the file
    kMagicMismatch,      // the header magic differs from the trailer magic
    kPayloadCut,         // the header length asks for more bytes than follow the header
};

// What the framing of the last load held; fields stay 0 where the load did not reach them.
struct PackageFraming {
    int64_t fileSize = 0;
    uint32_t trailerMagic = 0;
    uint32_t trailerLength = 0;
    int64_t headerOffset = 0;  // E - 16 - trailerLength; negative when outside the file
    uint32_t headerMagic = 0;
    uint32_t headerLength = 0;  // the stored payload length, packed or plain
    int inflateResult = 0;      // zlib's result for a packed payload
};

class FirmwarePackage {
  public:
    constexpr FirmwarePackage() = default;
    // Destroys the tree first, then frees the payload the tree points into.
    ~FirmwarePackage();
    FirmwarePackage(const FirmwarePackage&) = delete;
    FirmwarePackage& operator=(const FirmwarePackage&) = delete;

    // Loads from the raw command line (program name, then the arguments as typed): the
    // package path is the argument, else the program's own file. 1 when a package was found,
    // read and parsed (the tree may be empty), 0 when the load failed.
    int Load(const char* commandLine);

    // Loads the package at the end of the file at path; any earlier package is released.
    LoadStatus LoadFile(const char* path);

    // The top-level item at index, counted from 0, or null.
    PackageItem* GetItem(int32_t index) const { return FindItem(root, index); }

    // Releases the tree and the payload: the package is empty again.
    void Reset();

    const uint8_t* GetPayload() const { return payload; }
    uint32_t GetPayloadLength() const { return payloadLength; }
    const PackageFraming& GetFraming() const { return framing; }

  private:
    LoadStatus ReadFramed(std::FILE* file);
    LoadStatus ReadFrames(std::FILE* file);
    LoadStatus ReadPayload(std::FILE* file);
    LoadStatus Unpack();

    PackageItem* root = nullptr;
    uint8_t* payload = nullptr;
    uint32_t payloadLength = 0;
    PackageFraming framing;
};

// The one package of the running program.
extern FirmwarePackage g_firmwarePackage;
