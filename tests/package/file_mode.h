// Setting a test file's or folder's permissions as a mode: chmod on Linux; on Windows the bits
// for others become entries for Everyone in its DACL (read 04, write 02), which is what the
// utilities' checks read there.
#pragma once
#include <string>

#ifdef _WIN32
#include <aclapi.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace qx::test {

inline bool SetFileMode(const std::string& path, unsigned mode) {
#ifdef _WIN32
    DWORD rights = ((mode & 04) != 0 ? GENERIC_READ : 0) | ((mode & 02) != 0 ? GENERIC_WRITE : 0);
    if (rights == 0) {
        return true;
    }
    PACL old = nullptr, updated = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &old, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    char everyone[] = "EVERYONE";
    EXPLICIT_ACCESSA grant{};
    grant.grfAccessPermissions = rights;
    grant.grfAccessMode = GRANT_ACCESS;
    grant.grfInheritance = NO_INHERITANCE;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    grant.Trustee.ptstrName = everyone;
    bool done = SetEntriesInAclA(1, &grant, old, &updated) == ERROR_SUCCESS &&
                SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION, nullptr, nullptr, updated,
                                      nullptr) == ERROR_SUCCESS;
    LocalFree(updated);
    LocalFree(descriptor);
    return done;
#else
    return chmod(path.c_str(), mode) == 0;
#endif
}

}  // namespace qx::test
