// MoveFileExA over rename(2): atomic within one file system.
#pragma once

#include "pal/PAL_Types.h"

namespace pal {

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// Without MOVEFILE_REPLACE_EXISTING an existing target gives 183. With
// MOVEFILE_WRITE_THROUGH the moved file and the target's directory are
// synced before it returns, so the move survives a crash. 2 or 3 for a
// missing source or directory, 5 when not permitted, 17 (not same device)
// across file systems; other flags give 87.
BOOL MoveFileExA(const char* existing, const char* target, DWORD flags);

constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;

}  // namespace pal
