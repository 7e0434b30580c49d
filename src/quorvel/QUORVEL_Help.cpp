/*
 * Builds the texts the GUI program prints: the usage line, the full help, and the two messages for
 * a display that is missing or cannot be reached. The full help puts the program's own description
 * together with the environment and port texts from the shared options module. Each function
 * returns a new string and keeps no state. The usage and help texts go to the shared option
 * handling in main, and the display messages are written to standard error.
 */
#include "quorvel/QUORVEL_Help.h"

#include "app/ProgramOptions.h"

namespace quorvel {

std::string UsageText() {
    return "usage: quorvel [--simulate] [--help] [--version]\n";
}

std::string HelpText() {
    // The help starts with UsageText itself, so the two texts always match. The shared environment
    // block comes before the display variables, which only this program reads.
    return UsageText() +
           "\n"
           "Makes a GPS unit on USB available to other programs as virtual serial\n"
           "ports. The window lists the units found and the ports; sending it to the\n"
           "notification area (or, without one, minimising it) passes every NMEA\n"
           "sentence of the chosen unit to each port a program holds open, and\n"
           "restoring it stops that. Starts the port driver daemon when it is not\n"
           "running; the ports and the daemon outlive the program. SIGINT or SIGTERM\n"
           "ends the program as its Exit command does.\n"
           "\n"
           "Options:\n"
           "  --simulate   put one simulated unit on the bus (unless QUORVEL_SIMULATE\n"
           "               describes the units)\n"
           "  --help       show this text\n"
           "  --version    show the version\n"
           "\n" +
           app::EnvironmentHelp() +
           "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM  where the window appears\n"
           "\n" +
           app::PortsHelp() +
           "\n"
           "Without a display, run quorvel-bridge (the same bridge, headless).\n"
           "Exit status: 0 when ended normally, 1 on a failure, 2 for a usage error.\n";
}

std::string NoDisplayText() {
    return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the window\n"
           "cannot be shown. Run quorvel-bridge for the headless bridge (./run picks\n"
           "it by itself).\n";
}

std::string UnreachableDisplayText(const std::string& qtReason) {
    return "no display: the display cannot be reached (" + qtReason +
           ").\nRun quorvel-bridge for the headless bridge.\n";
}

}  // namespace quorvel
