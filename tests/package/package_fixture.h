// Small firmware packages built in code for tests: records, lists, framing, packing, files in
// a temporary folder, and a one-line-per-item rendering of item trees.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bytes/little_endian.h"
#include "package/firmware_package.h"
#include "package/package_format.h"
#include "package/payload_unpack.h"

namespace qx::test {

using Bytes = std::vector<uint8_t>;

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

inline Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// One record: size, type, version, name NUL, description NUL, data.
inline Bytes Record(uint32_t type, uint32_t version, const std::string& name,
                    const std::string& description, const Bytes& data) {
    Bytes record;
    qx::AppendLe32(
        &record, static_cast<uint32_t>(8 + name.size() + 1 + description.size() + 1 + data.size()));
    qx::AppendLe32(&record, type);
    qx::AppendLe32(&record, version);
    record.insert(record.end(), name.begin(), name.end());
    record.push_back(0);
    record.insert(record.end(), description.begin(), description.end());
    record.push_back(0);
    record.insert(record.end(), data.begin(), data.end());
    return record;
}

inline Bytes Group(const std::string& name, uint32_t version, const Bytes& list) {
    return Record(0x110, version, name, "", list);
}

inline Bytes EndMarker() {
    return Bytes(4, 0);
}

// Header, payload and trailer; the header's length word may be given apart.
inline Bytes Frame(uint32_t magic, const Bytes& payload) {
    Bytes package;
    qx::AppendLe32(&package, magic);
    qx::AppendLe32(&package, static_cast<uint32_t>(payload.size()));
    package.insert(package.end(), payload.begin(), payload.end());
    qx::AppendLe32(&package, magic);
    qx::AppendLe32(&package, static_cast<uint32_t>(payload.size()));
    return package;
}

inline Bytes Deflate(const Bytes& plain, int level = 9) {
    uLongf length = compressBound(plain.size());
    Bytes out(length);
    compress2(out.data(), &length, plain.data(), plain.size(), level);
    out.resize(length);
    return out;
}

// A packed payload: deflated, then scrambled with the shared key.
inline Bytes Pack(const Bytes& plain) {
    Bytes packed = Deflate(plain);
    UnscramblePayload(packed.data(), static_cast<uint32_t>(packed.size()));
    return packed;
}

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        // A fresh random name until one is free: create_directory is false for a taken name.
        std::random_device random;
        do {
            path_ = std::filesystem::temp_directory_path() / ("qxpkg-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    std::string Write(const std::string& name, const Bytes& bytes) const {
        std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

  private:
    std::filesystem::path path_;
};

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "depth type version name|description dataLength" per item, depth first, one per line.
inline std::string Describe(const PackageItem* first, int depth = 0) {
    std::string out;
    for (const PackageItem* item = first; item != nullptr; item = item->GetNext()) {
        out += std::to_string(depth) + " " + std::to_string(item->GetType()) + " " +
               std::to_string(item->GetVersion()) + " " + item->GetName() + "|" +
               item->GetDescription() + " " + std::to_string(item->GetDataLength()) + "\n";
        out += Describe(item->GetChild(), depth + 1);
    }
    return out;
}

}  // namespace qx::test
