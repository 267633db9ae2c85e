# cmake -DPUBLIC_KEY=FILE.pub -DOUTPUT=build_key.cpp -P make_build_key.cmake
# Writes the source that compiles the public key of FILE.pub into the utilities.
file(STRINGS ${PUBLIC_KEY} lines LIMIT_COUNT 1)
string(REGEX MATCH "^quenstral-ed25519-public ([0-9a-fA-F]+)[ \t\r]*$" matched "${lines}")
set(hex "${CMAKE_MATCH_1}")
string(LENGTH "${hex}" digits)
if(NOT matched OR NOT digits EQUAL 64)
  message(FATAL_ERROR "${PUBLIC_KEY}: not a public key file (\"quenstral-ed25519-public\" and 64 hex digits)")
endif()
string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1, " bytes "${hex}")
set(source "// Made by firmware/make_build_key.cmake from ${PUBLIC_KEY}.
#include \"firmware/build_key.h\"

const PublicKey& BuildPublicKey() {
    static const PublicKey key = {${bytes}};
    return key;
}
")
# Written only when it changes, so a rebuild does not relink every program.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${source}")
  file(WRITE ${OUTPUT} "${source}")
endif()
