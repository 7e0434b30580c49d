// Whether a file exists, asked of the directory search.
#pragma once

#include <string>

namespace win {

// True when path names an existing entry; false for "not found" (2),
// "path not found" (3) and "no more files" (18); other search errors throw
// win::Error_t (line 88) with their code.
bool FileFound(const std::string& path);

}  // namespace win
