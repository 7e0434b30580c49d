// The GUI program as a process on Qt's offscreen platform, each test in a
// fresh root whose daemon the program starts itself and the test stops by
// pid: its command line, the refusal without a display, the second start,
// and SIGINT or SIGTERM while starting and while bridging.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/ProgramInfo.h"
#include "app/VspManager.h"
#include "pal/PAL_PortDaemon.h"
#include "spo/SPO_CommFile.h"
#include "support/PortClient.h"
#include "support/PortDaemon.h"
#include "support/Program.h"

namespace {

// The time bound in milliseconds for every read and every Finish in this file.
constexpr int kBoundMs = 30000;

// A program built beside this test.
std::string SiblingPath(const std::string& name) {
    // /proc/self/exe links to this test's own binary, and its directory is where the sibling
    // programs are looked for.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

std::string ProgramPath() {
    return SiblingPath("quorvel");
}

// The program with its standard error merged into what the test reads;
// variables named in unset are removed from its environment, those in set
// are given.
std::vector<std::string> Quorvel(const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& unset = {},
                                 const std::vector<std::pair<std::string, std::string>>& set = {}) {
    // Builds the command "env -u NAME... NAME=VALUE... sh -c 'exec "$0" "$@" 2>&1' program
    // args...". env changes the environment and then execs sh. The program path becomes $0 and the
    // arguments become $@. Because both env and sh exec in place, the pid the test holds is the
    // program's own, so kill reaches the program itself.
    std::vector<std::string> argv{"env"};
    for (const std::string& name : unset) {
        argv.insert(argv.end(), {"-u", name});
    }
    for (const auto& [name, value] : set) {
        argv.push_back(name + "=" + value);
    }
    argv.insert(argv.end(), {"sh", "-c", "exec \"$0\" \"$@\" 2>&1", ProgramPath()});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

struct Ended {
    int status;
    std::string output;
};

// Closing the input first means a program that reads standard input sees end of file instead of
// waiting. The output is read before Finish collects the status.
Ended RunToEnd(const std::vector<std::string>& argv) {
    testsupport::Program_t program(argv);
    program.CloseInput();
    const std::string output = program.ReadOutput(1 << 20, kBoundMs);
    return {program.Finish(false, kBoundMs), output};
}

class QuorvelProcess : public ::testing::Test {
protected:
    // These variables are set in the test process, so every child inherits them. The offscreen
    // platform lets Qt run without a display, and QUORVEL_ROOT points the program at the fixture's
    // fresh root.
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QUORVEL_VSPD_LOG", daemon_.LogPath().c_str(), 1);
        ::setenv("QUORVEL_USB_IDS", "", 1);  // no real units
        ::setenv("QUORVEL_ROOT", daemon_.Root().c_str(), 1);
    }
    // The per-test variables are removed so the next test does not inherit them. If a daemon still
    // answers after the test, daemon_ adopts it, and a failed adoption fails the test.
    void TearDown() override {
        ::unsetenv("QUORVEL_USB_IDS");
        ::unsetenv("QUORVEL_SIMULATE");
        if (pal::PortDaemonAnswers()) {
            EXPECT_TRUE(daemon_.Adopt());
        }
    }

    testsupport::PortDaemon_t daemon_;  // a fresh root where nothing runs yet
};

TEST_F(QuorvelProcess, HelpTellsOptionsEnvironmentPortsAndTheBridge) {
    const Ended ended = RunToEnd(Quorvel({"--help"}));
    EXPECT_EQ(ended.status, 0);
    // Each of these texts must appear somewhere in the help; their order is not checked.
    for (const char* expected : {"usage: quorvel", "--simulate", "--version", "QUORVEL_SIMULATE",
                                 "QUORVEL_ROOT", "ports directory", "quorvel-bridge", "SIGTERM"}) {
        EXPECT_NE(ended.output.find(expected), std::string::npos) << expected << " missing";
    }
}

TEST_F(QuorvelProcess, VersionNamesTheProgramProductAndVersion) {
    const Ended ended = RunToEnd(Quorvel({"--version"}));
    EXPECT_EQ(ended.status, 0);
    // The expected line is built from ProgramInfo_t in the test process, so the product name and
    // version are not written into the test.
    const app::ProgramInfo_t& program = app::ProgramInfo_t::Get();
    EXPECT_EQ(ended.output,
              "quorvel (" + program.ProductName() + ") " + program.VersionText() + "\n");
}

TEST_F(QuorvelProcess, BadOptionPrintsUsageExitsTwoAndStartsNothing) {
    // Three bad command lines: an unknown option, --unit given with --simulate, and a bare
    // positional argument. Each must exit 2 and print usage.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--bogus"}, {"--simulate", "--unit", "1"}, {"COM1"}}) {
        SCOPED_TRACE(arguments[0]);
        const Ended ended = RunToEnd(Quorvel(arguments));
        EXPECT_EQ(ended.status, 2);
        EXPECT_NE(ended.output.find("usage: quorvel"), std::string::npos) << ended.output;
    }
    // After all three bad runs no daemon may answer, which shows that parsing ends before anything
    // is started.
    EXPECT_FALSE(pal::PortDaemonAnswers()) << "a bad option started the daemon";
}

TEST_F(QuorvelProcess, WithoutDisplayItSaysSoAndStartsNothing) {
    // With DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM all removed, Qt has neither a platform nor
    // a display. The message must still name quorvel-bridge.
    const Ended ended =
        RunToEnd(Quorvel({"--simulate"}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}));
    EXPECT_EQ(ended.status, 1);
    EXPECT_NE(ended.output.find("no display"), std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find("quorvel-bridge"), std::string::npos) << ended.output;
    EXPECT_FALSE(pal::PortDaemonAnswers()) << "the daemon was started without a display";
}

