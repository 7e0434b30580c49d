/*
 * Lists the entries of one directory that match the last component of a path. FindFirstFileA
 * splits the pattern into directory and name. With a wildcard it reads the whole directory through
 * fnmatch, otherwise it describes the one path. All results go at once into a Search kept in the
 * handle table. The first match is returned at once, FindNextFileA hands out the rest by index,
 * and FindClose drops the handle. Changes to the directory after the first call are not seen.
 */
#include "pal/PAL_FindFile.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "pal/PAL_Error.h"
#include "pal/PAL_File.h"
#include "pal/PAL_Kernel.h"

namespace pal {
namespace {

class Search : public KernelObject {
public:
    // Filled once by FindFirstFileA; next indexes the match to hand out next.
    std::vector<WIN32_FIND_DATAA> matches;  // owned by whichever thread holds the handle
    std::size_t next = 0;
};

bool HasWildcard(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

// False with the last-error value when the entry cannot be described.
bool Describe(const std::string& path, const std::string& name, WIN32_FIND_DATAA& data) {
    // lstat describes a symbolic link itself, not its target.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        SetLastError(WinErrorFromErrno(errno));
        return false;
    }
    data = WIN32_FIND_DATAA{};
    // Read-only means no write bit for owner, group or other.
    data.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    if ((st.st_mode & 0222) == 0) {
        data.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
    // The copy stops at size minus one, and the array was zeroed just above, so the name always
    // ends in NUL; longer names are cut.
    std::strncpy(data.cFileName, name.c_str(), sizeof(data.cFileName) - 1);
    return true;
}

// Picks the error for a miss: directory exists → ERROR_FILE_NOT_FOUND; missing or not a directory
// → ERROR_PATH_NOT_FOUND; stat refused → ERROR_ACCESS_DENIED.
DWORD DirectoryError(const std::string& directory) {
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0) {
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    }
    return S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

bool Collect(const std::string& directory, const std::string& pattern,
             std::vector<WIN32_FIND_DATAA>& matches) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        // FNM_PERIOD makes a leading dot match only an explicit dot, so "*" leaves out ".", ".."
        // and hidden names. Entries Describe cannot stat are skipped.
        if (::fnmatch(pattern.c_str(), entry->d_name, FNM_PERIOD) == 0) {
            WIN32_FIND_DATAA data;
            if (Describe(directory + "/" + entry->d_name, entry->d_name, data)) {
                matches.push_back(data);
            }
        }
    }
    ::closedir(dir);
    return true;
}

}  // namespace

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
    if (pattern == nullptr || data == nullptr || *pattern == '\0') {
        SetLastError(pattern != nullptr && data != nullptr ? ERROR_INVALID_NAME
                                                           : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path(pattern);
    const std::string::size_type slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto search = std::make_shared<Search>();
    if (HasWildcard(name)) {
        if (!Collect(directory, name, search->matches)) {
            return INVALID_HANDLE_VALUE;
        }
    } else if (!name.empty()) {
        WIN32_FIND_DATAA found;
        if (Describe(path, name, found)) {
            search->matches.push_back(found);
        } else {
            // Missing entries tell the file from the path; other errors
            // (access, names too long, link loops) are reported as they are.
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                SetLastError(DirectoryError(directory));
            }
            return INVALID_HANDLE_VALUE;
        }
    }
    if (search->matches.empty()) {
        // An empty name (a pattern ending in "/") is ERROR_INVALID_NAME; a wildcard without
        // matches goes through DirectoryError.
        SetLastError(name.empty() ? ERROR_INVALID_NAME : DirectoryError(directory));
        return INVALID_HANDLE_VALUE;
    }
    *data = search->matches[search->next++];
    const HANDLE handle = InsertHandle(search);
    // A handle of 0 from InsertHandle is reported as INVALID_HANDLE_VALUE, like every other
    // failure here.
    return handle == 0 ? INVALID_HANDLE_VALUE : handle;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* data) {
    const std::shared_ptr<Search> search = LookupHandle<Search>(handle);
    if (!search) {
        return FALSE;
    }
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (search->next >= search->matches.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = search->matches[search->next++];
    return TRUE;
}

BOOL FindClose(HANDLE handle) {
    // The typed lookup keeps FindClose from removing handles that are not searches.
    if (!LookupHandle<Search>(handle)) {
        return FALSE;
    }
    return RemoveHandle(handle) ? TRUE : FALSE;
}

}  // namespace pal
