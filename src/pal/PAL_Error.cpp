/*
 * Keeps a per-thread last-error value and turns POSIX failures and error codes into the system's
 * error numbers and texts. WinErrorFromErrno maps an errno to one code. The call-shaped functions
 * store that code with SetLastError, and callers read it back with GetLastError. FormatMessageA
 * looks a code up in a fixed table of U.S. English texts and copies the text, followed by CR LF,
 * into the caller's buffer. Each FormatMessageA failure sets the last-error value itself and
 * returns 0, so a failed lookup replaces the code that was being formatted.
 */
#include "pal/PAL_Error.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>

namespace pal {
namespace {

// Each thread has its own value and starts at ERROR_SUCCESS, so a failure on one thread never
// overwrites what another thread is about to read.
thread_local DWORD lastError = ERROR_SUCCESS;

// Codes that single modules set (files, the setup API) and name there.
constexpr DWORD kNegativeSeek = 131;
constexpr DWORD kInvalidUserBuffer = 1784;

// The system's U.S. English texts, as it words them.
const std::map<DWORD, std::string_view>& SystemTexts() {
    // A function-local static: it is built once, on the first call, with initialisation the
    // language makes thread-safe, and it never changes afterwards, so the string views it hands
    // out stay valid. Texts keep their placeholders such as %1; FormatMessageA checks for them to
    // refuse formatting unless FORMAT_MESSAGE_IGNORE_INSERTS is set.
    static const std::map<DWORD, std::string_view> texts = {
        {ERROR_SUCCESS, "The operation completed successfully."},
        {ERROR_INVALID_FUNCTION, "Incorrect function."},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
        {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
        {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
        {ERROR_ACCESS_DENIED, "Access is denied."},
        {ERROR_INVALID_HANDLE, "The handle is invalid."},
        {ERROR_NOT_ENOUGH_MEMORY,
         "Not enough memory resources are available to process this command."},
        {ERROR_INVALID_DATA, "The data is invalid."},
        {ERROR_OUTOFMEMORY,
         "Not enough memory resources are available to complete this operation."},
        {ERROR_BAD_UNIT, "The system cannot find the device specified."},
        {ERROR_NOT_READY, "The device is not ready."},
        {ERROR_BAD_COMMAND, "The device does not recognize the command."},
        {ERROR_CRC, "Data error (cyclic redundancy check)."},
        {ERROR_BAD_LENGTH, "The program issued a command but the command length is incorrect."},
        {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
        {ERROR_READ_FAULT, "The system cannot read from the specified device."},
        {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
        {ERROR_SHARING_VIOLATION,
         "The process cannot access the file because it is being used by another process."},
        {ERROR_LOCK_VIOLATION,
         "The process cannot access the file because another process has locked a portion of "
         "the file."},
        {ERROR_HANDLE_EOF, "Reached the end of the file."},
        {ERROR_NOT_SUPPORTED, "The request is not supported."},
        {ERROR_DEV_NOT_EXIST, "The specified network resource or device is no longer available."},
        {ERROR_FILE_EXISTS, "The file exists."},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
        {ERROR_BROKEN_PIPE, "The pipe has been ended."},
        {ERROR_DISK_FULL, "There is not enough space on the disk."},
        {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
        {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired."},
        {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
        {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
        {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
        {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
        {kNegativeSeek,
         "An attempt was made to move the file pointer before the beginning of the file."},
        {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
        {ERROR_BUSY, "The requested resource is in use."},
        {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
        {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application."},
        {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
        {ERROR_MORE_DATA, "More data is available."},
        {WAIT_TIMEOUT_ERROR, "The wait operation timed out."},
        {ERROR_NO_MORE_ITEMS, "No more data is available."},
        {ERROR_DIRECTORY, "The directory name is invalid."},
        {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
        {ERROR_MR_MID_NOT_FOUND,
         "The system cannot find message text for message number 0x%1 in the message file for "
         "%2."},
        {ERROR_OPERATION_ABORTED,
         "The I/O operation has been aborted because of either a thread exit or an application "
         "request."},
        {ERROR_IO_INCOMPLETE, "Overlapped I/O event is not in a signaled state."},
        {ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
        {ERROR_NOACCESS, "Invalid access to memory location."},
        {ERROR_INVALID_FLAGS, "Invalid flags."},
        {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
        {ERROR_CANTREAD, "The configuration registry key could not be read."},
        {ERROR_CANTWRITE, "The configuration registry key could not be written."},
        {ERROR_REGISTRY_CORRUPT,
         "The registry is corrupted. The structure of one of the files containing registry data "
         "is corrupted, or the system's memory image of the file is corrupted, or the file could "
         "not be recovered because the alternate copy or log was absent or corrupted."},
        {ERROR_REGISTRY_IO_FAILED,
         "An I/O operation initiated by the registry failed unrecoverably. The registry could "
         "not read in, or write out, or flush, one of the files that contain the system's image "
         "of the registry."},
        {ERROR_KEY_DELETED,
         "Illegal operation attempted on a registry key that has been marked for deletion."},
        {ERROR_SERVICE_DOES_NOT_EXIST,
         "The specified service does not exist as an installed service."},
        {ERROR_NO_UNICODE_TRANSLATION,
         "No mapping for the Unicode character exists in the target multi-byte code page."},
        {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected."},
        {ERROR_NOT_FOUND, "Element not found."},
        {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
        {1816, "Not enough quota is available to process this command."},
        {18, "There are no more files."},
        {17, "The system cannot move the file to a different disk drive."},
        {487, "Attempt to access invalid address."},
        {1006,
         "The volume for a file has been externally altered so that the opened file is no longer "
         "valid."},
        {ERROR_CLASS_ALREADY_EXISTS, "Class already exists."},
        {ERROR_CLASS_DOES_NOT_EXIST, "Class does not exist."},
        {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
        {ERROR_RESOURCE_DATA_NOT_FOUND,
         "The specified image file did not contain a resource section."},
        {ERROR_RESOURCE_TYPE_NOT_FOUND,
         "The specified resource type cannot be found in the image file."},
        {ERROR_RESOURCE_NAME_NOT_FOUND,
         "The specified resource name cannot be found in the image file."},
        {ERROR_RESOURCE_LANG_NOT_FOUND,
         "The specified resource language ID cannot be found in the image file."},
        {kInvalidUserBuffer, "The supplied user buffer is not valid for the requested operation."},
    };
    return texts;
}

// English is the only language installed: the neutral and default
// languages and every English variant find it; others do not.
bool HasLanguage(DWORD languageId) {
    // The low ten bits of a language id are its primary language; 0x09 is the primary part of
    // LANG_ENGLISH_US, 0x0409.
    constexpr DWORD kPrimaryEnglish = 0x09;
    const DWORD primary = languageId & 0x3FF;
    // Example: 0x0409 gives primary 0x09 and is found; 0x0400 gives primary 0 and is found as
    // neutral; 0x0407 gives 0x07 and is refused. Zero is accepted as a whole.
    return languageId == 0 || primary == 0 || primary == kPrimaryEnglish;
}

}  // namespace

// Several errno values fold into one code where the system has a single error for them; for
// example EROFS and EISDIR both become ERROR_ACCESS_DENIED. Any value not listed, including errno
// values this switch does not know, becomes ERROR_GEN_FAILURE.
DWORD WinErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            // A part of the directory path is a file: the path is missing.
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENOTTY:
            return ERROR_INVALID_FUNCTION;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENOSPC:
            return ERROR_DISK_FULL;
        // A lock held through another open file shows up as EWOULDBLOCK from a non-blocking flock,
        // so this errno maps to the sharing-violation code.
        case EWOULDBLOCK:
            return ERROR_SHARING_VIOLATION;
        case EBUSY:
            return ERROR_BUSY;
        case EPIPE:
            return ERROR_BROKEN_PIPE;
        default:
            return ERROR_GEN_FAILURE;
    }
}

// Returns whatever the last failing or clearing call on this thread stored; nothing resets the
// value between calls.
DWORD GetLastError() {
    return lastError;
}
void SetLastError(DWORD code) {
    lastError = code;
}

// source and arguments are never read: only system texts are served, and inserts are never
// expanded.
DWORD FormatMessageA(DWORD flags, const void* /*source*/, DWORD messageId, DWORD languageId,
                     char* buffer, DWORD size, void* /*arguments*/) {
    constexpr DWORD kSupported = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // Checked first, so a null buffer, a missing FORMAT_MESSAGE_FROM_SYSTEM or any flag outside
    // the two supported ones fails before the language or the id is looked at.
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (flags & ~kSupported) != 0 ||
        buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // An unsupported language fails even when the id has a text.
    if (!HasLanguage(languageId)) {
        SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
        return 0;
    }
    const auto& texts = SystemTexts();
    const auto found = texts.find(messageId);
    // An unknown id fails with 317, a code whose own text is in the table.
    if (found == texts.end()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    const std::string_view text = found->second;
    // Inserts need arguments, and formatting them is not supported.
    if ((flags & FORMAT_MESSAGE_IGNORE_INSERTS) == 0 && text.find('%') != std::string_view::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Worked example: ERROR_FILE_EXISTS has the 16-character text "The file exists.", so length is
    // 18 and size must be at least 19 to hold the NUL. A size of 18 fails with
    // ERROR_INSUFFICIENT_BUFFER and leaves the buffer untouched.
    const std::size_t length = text.size() + 2;  // the system's texts end in "\r\n"
    if (length + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.data(), text.size());
    // Copies three bytes, CR, LF and the terminating NUL, which the size check above made room
    // for.
    std::memcpy(buffer + text.size(), "\r\n", 3);
    // The count includes CR LF but not the NUL; on success the last-error value is left unchanged.
    return static_cast<DWORD>(length);
}

}  // namespace pal
