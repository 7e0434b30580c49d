// quorvel-bridge: the program without a display.
#include <iostream>
#include <string>
#include <vector>

#include "bridge/BRIDGE_Bridge.h"
#include "bridge/BRIDGE_Options.h"
#include "bridge/BRIDGE_StopSignals.h"
#include "pal/PAL_Log.h"
#include "win/WIN_Exception.h"

int main(int argc, char** argv) {
    pal::SetLogTag("quorvel-bridge");
    const bridge::ParsedOptions_t parsed =
        bridge::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::cerr << "quorvel-bridge: " << parsed.error << "\n" << bridge::UsageText();
        return 2;
    }
    if (parsed.options.help) {
        std::cout << bridge::HelpText();
        return 0;
    }
    if (parsed.options.version) {
        try {
            std::cout << app::VersionLine("quorvel-bridge") << "\n";
            return 0;
        } catch (const glo::Exception_t& failure) {
            std::cerr << "quorvel-bridge: " << failure.message << "\n";
            return 1;
        }
    }
    const bridge::StopSignals_t signals;  // before any other thread
    win::InstallSeTranslator();
    return bridge::RunBridge(parsed.options, signals.Event());
}
