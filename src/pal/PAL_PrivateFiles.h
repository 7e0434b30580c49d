// Directories and files only their owner may use, safe in a shared
// temporary directory such as /tmp.
#pragma once

#include "pal/PAL_Types.h"

namespace pal {

// Makes path a directory of the calling user with mode 0700, or accepts an
// existing one: our own looser one is tightened; a symbolic link, something
// other than a directory, or another user's directory is refused with 5.
// 3 when the parent is missing.
BOOL CreatePrivateDirectory(const char* path);
// Gives a file (never followed if a symbolic link) mode 0600.
BOOL RestrictToOwner(const char* path);

}  // namespace pal
