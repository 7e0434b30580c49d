/*
 * Binds the bridge's command line to the programs' shared option parser and supplies the bridge's
 * usage line and help text. The help text adds the shared environment and port sections to the
 * bridge's own description.
 */
#include "bridge/BRIDGE_Options.h"

namespace bridge {

ParsedOptions_t ParseOptions(const std::vector<std::string>& arguments) {
    return app::ParseProgramOptions(arguments, true);
}

std::string UsageText() {
    return "usage: quorvel-bridge [--simulate] [--unit ID] [--help] [--version]\n";
}

std::string HelpText() {
    // Starts with the usage line, so --help and a usage error begin alike. The exit statuses
    // listed at the end must match what main and RunBridge return, and the search interval
    // described here is the bridge's kSearchIntervalMs.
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
           "\n" +
           app::EnvironmentHelp() + "\n" + app::PortsHelp() + "\n" +
           "Exit status: 0 after SIGINT or SIGTERM, 1 on a failure, 2 for a usage error.\n";
}

}  // namespace bridge
