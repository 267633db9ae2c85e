# FindGcrypt: libgcrypt, for the package signature (Ed25519, SHA-256). Gives the imported
# target Gcrypt::Gcrypt. Found by its header and library, so a cross build finds the
# MinGW-w64 copy (libgcrypt-mingw-w64-dev) through its toolchain's search root.
# On Windows both libraries are linked statically, as everything else is: a program then needs
# no libgcrypt-20.dll or libgpg-error-0.dll beside it.
find_path(GCRYPT_INCLUDE_DIR gcrypt.h)
if(WIN32)
  find_library(GCRYPT_LIBRARY NAMES libgcrypt.a)
  find_library(GPG_ERROR_LIBRARY NAMES libgpg-error.a)
  set(gcrypt_required GCRYPT_LIBRARY GPG_ERROR_LIBRARY GCRYPT_INCLUDE_DIR)
  set(gcrypt_dependencies ${GPG_ERROR_LIBRARY} ws2_32)
else()
  find_library(GCRYPT_LIBRARY NAMES gcrypt libgcrypt)
  set(gcrypt_required GCRYPT_LIBRARY GCRYPT_INCLUDE_DIR)
  set(gcrypt_dependencies "")
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Gcrypt REQUIRED_VARS ${gcrypt_required})
if(Gcrypt_FOUND AND NOT TARGET Gcrypt::Gcrypt)
  add_library(Gcrypt::Gcrypt UNKNOWN IMPORTED)
  set_target_properties(Gcrypt::Gcrypt PROPERTIES
    IMPORTED_LOCATION ${GCRYPT_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${GCRYPT_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "${gcrypt_dependencies}")
endif()
