// md5_vs_openssl: our Md5Digest against OpenSSL's MD5 over the main firmware image's size.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <vector>

#include "md5/md5.h"

namespace {

constexpr uint32_t kImageSize = 1419082;

// The vector is built on the first call and kept, so both benchmarks hash the same bytes. The
// fixed seed repeats them from run to run, and calling this ahead of the loops keeps the fill out
// of the timing.
const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> bytes(kImageSize);
        std::mt19937 random(1419082);
        for (auto& b : bytes) {
            b = static_cast<uint8_t>(random());
        }
        return bytes;
    }();
    return image;
}

void BM_Md5Ours(benchmark::State& state) {
    const auto& image = Image();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Md5Digest(image.data(), kImageSize));
    }
    // The cast makes the product 64-bit: 3,027 passes over 1,419,082 bytes already exceed 32 bits.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
}

void BM_Md5OpenSsl(benchmark::State& state) {
    const auto& image = Image();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state) {
        // The one-shot call sets up and releases its digest context on each pass, so that cost is
        // timed too.
        EVP_Digest(image.data(), kImageSize, digest, &size, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
}

}  // namespace

BENCHMARK(BM_Md5Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Md5OpenSsl)->Unit(benchmark::kMicrosecond);
