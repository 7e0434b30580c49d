// quorvel-bridge: the program without a display.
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
    // When the parsed options already decide an exit status, main returns it without taking the
    // signals or starting the bridge.
    if (const auto answered = app::AnswerWithoutRunning(parsed, "quorvel-bridge",
                                                        bridge::UsageText(), bridge::HelpText())) {
        return *answered;
    }
    // Blocking the signals here, before RunBridge starts the receive thread, means every later
    // thread inherits the mask, so only the watcher takes SIGINT and SIGTERM.
    const bridge::StopSignals_t signals;  // before any other thread
    win::InstallSeTranslator();
    return bridge::RunBridge(parsed.options, signals.Event());
}
