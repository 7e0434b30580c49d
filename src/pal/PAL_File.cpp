/*
 * Implements the system's file calls on POSIX descriptors. CreateFileA sends device paths to
 * CreateDeviceFile and every other path through OpenForDisposition. It then rejects directories
 * and read-only files, takes a flock matching the share mode, truncates when asked and stores the
 * descriptor, wrapped in a PlainFile, in the handle table. The other handle calls look the handle
 * up as an IoObject and call its virtual method. The base versions fail with
 * ERROR_INVALID_FUNCTION, so an object type overrides only what it supports. Every failure goes
 * through Fail, which sets the thread's last-error value.
 */
#include "pal/PAL_File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "pal/PAL_Device.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_Locations.h"
#include "pal/internal/PAL_Descriptor.h"
#include "pal/internal/PAL_FileObject.h"

namespace pal {
namespace {

// A file with none of these bits set counts as having the read-only attribute, whoever the caller
// is.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Returns false so a caller can return it directly as its failure result after the last-error
// value is set.
bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// Reads errno at once, so it must run before any other call that could change errno.
bool FailErrno() {
    return Fail(WinErrorFromErrno(errno));
}

// Both null and empty names are refused; each caller chooses its own error code for them.
bool IsValidPath(const char* path) {
    return path != nullptr && *path != '\0';
}

// The same number as the negative-seek entry in the error texts, so FormatMessageA can describe
// it.
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;

// A plain file. The descriptor is fixed for the object's life; the calls are
// plain system calls, so any thread may use it.
class PlainFile final : public IoObject {
public:
    // Takes ownership of fd, which the destructor closes; access_ keeps the GENERIC_* bits that
    // the methods check before they touch the descriptor.
    PlainFile(int fd, DWORD access) : fd_(fd), access_(access) {}
    ~PlainFile() override { ::close(fd_); }
    int Descriptor() const override { return fd_; }

    // Loops until toRead bytes have arrived or end of file is reached, retrying reads interrupted
    // by a signal. Example: asking for 100 bytes with 40 left gives a read of 40, then 0, so *read
    // is 40 and the call succeeds. Overlapped I/O is refused.
    BOOL Read(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) override {
        if (read != nullptr) {
            *read = 0;
        }
        if (overlapped != nullptr || (buffer == nullptr && toRead > 0)) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        if ((access_ & GENERIC_READ) == 0) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        auto* at = static_cast<char*>(buffer);
        DWORD done = 0;
        while (done < toRead) {
            const ssize_t n = ::read(fd_, at + done, toRead - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return FailErrno();
            }
            if (n == 0) {
                break;  // end of file: success with fewer bytes
            }
            done += static_cast<DWORD>(n);
        }
        if (read != nullptr) {
            *read = done;
        }
        return TRUE;
    }

    // Keeps writing until every byte is out, retrying on EINTR. On failure, *written still reports
    // how many bytes had already gone out.
    BOOL Write(const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped) override {
        if (written != nullptr) {
            *written = 0;
        }
        if (overlapped != nullptr || (buffer == nullptr && toWrite > 0)) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        if ((access_ & GENERIC_WRITE) == 0) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        const auto* at = static_cast<const char*>(buffer);
        DWORD done = 0;
        while (done < toWrite) {
            const ssize_t n = ::write(fd_, at + done, toWrite - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                if (written != nullptr) {
                    *written = done;
                }
                // A write that stores nothing and ENOSPC both mean the disk is full; any other
                // errno goes through the common mapping.
                return n == 0 || errno == ENOSPC ? Fail(ERROR_DISK_FULL) : FailErrno();
            }
            done += static_cast<DWORD>(n);
        }
        if (written != nullptr) {
            *written = done;
        }
        return TRUE;
    }

    // Asks the open descriptor rather than the path, so a renamed or deleted file still reports
    // its size.
    BOOL GetSize(std::int64_t& size) override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            return FailErrno();
        }
        size = st.st_size;
        return TRUE;
    }

    // Because whence has already been checked, EINVAL from lseek means the resulting offset would
    // be negative, which maps to the negative-seek code.
    BOOL Seek(std::int64_t distance, DWORD method, std::int64_t& newPosition) override {
        int whence = SEEK_SET;
        switch (method) {
            case FILE_BEGIN:
                whence = SEEK_SET;
                break;
            case FILE_CURRENT:
                whence = SEEK_CUR;
                break;
            case FILE_END:
                whence = SEEK_END;
                break;
            default:
                return Fail(ERROR_INVALID_PARAMETER);
        }
        const off_t at = ::lseek(fd_, static_cast<off_t>(distance), whence);
        if (at < 0) {
            return errno == EINVAL ? Fail(ERROR_NEGATIVE_SEEK) : FailErrno();
        }
        newPosition = at;
        return TRUE;
    }

