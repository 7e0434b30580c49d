// ShellExecuteA with the verb "open" on a program file, over posix_spawn:
// the parameters are split into arguments by the Windows command-line rules
// (no shell sees them), the child inherits no descriptor beyond 0 to 2, and
// it is reaped without the caller waiting.
#pragma once

#include <string>
#include <vector>

#include "pal/PAL_Types.h"
#include "pal/PAL_Window.h"

namespace pal {

using HINSTANCE = std::intptr_t;

constexpr int SW_SHOWNORMAL = 1;
// Results at or below 32 are failures, as the shell numbers them.
constexpr HINSTANCE SE_ERR_FNF = 2;
constexpr HINSTANCE SE_ERR_PNF = 3;
constexpr HINSTANCE SE_ERR_ACCESSDENIED = 5;
constexpr HINSTANCE SE_ERR_OOM = 8;
constexpr HINSTANCE ERROR_BAD_FORMAT_RESULT = 11;
constexpr HINSTANCE SE_ERR_NOASSOC = 31;

// Above 32 on success. Failures: 2 no such file, 3 no such directory,
// 5 not permitted, 8 out of memory, 11 not an executable, 31 a verb other
// than "open" (or none). A working directory that does not exist gives 3.
HINSTANCE ShellExecuteA(HWND owner, const char* verb, const char* file, const char* parameters,
                        const char* directory, int showCommand);

// The Windows rules for splitting a command line: white space separates
// arguments outside double quotes; 2n backslashes before a quote give n and
// the quote toggles quoting, 2n+1 give n and a literal quote; "" inside
// quotes is a literal quote; other backslashes are literal.
std::vector<std::string> SplitCommandLine(const std::string& parameters);

}  // namespace pal
