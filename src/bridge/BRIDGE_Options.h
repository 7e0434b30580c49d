// The headless bridge's command line: the programs' shared options plus
// --unit ID.
#pragma once

#include <string>
#include <vector>

#include "app/ProgramOptions.h"

namespace bridge {

using Options_t = app::ProgramOptions_t;
using ParsedOptions_t = app::ParsedProgramOptions_t;

ParsedOptions_t ParseOptions(const std::vector<std::string>& arguments);

// The usage line and the options, for --help and after a bad option.
std::string UsageText();
// --help: the usage, the environment and where the ports appear.
std::string HelpText();

}  // namespace bridge
