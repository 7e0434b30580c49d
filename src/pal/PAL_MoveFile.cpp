/*
 * Moves or renames a file with rename(2). With MOVEFILE_REPLACE_EXISTING plain rename overwrites
 * the target. Without it, renameat2 with RENAME_NOREPLACE refuses an existing target atomically.
 * MOVEFILE_WRITE_THROUGH adds an fsync of the source before and of the target's directory after.
 * FailWith maps errno values to Windows codes.
 */
#include "pal/PAL_MoveFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "pal/PAL_Error.h"
#include "pal/PAL_File.h"

namespace pal {
namespace {

std::string DirectoryOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // Example: "a/b/c" gives "a/b", "/c" gives "/", "c" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// A missing target directory is "path not found", as on the system.
BOOL FailWith(int error, const char* existing) {
    struct stat st {};
    // ENOENT while the source still exists means the target's directory is missing.
    if (error == ENOENT && ::stat(existing, &st) == 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
    } else {
        // rename cannot cross file systems and there is no copy, so EXDEV is reported as
        // ERROR_NOT_SAME_DEVICE.
        SetLastError(error == EXDEV ? ERROR_NOT_SAME_DEVICE : WinErrorFromErrno(error));
    }
    return FALSE;
}

}  // namespace

BOOL MoveFileExA(const char* existing, const char* target, DWORD flags) {
    if (existing == nullptr || target == nullptr ||
        (flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool writeThrough = (flags & MOVEFILE_WRITE_THROUGH) != 0;
    // Syncing first makes the file's data durable before the new name points at it.
    if (writeThrough && !SyncPath(existing, O_RDONLY)) {
        return FailWith(errno, existing);
    }
    if ((flags & MOVEFILE_REPLACE_EXISTING) != 0) {
        if (::rename(existing, target) != 0) {
            return FailWith(errno, existing);
        }
    } else if (::renameat2(AT_FDCWD, existing, AT_FDCWD, target, RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        return FailWith(errno, existing);
    }
    // Makes the new directory entry durable; a failure here returns FALSE although the rename has
    // already happened.
    if (writeThrough && !SyncPath(DirectoryOf(target), O_RDONLY | O_DIRECTORY)) {
        return FailWith(errno, existing);
    }
    return TRUE;
}

}  // namespace pal