TEST_F(QuorvelProcess, UnreachableDisplayIsSaidClearly) {
    // This DISPLAY names an X display that the test does not start, so the display is set but
    // cannot be reached. The message must say exactly that.
    const Ended ended = RunToEnd(
        Quorvel({"--simulate"}, {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, {{"DISPLAY", ":9971"}}));
    EXPECT_EQ(ended.status, 1) << ended.output;
    EXPECT_NE(ended.output.find("no display: the display cannot be reached"), std::string::npos)
        << ended.output;
    EXPECT_NE(ended.output.find("quorvel-bridge"), std::string::npos) << ended.output;
}

// Ends the program with the signal once its output holds text: exit 0.
void SignalAt(testsupport::Program_t& program, const std::string& text, int signo,
              const std::string& absent = {}) {
    // Reads until the text appears and sends the signal to the program's own pid. It then expects
    // exit 0, a message naming the signal, "ended;", no sanitizer report and, if given, no trace
    // of absent. A failed ASSERT only returns from this helper, so the calling test keeps running.
    std::string log = program.ReadUntil(text, kBoundMs);
    ASSERT_NE(log.find(text), std::string::npos) << log;
    ::kill(program.Pid(), signo);
    log = program.ReadUntil("ended;", kBoundMs);
    EXPECT_EQ(program.Finish(false, kBoundMs), 0) << log;
    EXPECT_NE(log.find(signo == SIGINT ? "SIGINT: ending" : "SIGTERM: ending"), std::string::npos)
        << log;
    EXPECT_NE(log.find("ended;"), std::string::npos) << log;
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    if (!absent.empty()) {
        EXPECT_EQ(log.find(absent), std::string::npos) << log;
    }
}

TEST_F(QuorvelProcess, SignalDuringStartUpEndsBeforeTheMainWindowRuns) {
    // The environment is set again on each pass. The signal arrives right after "the port service
    // answers", while the splash is still up, so "the main window runs" must never be printed.
    for (const int signo : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signo);
        ::setenv("QUORVEL_SIMULATE", "1", 1);
        testsupport::Program_t program(Quorvel({}));
        // The splash is on screen for a while after this line.
        SignalAt(program, "the port service answers", signo, "the main window runs");
    }
}

TEST_F(QuorvelProcess, SignalWhileBridgingEndsCleanlyAndKeepsPortAndDaemon) {
    // A port already there and one unit: the window goes away at once and
    // the bridge runs.
    ASSERT_TRUE(daemon_.Start());
    {
        std::string name = "COM1";
        app::VspManager_t().AddPort(name);
    }
    for (const int signo : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signo);
        ::setenv("QUORVEL_SIMULATE", "rate=10", 1);
        testsupport::Program_t program(Quorvel({"--simulate"}));
        const std::string log = program.ReadUntil("the main window runs", kBoundMs);
        ASSERT_NE(log.find("the main window runs"), std::string::npos) << log;
        // A client on COM1 has to receive NMEA sentences starting with $GP, which shows that the
        // bridge is carrying data before the signal.
        testsupport::PortClient_t client(daemon_.PortPath("COM1"));
        ASSERT_TRUE(client.IsOpen());
        const std::string nmea = client.Read(200, kBoundMs);
        EXPECT_NE(nmea.find("$GP"), std::string::npos) << nmea;
        SignalAt(program, "the main window runs", signo);
        // After the program has ended on the signal, both the daemon and COM1 must still be there.
        EXPECT_TRUE(pal::PortDaemonAnswers()) << "the daemon went with the program";
        EXPECT_TRUE(spo::PortExists("COM1")) << "the port went with the program";
    }
}

