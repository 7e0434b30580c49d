/*
 * Tells whether a path names an existing entry by starting a directory search on it and closing
 * the search at once.
 */
#include "win/WIN_FoundFile.h"

#include "pal/PAL_Error.h"
#include "pal/PAL_FindFile.h"
#include "win/WIN_Exception.h"

namespace win {

bool FileFound(const std::string& path) {
    pal::WIN32_FIND_DATAA data;
    const pal::HANDLE search = pal::FindFirstFileA(path.c_str(), &data);
    // The not-found codes give false; any other search failure throws with its code.
    if (search == pal::INVALID_HANDLE_VALUE) {
        const pal::DWORD code = pal::GetLastError();
        if (code == pal::ERROR_FILE_NOT_FOUND || code == pal::ERROR_PATH_NOT_FOUND ||
            code == pal::ERROR_NO_MORE_FILES) {
            return false;
        }
        throw Error_t(__FILE__, 88, code);
    }
    (void)pal::FindClose(search);  // a failure to close the search changes nothing
    return true;
}

}  // namespace win
