// Read-only mappings of plain files (mmap): CreateFileMappingA with
// PAGE_READONLY, MapViewOfFile with FILE_MAP_READ, UnmapViewOfFile. A view
// stays valid after the mapping and file handles are closed.
#pragma once

#include <cstddef>

#include "pal/PAL_Types.h"

namespace pal {

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD FILE_MAP_READ = 0x04;
constexpr DWORD ERROR_FILE_INVALID = 1006;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;

// 0 on failure: 87 for other protections, a size or a name; 6 for a handle
// that is no plain file; 1006 for an empty file.
HANDLE CreateFileMappingA(HANDLE file, const SECURITY_ATTRIBUTES* attributes, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, const char* name);
// The whole file (bytes 0) or a part from an offset that is a multiple of
// the page size. Null on failure (87 for other access or a bad range).
const void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                          std::size_t bytes);
// 487 for an address that is no view's start.
BOOL UnmapViewOfFile(const void* view);

}  // namespace pal
