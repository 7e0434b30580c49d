// The headless bridge's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bridge {

struct Options_t {
    bool help = false;
    bool version = false;
    bool simulate = false;
    std::optional<std::uint32_t> unitId;  // absent: the lowest usable unit
};

// Options_t, or the reason the arguments are not understood.
struct ParsedOptions_t {
    Options_t options;
    std::string error;  // empty when the arguments are good
};

ParsedOptions_t ParseOptions(const std::vector<std::string>& arguments);

// The usage line and the options, for --help and after a bad option.
std::string UsageText();
// --help: the usage, the environment and where the ports appear.
std::string HelpText();

}  // namespace bridge
