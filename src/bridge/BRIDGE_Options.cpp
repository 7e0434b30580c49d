#include "bridge/BRIDGE_Options.h"

#include <charconv>

namespace bridge {
namespace {

bool ParseUnitId(const std::string& text, std::uint32_t& unitId) {
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, unitId);
    return !text.empty() && error == std::errc() && stop == end;
}

}  // namespace

ParsedOptions_t ParseOptions(const std::vector<std::string>& arguments) {
    ParsedOptions_t parsed;
    Options_t& options = parsed.options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--simulate") {
            options.simulate = true;
        } else if (argument == "--unit" || argument.rfind("--unit=", 0) == 0) {
            std::string value;
            if (argument == "--unit") {
                if (i + 1 == arguments.size()) {
                    parsed.error = "--unit needs a unit ID";
                    return parsed;
                }
                value = arguments[++i];
            } else {
                value = argument.substr(7);
            }
            std::uint32_t unitId = 0;
            if (!ParseUnitId(value, unitId)) {
                parsed.error = "--unit: '" + value + "' is not a unit ID (0 to 4294967295)";
                return parsed;
            }
            options.unitId = unitId;
        } else {
            parsed.error = "unknown argument '" + argument + "'";
            return parsed;
        }
    }
    return parsed;
}

std::string UsageText() {
    return "usage: quorvel-bridge [--simulate] [--unit ID] [--help] [--version]\n";
}

std::string HelpText() {
    return UsageText() +
           "\n"
           "Bridges a GPS unit on USB to Quorvel's virtual serial ports without a\n"
           "window: every NMEA sentence of the unit goes to each port a program holds\n"
           "open. Starts the port driver daemon when it is not running, creates COM1\n"
           "(the first free name among COM1 to COM16) when no port exists, waits for a\n"
           "unit, and searches again every few seconds when the unit is lost. SIGINT or\n"
           "SIGTERM stops the bridge; the ports and the daemon stay.\n"
           "\n"
           "Options:\n"
           "  --simulate   put one simulated unit on the bus (unless QUORVEL_SIMULATE\n"
           "               describes the units)\n"
           "  --unit ID    bridge the unit with this unit ID (waits while it is absent);\n"
           "               without it, the usable unit with the lowest unit ID\n"
           "  --help       show this text\n"
           "  --version    show the version\n"
           "\n"
           "Environment:\n"
           "  QUORVEL_SIMULATE  simulated units on the bus, e.g. \"1\" or \"rate=5;unitid=7\"\n"
           "  QUORVEL_ROOT      keep all state (ports, control socket, registry) there\n"
           "  QUORVEL_USB_IDS   vendor:product ids of real units, e.g. 1234:5678\n"
           "  QUORVEL_LOG       log level on standard error: debug, info, warning, error\n"
           "\n"
           "Ports appear in the ports directory: $QUORVEL_ROOT/ports, /run/quorvel/ports\n"
           "for root, else $XDG_RUNTIME_DIR/quorvel/ports. Read one with, for example,\n"
           "  socat -u FILE:<ports dir>/COM1,raw,echo=0 STDOUT\n"
           "\n"
           "Exit status: 0 after SIGINT or SIGTERM, 1 on a failure, 2 for a usage error.\n";
}

}  // namespace bridge