    // ftruncate at the current position cuts the file there, or zero-fills it up to that point if
    // the position lies past the end.
    BOOL SetEnd() override {
        if ((access_ & GENERIC_WRITE) == 0) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at < 0 || ::ftruncate(fd_, at) != 0) {
            return FailErrno();
        }
        return TRUE;
    }

    // Like the system, flushing needs write access; fsync waits until the data reaches the device.
    BOOL Flush() override {
        if ((access_ & GENERIC_WRITE) == 0) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        return ::fsync(fd_) == 0 ? TRUE : FailErrno();
    }

private:
    const int fd_;
    const DWORD access_;
};

// Access with neither bit set opens read-only. O_CLOEXEC keeps the descriptor out of executed
// children, and O_NOCTTY stops a terminal from becoming the controlling one.
int OpenFlags(DWORD access) {
    const bool read = (access & GENERIC_READ) != 0;
    const bool write = (access & GENERIC_WRITE) != 0;
    return (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
}

// Example: "a/b/c" checks that "a/b" is a directory; "c" and "/c" have no parent to check and
// count as present.
bool ParentExists(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return true;
    }
    struct stat st {};
    return ::stat(path.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens or creates the file as the disposition says; existed tells whether
// it was there before. -1 with the last-error value set.
int OpenForDisposition(const std::string& path, DWORD access, DWORD disposition, DWORD attributes,
                       bool& existed) {
    // CREATE_NEW, CREATE_ALWAYS and OPEN_ALWAYS may make a missing file; OPEN_EXISTING and
    // TRUNCATE_EXISTING only open one.
    const bool mayCreate =
        disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    // The process umask still applies to a newly created file.
    const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    // Two steps, so that we know whether the file existed: the read-only
    // attribute is honoured only for files that did.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (disposition != CREATE_NEW) {
            const int fd = ::open(path.c_str(), OpenFlags(access));
            if (fd >= 0) {
                existed = true;
                return fd;
            }
            // A missing file that may not be created, or any other open error, ends here; ENOENT
            // with a missing parent becomes ERROR_PATH_NOT_FOUND instead of ERROR_FILE_NOT_FOUND.
            if (errno != ENOENT || !mayCreate) {
                if (errno == ENOENT && !ParentExists(path)) {
                    Fail(ERROR_PATH_NOT_FOUND);
                } else {
                    FailErrno();
                }
                return -1;
            }
        }
        // O_EXCL makes creation atomic, so EEXIST means another process created the file after the
        // open above failed.
        const int fd = ::open(path.c_str(), OpenFlags(access) | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            existed = false;
            return fd;
        }
        if (errno != EEXIST) {
            Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(errno));
            return -1;
        }
        if (disposition == CREATE_NEW) {
            Fail(ERROR_FILE_EXISTS);
            return -1;
        }
        // Created by someone else in between: open it as existing.
    }
    // Reached only after eight rounds in which the file kept disappearing before open and
    // reappearing before create.
    Fail(ERROR_GEN_FAILURE);
    return -1;
}

