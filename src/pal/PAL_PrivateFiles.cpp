#include "pal/PAL_PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "pal/PAL_Error.h"

namespace pal {
namespace {

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

}  // namespace

BOOL CreatePrivateDirectory(const char* given) {
    if (given == nullptr || *given == '\0') {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // A trailing "/" would make the system follow a link in the last place.
    std::string trimmed(given);
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const char* path = trimmed.c_str();
    if (::mkdir(path, 0700) != 0 && errno != EEXIST) {
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(errno));
    }
    // Opened without following a link, so the checks and the tightening
    // concern the very directory that is there.
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    struct stat st {};
    BOOL result = TRUE;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        result = Fail(ERROR_ACCESS_DENIED);
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        result = Fail(WinErrorFromErrno(errno));
    }
    ::close(fd);
    return result;
}

BOOL RestrictToOwner(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return Fail(errno == ELOOP ? ERROR_ACCESS_DENIED : WinErrorFromErrno(errno));
    }
    const bool changed = ::fchmod(fd, 0600) == 0;
    const int error = errno;
    ::close(fd);
    return changed ? TRUE : Fail(WinErrorFromErrno(error));
}

}  // namespace pal
