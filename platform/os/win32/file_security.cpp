// The current user's SID, owner-only security descriptors and what a descriptor grants others.
#include "platform/os/win32/file_security.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>

namespace qx::os::win32 {

namespace {

// An entry's mask can carry generic bits as well as specific file rights, so both forms are
// tested. GENERIC_ALL is in both masks, as it grants reading and writing.
constexpr DWORD kReadRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
// On a folder FILE_WRITE_DATA adds a file, FILE_APPEND_DATA a subfolder.
constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                               WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

std::vector<BYTE> TokenUserSid(HANDLE token) {
    DWORD length = 0;
    // This first call has no buffer and is expected to fail; it only reports the length needed,
    // which stays 0 if the token cannot be queried.
    GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    std::vector<BYTE> buffer(length);
    if (length == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), length, &length)) {
        return {};
    }
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    // The SID lies inside the token buffer, which dies with this function, so its bytes are copied
    // out.
    std::vector<BYTE> copy(GetLengthSid(sid));
    CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
    return copy;
}

std::vector<BYTE> ReadCurrentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    std::vector<BYTE> sid = TokenUserSid(token);
    CloseHandle(token);
    return sid;
}

std::string SidText(const std::vector<BYTE>& sid) {
    char* text = nullptr;
    if (sid.empty() || !ConvertSidToStringSidA(const_cast<BYTE*>(sid.data()), &text)) {
        return std::string();
    }
    std::string copy = text;
    // ConvertSidToStringSidA allocates the text, and LocalFree is its matching release.
    LocalFree(text);
    return copy;
}

// Accounts that reach every object whatever its descriptor says.
bool IsAdministrative(PSID sid) {
    return IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Adds what one allowing entry grants to someone other than the owner or this user.
void AddGrant(const ACCESS_ALLOWED_ACE* ace, PSID owner, ObjectAccess* out) {
    // An entry only handed down to the folder's new children says nothing about the folder.
    if ((ace->Header.AceFlags & INHERIT_ONLY_ACE) != 0) {
        return;
    }
    // The SID is stored inside the entry itself, beginning at SidStart, so this pointer is valid
    // only as long as the DACL.
    PSID sid = const_cast<DWORD*>(&ace->SidStart);
    if ((owner != nullptr && EqualSid(sid, owner)) || IsCurrentUser(sid) || IsAdministrative(sid)) {
        return;
    }
    // Grants add up over the entries: one giving FILE_READ_DATA and a later one giving DELETE
    // leave both flags true.
    out->othersMayRead = out->othersMayRead || (ace->Mask & kReadRights) != 0;
    out->othersMayWrite = out->othersMayWrite || (ace->Mask & kWriteRights) != 0;
}

}  // namespace

const std::vector<BYTE>& CurrentUserSid() {
    // Initialised on the first call, safely across threads. An empty result from a failed read is
    // kept as well and not retried.
    static const std::vector<BYTE> sid = ReadCurrentUserSid();
    return sid;
}

const std::string& CurrentUserSidText() {
    static const std::string text = SidText(CurrentUserSid());
    return text;
}

bool IsCurrentUser(PSID sid) {
    // If the process's own SID is unknown, no SID matches, so nothing is taken for the current
    // user by mistake.
    const std::vector<BYTE>& user = CurrentUserSid();
    return sid != nullptr && !user.empty() && IsValidSid(sid) &&
           EqualSid(sid, const_cast<BYTE*>(user.data()));
}

std::vector<BYTE> ProcessUserSid(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return {};
    }
    HANDLE token = nullptr;
    std::vector<BYTE> sid;
    // If the token cannot be opened, sid stays empty and the process handle is still closed below.
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        sid = TokenUserSid(token);
        CloseHandle(token);
    }
    CloseHandle(process);
    return sid;
}

OwnerOnlySecurity::OwnerOnlySecurity() {
    const std::string& user = CurrentUserSidText();
    if (user.empty()) {
        // attributes_ stays zeroed, so Attributes() returns null.
        return;
    }
    // P: protected, so nothing of the parent folder's DACL is inherited.
    std::string sddl = "D:P(A;;GA;;;" + user + ")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                             &descriptor, nullptr)) {
        attributes_.nLength = sizeof attributes_;
        // The conversion allocated the descriptor; this object owns it from here and the
        // destructor frees it.
        attributes_.lpSecurityDescriptor = descriptor;
        attributes_.bInheritHandle = FALSE;
    }
}

OwnerOnlySecurity::~OwnerOnlySecurity() {
    if (attributes_.lpSecurityDescriptor != nullptr) {
        LocalFree(attributes_.lpSecurityDescriptor);
    }
}

bool ReadObjectAccess(HANDLE handle, ObjectAccess* out) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // owner and dacl point into this one allocation, so it must live until the last entry has been
    // examined.
    std::unique_ptr<void, decltype(&LocalFree)> release(descriptor, &LocalFree);
    *out = ObjectAccess{};
    out->ownedByCurrentUser = IsCurrentUser(owner);
    // A null DACL differs from an empty one, which has no entries, skips the loop and leaves both
    // flags false.
    if (dacl == nullptr) {
        out->othersMayRead = out->othersMayWrite = true;
        return true;
    }
    // Deny entries are not subtracted, so a right allowed to others counts even where an earlier
    // entry denies it.
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (GetAce(dacl, i, &entry) &&
            static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            AddGrant(static_cast<ACCESS_ALLOWED_ACE*>(entry), owner, out);
        }
    }
    return true;
}

bool IsDeviceNamespacePath(const std::string& path) {
    // The shape is two separators, one character and a separator. A share on a one-letter server,
    // such as "\\a\share", fits it too, but fails the tests of path[2] below.
    if (path.size() < 4 || (path[0] != '\\' && path[0] != '/') ||
        (path[1] != '\\' && path[1] != '/') || (path[3] != '\\' && path[3] != '/')) {
        return false;
    }
    if (path[2] == '.') {
        return true;
    }
    // "\\?\C:\..." and "\\?\UNC\..." are long file paths; anything else there is a device.
    bool drive = path.size() >= 6 && path[5] == ':';
    // In "\\?\C:\x" path[5] is ':', so it is a file path; "\\?\pipe\x" has 'i' there and no
    // "UNC\", so it is a device. The size check above keeps position 4 within what compare
    // accepts.
    bool unc = path.compare(4, 4, "UNC\\") == 0;
    return path[2] == '?' && !drive && !unc;
}

std::string WindowsPathText(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

std::string ErrorText(DWORD error) {
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores a pointer to its own buffer, so the
    // address of text is passed, cast to the declared type.
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string copy = length > 0 ? std::string(text, length) : std::string();
    if (text != nullptr) {
        LocalFree(text);
    }
    // Also drops the final full stop, so "Access is denied." followed by a line end becomes
    // "Access is denied".
    while (!copy.empty() && (copy.back() == '\n' || copy.back() == '\r' || copy.back() == ' ' ||
                             copy.back() == '.')) {
        copy.pop_back();
    }
    // A code the system has no text for still gives something readable, such as "error 12345".
    return copy.empty() ? "error " + std::to_string(error) : copy;
}

}  // namespace qx::os::win32