// Dispositions outside CREATE_NEW..TRUNCATE_EXISTING are refused, and TRUNCATE_EXISTING also needs
// write access.
HANDLE OpenPlainFile(const std::string& path, DWORD access, DWORD shareMode, DWORD disposition,
                     DWORD attributes) {
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && (access & GENERIC_WRITE) == 0)) {
        Fail(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    bool existed = false;
    Descriptor_t fd(OpenForDisposition(path, access, disposition, attributes, existed));
    if (fd.Get() < 0) {
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        FailErrno();
        return INVALID_HANDLE_VALUE;
    }
    // Opening a directory read-only succeeds, so directories are refused here with
    // ERROR_ACCESS_DENIED.
    if (S_ISDIR(st.st_mode)) {
        Fail(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The write bits are the read-only attribute, for every user (root too).
    if (existed && S_ISREG(st.st_mode) && (st.st_mode & kWriteBits) == 0 &&
        ((access & GENERIC_WRITE) != 0 || disposition == CREATE_ALWAYS)) {
        Fail(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Share mode 0 takes the file exclusively; any sharing takes it shared.
    // The lock belongs to this open file, so a second open in this process
    // conflicts as well.
    const int lock = (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB;
    // LOCK_NB makes a held lock fail at once instead of waiting; only a signal interruption is
    // retried.
    while (::flock(fd.Get(), lock) != 0) {
        if (errno == EINTR) {
            continue;
        }
        Fail(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : WinErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // Truncation comes after the lock, so an open that loses the sharing check cannot cut a file
    // that another handle holds.
    const bool truncate =
        existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
    if (truncate && ::ftruncate(fd.Get(), 0) != 0) {
        FailErrno();
        return INVALID_HANDLE_VALUE;
    }
    // fd.Release() hands the descriptor to PlainFile, which closes it in its destructor.
    auto object = std::make_shared<PlainFile>(fd.Release(), access);
    const HANDLE handle = InsertHandle(std::move(object));
    if (handle == 0) {
        return INVALID_HANDLE_VALUE;
    }
    // CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed but report ERROR_ALREADY_EXISTS;
    // every other success clears the value.
    const bool reportsExisting =
        existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// When this returns null, callers return failure without setting the last-error value themselves.
std::shared_ptr<IoObject> IoObjectOf(HANDLE handle) {
    return LookupHandle<IoObject>(handle);
}

}  // namespace

// Default for object types that cannot do the operation.
BOOL IoObject::Read(void*, DWORD, DWORD*, OVERLAPPED*) {
    return Fail(ERROR_INVALID_FUNCTION);
}
BOOL IoObject::Write(const void*, DWORD, DWORD*, OVERLAPPED*) {
    return Fail(ERROR_INVALID_FUNCTION);
}
BOOL IoObject::GetSize(std::int64_t&) {
    return Fail(ERROR_INVALID_FUNCTION);
}
BOOL IoObject::Seek(std::int64_t, DWORD, std::int64_t&) {
    return Fail(ERROR_INVALID_FUNCTION);
}
BOOL IoObject::SetEnd() {
    return Fail(ERROR_INVALID_FUNCTION);
}
BOOL IoObject::Flush() {
    return Fail(ERROR_INVALID_FUNCTION);
}

// Security attributes and the template handle are ignored; a null or empty path fails with
// ERROR_PATH_NOT_FOUND.
HANDLE CreateFileA(const char* path, DWORD desiredAccess, DWORD shareMode,
                   const SECURITY_ATTRIBUTES*, DWORD creationDisposition, DWORD flagsAndAttributes,
                   HANDLE) {
    if (!IsValidPath(path)) {
        Fail(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (IsDevicePath(path)) {
        return CreateDeviceFile(path, desiredAccess, shareMode, creationDisposition,
                                flagsAndAttributes);
    }
    return OpenPlainFile(path, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
}

// The shared pointer keeps the object alive for the length of the call.
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) {
    const std::shared_ptr<IoObject> object = IoObjectOf(file);
    return object ? object->Read(buffer, toRead, read, overlapped) : FALSE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written,
               OVERLAPPED* overlapped) {
    const std::shared_ptr<IoObject> object = IoObjectOf(file);
    return object ? object->Write(buffer, toWrite, written, overlapped) : FALSE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
    const std::shared_ptr<IoObject> object = IoObjectOf(file);
    if (!object) {
        return FALSE;
    }
    // The handle is checked before the output pointer, so a bad handle wins over a null size.
    if (size == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::int64_t value = 0;
    if (!object->GetSize(value)) {
        return FALSE;
    }
    size->QuadPart = value;
    return TRUE;
}

// Example with a high part: high 1 and low 5 seek to 0x100000005; on return *distanceHigh is 1 and
// the result is 5. Without a high part, distance -16 stays -16 relative to method.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
    const std::shared_ptr<IoObject> object = IoObjectOf(file);
    if (!object) {
        return INVALID_SET_FILE_POINTER;
    }
    // Without the high part the distance is a signed 32-bit number.
    const std::int64_t full =
        distanceHigh == nullptr
            ? distance
            : static_cast<std::int64_t>(
                  (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
                  static_cast<std::uint32_t>(distance));
    std::int64_t at = 0;
    if (!object->Seek(full, method, at)) {
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part, a resulting position of 0xFFFFFFFF or more fails with
    // ERROR_INVALID_PARAMETER, because the low 32 bits alone could not describe it.
    if (distanceHigh != nullptr) {
        *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(at) >> 32);
    } else if (at > std::numeric_limits<std::uint32_t>::max() - 1) {
        Fail(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // A position whose low part is all ones is valid; callers tell it apart
    // by the cleared last-error value.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(static_cast<std::uint64_t>(at) & 0xFFFFFFFFu);
}

// Unlike SetFilePointer, success leaves the last-error value unchanged, and newPosition may be
// null.
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                      DWORD method) {
    const std::shared_ptr<IoObject> object = IoObjectOf(file);
    if (!object) {
        return FALSE;
    }
    std::int64_t at = 0;
    if (!object->Seek(distance.QuadPart, method, at)) {
        return FALSE;
    }
    if (newPosition != nullptr) {
        newPosition->QuadPart = at;
    }
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
    const std::shared_ptr<IoObject> object = IoObjectOf(file);
    return object ? object->SetEnd() : FALSE;
}

BOOL FlushFileBuffers(HANDLE file) {
    const std::shared_ptr<IoObject> object = IoObjectOf(file);
    return object ? object->Flush() : FALSE;
}

// lstat looks at the name itself, so a symbolic link to a directory is unlinked rather than
// refused. If lstat fails, unlink reports the errno.
BOOL DeleteFileA(const char* path) {
    if (!IsValidPath(path)) {
        return Fail(ERROR_INVALID_NAME);
    }
    struct stat st {};
    if (::lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    // A read-only file cannot be deleted, as on the system.
    if (::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & kWriteBits) == 0) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    return ::unlink(path) == 0 ? TRUE : FailErrno();
}

// The mode 0777 is reduced by the umask. ENOENT means a parent is missing, and EEXIST maps to
// ERROR_ALREADY_EXISTS.
BOOL CreateDirectoryA(const char* path, const SECURITY_ATTRIBUTES*) {
    if (!IsValidPath(path)) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    if (::mkdir(path, 0777) == 0) {
        return TRUE;
    }
    return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(errno));
}

// rmdir on a non-directory gives ENOTDIR, reported as ERROR_DIRECTORY; a non-empty directory maps
// to ERROR_DIR_NOT_EMPTY.
BOOL RemoveDirectoryA(const char* path) {
    if (!IsValidPath(path)) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    if (::rmdir(path) == 0) {
        return TRUE;
    }
    return Fail(errno == ENOTDIR ? ERROR_DIRECTORY : WinErrorFromErrno(errno));
}

// stat follows symbolic links. Hidden means the final name starts with a dot: "/tmp/.cache" is
// hidden, while a writable "notes.txt" gets only FILE_ATTRIBUTE_ARCHIVE.
DWORD GetFileAttributesA(const char* path) {
    struct stat st {};
    if (!IsValidPath(path)) {
        Fail(ERROR_INVALID_NAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (::stat(path, &st) != 0) {
        FailErrno();
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    if ((st.st_mode & kWriteBits) == 0) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    const char* slash = std::strrchr(path, '/');
    if ((slash != nullptr ? slash[1] : path[0]) == '.') {
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    if (attributes == 0) {
        attributes = FILE_ATTRIBUTE_ARCHIVE;
    }
    return attributes;
}

// Only FILE_ATTRIBUTE_READONLY takes effect. Example: 0644 set read-only becomes 0444; clearing
// read-only then gives 0644 again, because only the owner's write bit is restored.
BOOL SetFileAttributesA(const char* path, DWORD attributes) {
    struct stat st {};
    if (!IsValidPath(path)) {
        return Fail(ERROR_INVALID_NAME);
    }
    if (::stat(path, &st) != 0) {
        return FailErrno();
    }
    mode_t mode = st.st_mode & 07777;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        mode &= ~kWriteBits;
    } else if ((mode & kWriteBits) == 0) {
        mode |= S_IWUSR;  // the owner gets write access back
    }
    return ::chmod(path, mode) == 0 ? TRUE : FailErrno();
}

// Example: "/tmp" becomes "/tmp/". A null buffer or a size below 6 returns 6, the space needed
// with the NUL; a size of 6 or more copies the path and returns 5.
DWORD GetTempPathA(DWORD size, char* buffer) {
    std::string path = CurrentLocations().tempDirectory;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    if (buffer == nullptr || size < path.size() + 1) {
        return static_cast<DWORD>(path.size() + 1);
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

}  // namespace pal
