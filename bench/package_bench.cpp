// load_vs_read: Load plus ScanPackage of the shipped file against reading its package bytes.
// unpack_vs_zlib: UnpackPayload of the packed shipped package against zlib's uncompress.
// BM_CheckShippedSignature: the signature check that start-up adds, on its own.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "firmware/build_key.h"
#include "package/firmware_catalogue.h"
#include "package/firmware_package.h"
#include "package/package_signature.h"
#include "package/payload_unpack.h"

#ifndef QX_UPGRADE_FILE
#define QX_UPGRADE_FILE QX_SHIPPED_PACKAGE
#endif

namespace {

// The system's shipped package, and the signature record the build adds to it.
constexpr long kShippedPackageSize = 1510663 + SIGNATURE_RECORD_BYTES;

void BM_LoadAndScan(benchmark::State& state) {
    const std::string commandLine = std::string("\"") + QX_UPGRADE_FILE + "\"";
    for (auto _ : state) {
        FirmwarePackage package;
        FirmwareCatalogue catalogue;
        if (package.Load(commandLine.c_str()) != 1) {
            state.SkipWithError("the shipped file does not load");
            return;
        }
        ScanPackage(package, &catalogue);
        benchmark::DoNotOptimize(catalogue.receiverGroup);
    }
}

void BM_ReadPackageBytes(benchmark::State& state) {
    for (auto _ : state) {
        std::FILE* file = std::fopen(QX_UPGRADE_FILE, "rb");
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[kShippedPackageSize]);
        std::fseek(file, -kShippedPackageSize, SEEK_END);
        size_t got = std::fread(bytes.get(), 1, kShippedPackageSize, file);
        std::fclose(file);
        benchmark::DoNotOptimize(got);
        benchmark::DoNotOptimize(bytes.get());
    }
}

// The payload of the shipped package packed by quenstral-pkg, still scrambled.
const std::vector<uint8_t>& PackedPayload() {
    static const std::vector<uint8_t> payload = [] {
        std::string out = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                          "/qx-bench-packed.pkg";
        std::string command = std::string("\"") + QX_PKG_TOOL + "\" pack \"" + QX_SHIPPED_PACKAGE +
                              "\" -o \"" + out + "\"";
        std::vector<uint8_t> bytes;
        if (std::system(command.c_str()) != 0) {
            return bytes;
        }
        std::FILE* file = std::fopen(out.c_str(), "rb");
        std::fseek(file, 0, SEEK_END);
        long size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        std::vector<uint8_t> whole(static_cast<size_t>(size));
        size_t got = std::fread(whole.data(), 1, whole.size(), file);
        std::fclose(file);
        std::remove(out.c_str());
        // header magic and length, payload, trailer
        if (got >= 16) {
            bytes.assign(whole.begin() + 8, whole.end() - 8);
        }
        return bytes;
    }();
    return payload;
}

void BM_UnpackPayload(benchmark::State& state) {
    const auto& packed = PackedPayload();
    std::vector<uint8_t> input(packed.size());
    std::vector<uint8_t> output(UNPACK_BUFFER_SIZE);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(input.data(), packed.data(), packed.size());
        state.ResumeTiming();
        uint32_t n = UnpackPayload(input.data(), static_cast<uint32_t>(input.size()), output.data(),
                                   UNPACK_BUFFER_SIZE);
        benchmark::DoNotOptimize(n);
    }
}

// The same input refresh as BM_UnpackPayload before every call, so both start from the same
// cache state and differ only by the unscramble pass.
void BM_ZlibUncompress(benchmark::State& state) {
    std::vector<uint8_t> plain = PackedPayload();
    UnscramblePayload(plain.data(), static_cast<uint32_t>(plain.size()));
    std::vector<uint8_t> input(plain.size());
    std::vector<uint8_t> output(kShippedPackageSize - 16);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(input.data(), plain.data(), plain.size());
        state.ResumeTiming();
        uLongf length = output.size();
        int rc = uncompress(output.data(), &length, input.data(), input.size());
        benchmark::DoNotOptimize(rc);
    }
}

// What start-up adds for the signature: the shipped package's check against the built-in key.
void BM_CheckShippedSignature(benchmark::State& state) {
    FirmwarePackage package;
    if (package.LoadFile(QX_UPGRADE_FILE) != LoadStatus::kLoaded) {
        state.SkipWithError("the shipped file does not load");
        return;
    }
    TrustStore trust;
    trust.Add(BuildPublicKey(), "built in");
    for (auto _ : state) {
        SignatureCheck check = CheckPackageSignature(package, trust);
        benchmark::DoNotOptimize(check.status);
    }
}

}  // namespace

BENCHMARK(BM_CheckShippedSignature)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadAndScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadPackageBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnpackPayload)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMicrosecond);
