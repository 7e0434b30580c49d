// FindFirstFileA, FindNextFileA and FindClose: the entries of one directory
// whose names match the last path component ("*" and "?" as wildcards).
#pragma once

#include "pal/PAL_Module.h"
#include "pal/PAL_Types.h"

namespace pal {

constexpr DWORD ERROR_NO_MORE_FILES = 18;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes = 0;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    char cFileName[MAX_PATH] = {};
};

// INVALID_HANDLE_VALUE with 2 (nothing matches), 3 (no such directory),
// 5 (the directory may not be searched) or 123 (an empty name).
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
// FALSE with 18 after the last match.
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);

}  // namespace pal
