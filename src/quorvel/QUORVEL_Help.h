// The GUI program's usage and --help texts.
#pragma once

#include <string>

namespace quorvel {

// The usage line, for --help and after a bad option.
std::string UsageText();
// --help: the usage, what the program does, the environment and where the
// ports appear.
std::string HelpText();
// Why the program does not start without a display, and what to run instead.
std::string NoDisplayText();
// The same for a display that is named but cannot be reached; qtReason is
// what the platform said.
std::string UnreachableDisplayText(const std::string& qtReason);

}  // namespace quorvel
