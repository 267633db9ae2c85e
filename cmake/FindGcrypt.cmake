# FindGcrypt: libgcrypt, for the package signature (Ed25519, SHA-256). Gives the imported
# target Gcrypt::Gcrypt. Found by its header and library, so a cross build finds the
# MinGW-w64 copy (libgcrypt-mingw-w64-dev) through its toolchain's search root.
find_path(GCRYPT_INCLUDE_DIR gcrypt.h)
find_library(GCRYPT_LIBRARY NAMES gcrypt libgcrypt)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Gcrypt REQUIRED_VARS GCRYPT_LIBRARY GCRYPT_INCLUDE_DIR)
if(Gcrypt_FOUND AND NOT TARGET Gcrypt::Gcrypt)
  add_library(Gcrypt::Gcrypt UNKNOWN IMPORTED)
  set_target_properties(Gcrypt::Gcrypt PROPERTIES
    IMPORTED_LOCATION ${GCRYPT_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${GCRYPT_INCLUDE_DIR})
endif()
