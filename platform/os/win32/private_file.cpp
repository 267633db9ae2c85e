// Windows implementation of files that hold a secret: made with CREATE_NEW and a DACL for the
// user alone, replaced by MoveFileExA, and read only while no one else may read them.
#include "platform/os/private_file.h"

#include <algorithm>
#include <string>

#include "platform/os/win32/file_reading.h"
#include "platform/os/win32/file_security.h"

namespace qx::os {

namespace {

using win32::ScopedHandle;

// The error behind the last kFailed of this thread, for DescribePrivateFileResult.
thread_local DWORD gLastFailure = 0;

// Callers pass the error in, captured before any cleanup call can overwrite it. The value is kept
// per thread, so the description must be asked for on the same thread, before another failure
// replaces it.
PrivateFileResult Failed(DWORD error) {
    gLastFailure = error;
    return PrivateFileResult::kFailed;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // The cap of 1 MiB keeps the cast to DWORD from truncating: 2,500,000 bytes go out as
        // 1,048,576, 1,048,576 and 402,848.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
        DWORD wrote = 0;
        // A write that succeeds with 0 bytes counts as failure, since the loop would otherwise
        // never advance.
        if (!WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
            return false;
        }
        done += wrote;
    }
    return FlushFileBuffers(file) != 0;
}

// Makes path as a new file for the user alone (none may be there) and holds it unshared.
HANDLE CreateNew(const std::string& path) {
    win32::OwnerOnlySecurity security;
    // With null attributes CreateFileA would give the file a default DACL, so creation stops here
    // with an error of its own.
    if (security.Attributes() == nullptr) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, security.Attributes(), CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Writes bytes into the new file at path and closes it; removes the file on failure.
PrivateFileResult Fill(ScopedHandle file, const std::string& path, const std::string& bytes) {
    bool written = WriteAll(file.Get(), bytes);
    // Read before the close and the delete, either of which may change the last error.
    DWORD error = GetLastError();
    // The handle shares nothing, so it must be closed before DeleteFileA here, or the rename in
    // Replace, can touch the file.
    file.Reset();
    if (!written) {
        DeleteFileA(path.c_str());
        return Failed(error);
    }
    return PrivateFileResult::kOk;
}

// A new file beside path, named path.new-N with the first N that is free.
ScopedHandle CreateBeside(const std::string& path, std::string* temporary) {
    // Makes clashes between processes and runs unlikely; process 1000 at tick 5000 starts at
    // 7924000 and tries 7924001 next. Unsigned overflow just wraps.
    DWORD seed = GetCurrentProcessId() * 7919u + GetTickCount();
    for (DWORD attempt = 0; attempt < 100; ++attempt) {
        *temporary = path + ".new-" + std::to_string(seed + attempt);
        ScopedHandle file(CreateNew(*temporary));
        // Only a taken name is worth another attempt. Any other error returns at once as an
        // invalid handle, leaving the reason in GetLastError for Replace.
        if (file.IsValid() || GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    return ScopedHandle();
}

// Writes the complete contents to a temporary file first and renames it over path last, so a
// failed write leaves the old file as it was. The temporary sits in the same folder, which keeps
// the rename on one volume.
PrivateFileResult Replace(const std::string& path, const std::string& bytes) {
    std::string temporary;
    ScopedHandle file = CreateBeside(path, &temporary);
    if (!file.IsValid()) {
        return Failed(GetLastError());
    }
    PrivateFileResult result = Fill(std::move(file), temporary, bytes);
    if (result == PrivateFileResult::kOk &&
        !MoveFileExA(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Saved first, because deleting the temporary may change the last error.
        DWORD error = GetLastError();
        DeleteFileA(temporary.c_str());
        return Failed(error);
    }
    return result;
}

// Call it directly after the open: for kFailed it takes the reason from GetLastError.
PrivateFileResult FromOpen(win32::OpenOutcome outcome) {
    switch (outcome) {
        case win32::OpenOutcome::kOpen:
            return PrivateFileResult::kOk;
        case win32::OpenOutcome::kMissing:
            return PrivateFileResult::kMissing;
        case win32::OpenOutcome::kNotRegular:
            return PrivateFileResult::kNotRegular;
        case win32::OpenOutcome::kFailed:
            break;
    }
    return Failed(GetLastError());
}

}  // namespace

// Tries to create the file first and looks at replace only when the name is taken, so the test for
// an existing file and the creation are one step.
PrivateFileResult WritePrivateFile(const std::string& path, const std::string& bytes,
                                   bool replace) {
    if (win32::IsDeviceNamespacePath(path)) {
        return PrivateFileResult::kNotRegular;
    }
    ScopedHandle file(CreateNew(path));
    if (!file.IsValid() && GetLastError() == ERROR_FILE_EXISTS) {
        return replace ? Replace(path, bytes) : PrivateFileResult::kExists;
    }
    if (!file.IsValid()) {
        return Failed(GetLastError());
    }
    return Fill(std::move(file), path, bytes);
}

PrivateFileResult ReadPrivateFile(const std::string& path, size_t maxBytes, std::string* text) {
    ScopedHandle file;
    PrivateFileResult result = FromOpen(win32::OpenRegularFile(path, &file));
    if (result != PrivateFileResult::kOk) {
        return result;
    }
    win32::ObjectAccess access;
    // The access check uses the handle that is read afterwards, so both concern the same file even
    // if path is renamed in between.
    if (!win32::ReadObjectAccess(file.Get(), &access)) {
        return Failed(GetLastError());
    }
    // Write access for others is refused too, as they could change the contents; nothing has been
    // read into text yet.
    if (access.othersMayRead || access.othersMayWrite) {
        return PrivateFileResult::kOpenToOthers;
    }
    switch (win32::ReadWholeFile(file.Get(), maxBytes, text)) {
        case win32::ReadOutcome::kRead:
            return PrivateFileResult::kOk;
        case win32::ReadOutcome::kTooLarge:
            return PrivateFileResult::kTooLarge;
        case win32::ReadOutcome::kFailed:
            break;
    }
    return Failed(GetLastError());
}

std::string DescribePrivateFileResult(const std::string& path, PrivateFileResult result) {
    std::string shown = win32::WindowsPathText(path);
    switch (result) {
        case PrivateFileResult::kOk:
            return shown + ": done";
        case PrivateFileResult::kExists:
            return shown + ": exists; --force replaces it";
        case PrivateFileResult::kMissing:
            return shown + ": does not exist";
        case PrivateFileResult::kNotRegular:
            return shown + ": is not a regular file";
        case PrivateFileResult::kOpenToOthers:
            return shown + ": others may read it (give its owner alone access to it)";
        case PrivateFileResult::kTooLarge:
            return shown + ": is too large for a key file";
        case PrivateFileResult::kFailed:
            break;
    }
    // Only kFailed gets here, the one result whose reason is the error stored by Failed.
    return shown + ": " + win32::ErrorText(gLastFailure);
}

}  // namespace qx::os
