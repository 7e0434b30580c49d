// The command line shared by the GUI program and the headless bridge:
// --simulate, --help, --version, and for the bridge --unit ID. Qt-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct ProgramOptions_t {
    bool help = false;
    bool version = false;
    bool simulate = false;
    std::optional<std::uint32_t> unitId;  // absent: the lowest usable unit
};

// The options, or the reason the arguments are not understood.
struct ParsedProgramOptions_t {
    ProgramOptions_t options;
    std::string error;  // empty when the arguments are good
};

// acceptUnit: whether --unit ID is an option of the program.
ParsedProgramOptions_t ParseProgramOptions(const std::vector<std::string>& arguments,
                                           bool acceptUnit);

// --simulate: one simulated unit on the bus unless QUORVEL_SIMULATE already
// describes the units. Before anything reads the variable.
void ApplySimulateOption(const ProgramOptions_t& options);

// "<program> (<product>) <version>" from the program's version block;
// throws glo::Exception_t when the block cannot be read.
std::string VersionLine(const std::string& program);

// What a program says before it starts anything: the usage on standard
// error for arguments not understood (2), the help or the version line on
// standard output (0; 1 when the version block cannot be read). Empty when
// the program is to run.
std::optional<int> AnswerWithoutRunning(const ParsedProgramOptions_t& parsed,
                                        const std::string& program, const std::string& usage,
                                        const std::string& help);

// The --help paragraphs both programs share: the environment variables and
// where the ports appear.
std::string EnvironmentHelp();
std::string PortsHelp();

}  // namespace app
