// quorvel: the program with its window.
#include <QtGlobal>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/ProgramOptions.h"
#include "app/gui/Application.h"
#include "app/gui/MainDialog.h"
#include "pal/PAL_Log.h"
#include "pal/PAL_UsbDriver.h"
#include "quorvel/QUORVEL_Help.h"
#include "quorvel/QUORVEL_StopSignals.h"
#include "sim/SIM_UsbBus.h"

namespace {

// An empty value counts as unset, so a DISPLAY set to nothing is treated the same as no DISPLAY at
// all.
bool IsSet(const char* name) {
    const char* const value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// A platform named outright (offscreen, for one) needs no display.
bool DisplayReachable() {
    // This only checks that a variable is set, not that the display answers. A display that is
    // named but cannot be reached is caught later, by OnQtMessageWhileStarting.
    return IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

// Qt ends the process when no platform plugin starts (a display that cannot
// be reached): the user reads why first, and the exit is an ordinary one.
void OnQtMessageWhileStarting(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // Messages that are not fatal are written to standard error unchanged, and Qt carries on.
    if (type != QtFatalMsg) {
        std::cerr << text.toStdString() << "\n";
        return;
    }
    std::string reason = text.toStdString();
    // Only the first line of Qt's fatal text is kept, so it fits inside the parentheses. When
    // there is no newline, find gives npos and the whole text stays.
    reason = reason.substr(0, reason.find('\n'));
    std::cerr << "quorvel: " << quorvel::UnreachableDisplayText(reason);
    // _Exit ends the process at once, without destructors or atexit handlers, and the handler
    // never returns to Qt.
    std::_Exit(1);
}

int Run(int& argc, char** argv) {
    app::StartupSteps_t steps;
    steps.makeMainDialog = [] { return std::make_unique<app::MainDialog_t>(); };
    // The handler is in place only while the application is constructed, which is when the
    // platform plugin starts. The previous handler comes back right after.
    const QtMessageHandler previous = qInstallMessageHandler(&OnQtMessageWhileStarting);
    app::Application_t application(argc, argv, std::move(steps));
    qInstallMessageHandler(previous);
    // The signals are hooked only once the application exists, as StopSignals_t requires. Until
    // then, SIGINT and SIGTERM keep their default actions.
    const quorvel::StopSignals_t stopSignals([&application](int signo) {
        pal::Log(pal::LogLevel_t::Info,
                 std::string(signo == SIGINT ? "SIGINT" : "SIGTERM") + ": ending");
        application.RequestEnd();
    });
    const int status = application.Run();
    pal::Log(pal::LogLevel_t::Info, "ended; the ports and the port driver daemon stay");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    pal::SetLogTag("quorvel");
    const app::ParsedProgramOptions_t parsed =
        app::ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc), false);
    if (const auto answered = app::AnswerWithoutRunning(parsed, "quorvel", quorvel::UsageText(),
                                                        quorvel::HelpText())) {
        return *answered;
    }
    try {
        // This is checked before any unit is installed, so a run without a display ends with
        // status 1 without touching the bus.
        if (!DisplayReachable()) {
            std::cerr << "quorvel: " << quorvel::NoDisplayText();
            return 1;
        }
        // The simulate option is applied before the simulated units and then the USB units are
        // installed.
        app::ApplySimulateOption(parsed.options);
        sim::InstallSimulatedUnits();
        pal::InstallUsbUnits();
        return Run(argc, argv);
    } catch (const glo::Exception_t& failure) {
        std::cerr << "quorvel: failed at " << failure.SourceFile() << ":" << failure.SourceLine()
                  << (failure.message.empty() ? "" : ": " + failure.message) << "\n";
    } catch (const std::exception& failure) {
        std::cerr << "quorvel: " << failure.what() << "\n";
    }
    return 1;
}
