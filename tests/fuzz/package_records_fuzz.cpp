// quenstral-pkg's validating walk over a record list of any bytes (what `inspect` says about a
// broken package): it reads nothing outside the list, ends, and names a fault in one line.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

// The walk belongs to the quenstral-pkg program, which is no library: its one file is built in.
#include "tools/quenstral-pkg/record_walk.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so a read past the list's end is caught.
    std::unique_ptr<uint8_t[]> list(new uint8_t[size]);
    std::memcpy(list.get(), data, size);
    const std::string fault = FindRecordListFault(list.get(), static_cast<uint32_t>(size));
    if (fault.find('\n') != std::string::npos) {
        __builtin_trap();
    }
    return 0;
}
