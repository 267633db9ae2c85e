# Writes OUTPUT, a C++ file whose function FUNCTION() returns the bytes of INPUT.
# Run as: cmake -DINPUT=file -DOUTPUT=file.cpp -DFUNCTION=Name -P embed_binary.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
       bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp" "// The bytes of ${name}, generated at build time.
#include <cstdint>
#include <span>

namespace {
const uint8_t kBytes[] = {
${bytes}
};
}  // namespace

std::span<const uint8_t> ${FUNCTION}() { return kBytes; }
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
