/*
 * Parses the shared command line into options or a single error message, applies --simulate to the
 * environment, and answers --help, --version and bad arguments before a program starts. Parsing
 * stops at the first bad argument, so the error names only that one. AnswerWithoutRunning then
 * checks the error, the help request and the version request, in that order.
 */
#include "app/ProgramOptions.h"

#include <charconv>
#include <cstdlib>
#include <iostream>

#include "app/ProgramInfo.h"
#include "glo/GLO_Exception.h"

namespace app {
namespace {

// Accepts only a whole-string decimal number that fits 32 bits: "7" gives 7, while "", "7x", "-1"
// and "4294967296" are refused (from_chars reports the overflow as an error).
bool ParseUnitId(const std::string& text, std::uint32_t& unitId) {
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, unitId);
    return !text.empty() && error == std::errc() && stop == end;
}

bool IsUnitOption(const std::string& argument) {
    // Matches "--unit" alone or "--unit=" at position 0; "--units" matches neither and so becomes
    // an unknown argument.
    return argument == "--unit" || argument.rfind("--unit=", 0) == 0;
}

}  // namespace

ParsedProgramOptions_t ParseProgramOptions(const std::vector<std::string>& arguments,
                                           bool acceptUnit) {
    ParsedProgramOptions_t parsed;
    ProgramOptions_t& options = parsed.options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--simulate") {
            options.simulate = true;
        } else if (acceptUnit && IsUnitOption(argument)) {
            std::string value;
            if (argument == "--unit") {
                // A trailing --unit with no value is an error rather than a read past the end.
                if (i + 1 == arguments.size()) {
                    parsed.error = "--unit needs a unit ID";
                    return parsed;
                }
                value = arguments[++i];
            } else {
                // Skips the seven characters of "--unit=", so "--unit=42" yields "42".
                value = argument.substr(7);
            }
            std::uint32_t unitId = 0;
            if (!ParseUnitId(value, unitId)) {
                parsed.error = "--unit: '" + value + "' is not a unit ID (0 to 4294967295)";
                return parsed;
            }
            // A repeated --unit keeps the last value.
            options.unitId = unitId;
        } else {
            parsed.error = "unknown argument '" + argument + "'";
            return parsed;
        }
    }
    return parsed;
}

void ApplySimulateOption(const ProgramOptions_t& options) {
    const char* const described = std::getenv("QUORVEL_SIMULATE");
    // An unset or empty variable counts as not describing the units; any other value is kept, so
    // --simulate never overrides it.
    if (options.simulate && (described == nullptr || *described == '\0')) {
        ::setenv("QUORVEL_SIMULATE", "1", 1);
    }
}

std::string VersionLine(const std::string& program) {
    const ProgramInfo_t& info = ProgramInfo_t::Get();
    return program + " (" + info.ProductName() + ") " + info.VersionText();
}

std::optional<int> AnswerWithoutRunning(const ParsedProgramOptions_t& parsed,
                                        const std::string& program, const std::string& usage,
                                        const std::string& help) {
    if (!parsed.error.empty()) {
        std::cerr << program << ": " << parsed.error << "\n" << usage;
        // Exit code 2 for arguments not understood, with the usage after the message.
        return 2;
    }
    if (parsed.options.help) {
        std::cout << help;
        return 0;
    }
    if (!parsed.options.version) {
        return std::nullopt;
    }
    try {
        std::cout << VersionLine(program) << "\n";
        return 0;
    } catch (const glo::Exception_t& failure) {
        std::cerr << program << ": " << failure.message << "\n";
        return 1;
    }
}

std::string EnvironmentHelp() {
    return "Environment:\n"
           "  QUORVEL_SIMULATE  simulated units on the bus, e.g. \"1\" or \"rate=5;unitid=7\"\n"
           "  QUORVEL_ROOT      keep all state (ports, control socket, registry) there\n"
           "  QUORVEL_USB_IDS   vendor:product ids of real units, e.g. 1234:5678\n"
           "  QUORVEL_LOG       log level on standard error: debug, info, warning, error\n";
}

std::string PortsHelp() {
    return "Ports appear in the ports directory: $QUORVEL_ROOT/ports, /run/quorvel/ports\n"
           "for root, else $XDG_RUNTIME_DIR/quorvel/ports. Read one with, for example,\n"
           "  socat -u FILE:<ports dir>/COM1,raw,echo=0 STDOUT\n";
}

}  // namespace app