TEST_F(QuorvelProcess, SecondStartBringsTheFirstBackAndEndsBeforeAnyDriverWork) {
    // Two units: the first instance's window stays on screen.
    ::setenv("QUORVEL_SIMULATE", "2", 1);
    // The start is timed so the splash's minimum time on screen can be checked once the main
    // window runs.
    const auto started = std::chrono::steady_clock::now();
    testsupport::Program_t first(Quorvel({}));
    const std::string log = first.ReadUntil("the main window runs", kBoundMs);
    ASSERT_NE(log.find("the main window runs"), std::string::npos) << log;
    // The splash held its 3000 ms before the main window ran.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3000));

    // The second start must exit 0 without printing the start-up lines of the port service or the
    // daemon. The first instance is then ended with SIGTERM as usual.
    const Ended second = RunToEnd(Quorvel({}));
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(second.output.find("the port service answers"), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("starting the port driver daemon"), std::string::npos)
        << second.output;
    EXPECT_EQ(second.output.find("Sanitizer"), std::string::npos) << second.output;

    SignalAt(first, "the main window runs", SIGTERM);
}

TEST_F(QuorvelProcess, ADaemonThatCannotStartGives113AtOnceNotTheLongWait) {
    const auto started = std::chrono::steady_clock::now();
    // /bin/false exits at once with a failure, so the daemon never comes up. The error has to come
    // well inside 20 s, and the main window must never run.
    testsupport::Program_t program(Quorvel({}, {}, {{"QUORVEL_VSPD", "/bin/false"}}));
    const std::string log = program.ReadUntil("cannot create its ports", kBoundMs);
    EXPECT_NE(log.find("the port driver daemon did not start: "), std::string::npos) << log;
    EXPECT_NE(log.find("The virtual serial port driver is not available"), std::string::npos)
        << log;
    // The driver client's wait for its control device takes a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(log.find("the main window runs"), std::string::npos) << log;
    EXPECT_EQ(program.Finish(true, kBoundMs), 1);  // the end request closes the box
}

TEST_F(QuorvelProcess, ALateDaemonShowsTheWaitWindowThenTheMainWindow) {
    ::setenv("QUORVEL_SIMULATE", "2", 1);
    // A wrapper script in the root that sleeps 2 s and then execs the real daemon with the same
    // arguments, so the service answers late.
    const std::string late = daemon_.Root() + "/late-vspd";
    {
        // The block closes the file before its permissions change and it runs. Linux refuses to
        // exec a file that is still open for writing.
        std::ofstream script(late);
        script << "#!/bin/sh\nsleep 2\nexec '" << SiblingPath("quorvel-vspd") << "' \"$@\"\n";
    }
    std::filesystem::permissions(late, std::filesystem::perms::owner_all);
    testsupport::Program_t program(Quorvel({}, {}, {{"QUORVEL_VSPD", late}}));
    const std::string log = program.ReadUntil("the main window runs", kBoundMs);
    // The wait window has to show before the service answers, and both have to come before the
    // main window runs.
    const std::size_t window = log.find("its wait window shows");
    const std::size_t answers = log.find("the port service answers");
    ASSERT_NE(window, std::string::npos) << log;
    ASSERT_NE(answers, std::string::npos) << log;
    EXPECT_LT(window, answers) << log;
    EXPECT_NE(log.find("the main window runs"), std::string::npos) << log;
    EXPECT_EQ(program.Finish(true, kBoundMs), 0);
}

TEST_F(QuorvelProcess, AStartAfterTheHeadlessBridgeSaysSoAndEnds) {
    ::setenv("QUORVEL_SIMULATE", "1", 1);
    const std::string bridgePath = SiblingPath("quorvel-bridge");
    // The headless bridge is started through sh exec like the GUI program, and it inherits
    // QUORVEL_SIMULATE=1. The test waits until it prints "bridging".
    testsupport::Program_t bridge(
        {"sh", "-c", "exec \"$0\" \"$@\" 2>&1", bridgePath, "--simulate"});
    const std::string log = bridge.ReadUntil("bridging", kBoundMs);
    ASSERT_NE(log.find("bridging"), std::string::npos) << log;

    // A GUI start while the bridge runs must say so, exit 0 and never bring up the port service.
    // The bridge itself must then end with 0.
    const Ended second = RunToEnd(Quorvel({}));
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("already running without a window"), std::string::npos)
        << second.output;
    EXPECT_EQ(second.output.find("the port service answers"), std::string::npos) << second.output;

    EXPECT_EQ(bridge.Finish(true, kBoundMs), 0);
}

}  // namespace
