// The headless bridge as a process: its command line, and end to end with
// a simulated unit, the daemon it starts itself and a real gpsd reading a
// port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/ProgramInfo.h"
#include "pal/PAL_Locations.h"
#include "pal/PAL_PortDaemon.h"
#include "spo/SPO_CommFile.h"
#include "support/PortDaemon.h"
#include "support/Program.h"
#include "support/TestRoot.h"
#include "win/WIN_ResourceString.h"

namespace {

// Every wait in this file is bounded by this, so a hung bridge or gpsd fails the test instead of
// blocking it.
constexpr int kBoundMs = 20000;

// The bridge binary is expected beside the test executable, located through the /proc/self/exe
// link.
std::string BridgePath() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quorvel-bridge";
}

// The bridge with its standard error merged into what the test reads.
std::vector<std::string> Bridge(const std::vector<std::string>& arguments) {
    // The shell runs the bridge with $0 as its path and "$@" as the arguments. exec replaces the
    // shell, so the process the test signals or waits on is the bridge itself, with 2>&1 merging
    // its error output.
    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" 2>&1", BridgePath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

// Reads until the output holds text; the output so far.
std::string AwaitOutput(testsupport::Program_t& program, const std::string& text) {
    // Each round asks for at least one byte more than is held, for no longer than the time left.
    // The result is treated as everything read so far, so the search covers the whole output.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    std::string output = program.ReadOutput(0, 0);
    while (output.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        const std::size_t before = output.size();
        output = program.ReadOutput(before + 1, static_cast<int>(left.count()));
        if (output.size() == before) {
            break;  // the program ended or the time is up
        }
    }
    return output;
}

// Closing input first means the bridge never waits on the test's pipe. It reads up to 1 MiB, then
// Finish(false) waits for the exit status without the SIGTERM that Finish(true) sends below.
std::string RunToEnd(const std::vector<std::string>& arguments, int& status) {
    testsupport::Program_t program(Bridge(arguments));
    program.CloseInput();
    const std::string output = program.ReadOutput(1 << 20, kBoundMs);
    status = program.Finish(false, kBoundMs);
    return output;
}

// A TCP port on the loopback that nobody listens on now; never gpsd's own.
int FreeTcpPort() {
    // Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back.
    // The socket is closed so gpsd can bind the port. A failed bind, or gpsd's default 2947, leads
    // to another try.
    for (;;) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
        ::close(fd);
        const int port = bound ? ntohs(address.sin_port) : 0;
        if (port != 0 && port != 2947) {
            return port;
        }
    }
}

// Each listed word must appear somewhere in the --help text, exit status 0.
TEST(BridgeCommandLine, HelpTellsOptionsEnvironmentAndPorts) {
    int status = -1;
    const std::string output = RunToEnd({"--help"}, status);
    EXPECT_EQ(status, 0);
    for (const char* expected : {"--simulate", "--unit", "--version", "QUORVEL_SIMULATE",
                                 "QUORVEL_ROOT", "ports directory", "SIGTERM"}) {
        EXPECT_NE(output.find(expected), std::string::npos) << expected << " missing";
    }
}

TEST(BridgeCommandLine, VersionNamesTheProductAndVersion) {
    int status = -1;
    const std::string output = RunToEnd({"--version"}, status);
    EXPECT_EQ(status, 0);
    const app::ProgramInfo_t& program = app::ProgramInfo_t::Get();
    EXPECT_NE(output.find(program.ProductName()), std::string::npos) << output;
    EXPECT_NE(output.find(program.VersionText()), std::string::npos) << output;
}

// Three kinds of bad argument: an unknown option, a --unit value that is no number, and --unit
// with no value. Each must exit 2 with usage text. Nothing may be started: no daemon answers and
// no ports directory appears in the fresh root.
TEST(BridgeCommandLine, BadOptionPrintsUsageExitsTwoAndStartsNothing) {
    testsupport::PortDaemon_t root;  // a fresh root where nothing runs
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--bogus"}, {"--simulate", "--unit", "x"}, {"--unit"}}) {
        int status = -1;
        const std::string output = RunToEnd(arguments, status);
        EXPECT_EQ(status, 2) << arguments[0];
        EXPECT_NE(output.find("usage: quorvel-bridge"), std::string::npos) << output;
    }
    EXPECT_FALSE(pal::PortDaemonAnswers()) << "a bad option started the daemon";
    EXPECT_FALSE(std::filesystem::exists(root.Root() + "/ports"));
}

// The environment is copied when the bridge starts, so unsetting QUORVEL_SIMULATE straight after
// keeps rate=5 away from the second bridge and from gpsd.
TEST(BridgeEndToEnd, GpsdReadsFixesFromThePortAndTheBridgeStopsCleanly) {
    testsupport::PortDaemon_t daemon;  // a fresh root; the bridge starts the daemon there
    ::setenv("QUORVEL_VSPD_LOG", daemon.LogPath().c_str(), 1);
    ::setenv("QUORVEL_SIMULATE", "rate=5", 1);
    testsupport::Program_t bridge(Bridge({"--simulate"}));
    ::unsetenv("QUORVEL_SIMULATE");
    const std::string port = daemon.PortPath("COM1");
    std::string log = AwaitOutput(bridge, "bridging unit 1");
    ASSERT_NE(log.find("bridging unit 1"), std::string::npos) << log;
    EXPECT_NE(log.find("port COM1 at " + port), std::string::npos) << log;
    // The fixture takes over the daemon the bridge started, as BridgeProcess::TearDown also does,
    // so it can be dealt with at the end.
    ASSERT_TRUE(daemon.Adopt());

    // A second bridge finds the first and ends before touching anything.
    int secondStatus = -1;
    // Started while the first bridge runs, this one must exit 1 and report that a bridge is
    // already running.
    const std::string second = RunToEnd({"--simulate"}, secondStatus);
    EXPECT_EQ(secondStatus, 1);
    EXPECT_NE(second.find("already running"), std::string::npos) << second;

    const std::string gpsdPort = std::to_string(FreeTcpPort());
    testsupport::Program_t gpsd(
        {"gpsd", "-N", "-n", "-b", "-S", gpsdPort, "-F", daemon.Root() + "/gpsd.sock", port});
    ASSERT_TRUE(gpsd.Started());
    std::string json;
    // gpsd may take a moment to listen: retry the client within the bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    // Each pass starts a fresh gpspipe reading ten JSON lines. Passes continue until a TPV report
    // arrives or the bound runs out.
    while (json.find("\"TPV\"") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        testsupport::Program_t gpspipe({"gpspipe", "-w", "-n", "10", "localhost:" + gpsdPort});
        json = gpspipe.ReadOutput(1 << 20, kBoundMs);
        gpspipe.Finish(false, kBoundMs);
    }
    // TPV objects with a 2D or 3D fix on the simulated track.
    const std::regex fix(R"("class":"TPV"[^\n]*"mode":([23])[^\n]*"lat":(-?[0-9.]+))");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(json, match, fix)) << json;
    // The latitude must lie within 0.05 degrees of the simulated track's.
    EXPECT_NEAR(std::stod(match[2]), 51.4779, 0.05);

    // After SIGTERM the bridge must exit 0 and log "stopped;" with no sanitizer report. The daemon
    // and COM1 must both outlive it.
    EXPECT_EQ(bridge.Finish(true, kBoundMs), 0);  // SIGTERM
    log = AwaitOutput(bridge, "stopped;");
    EXPECT_NE(log.find("stopped;"), std::string::npos) << log;
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_TRUE(pal::PortDaemonAnswers()) << "the daemon went with the bridge";
    EXPECT_TRUE(spo::PortExists("COM1")) << "the port went with the bridge";
    gpsd.Finish(true);
}

// A bridge in a fresh root of its own, its daemon stopped at the end.
class BridgeProcess : public ::testing::Test {
protected:
    // An empty QUORVEL_USB_IDS keeps real hardware out, so only simulated units, or none, are
    // found.
    void SetUp() override {
        ::setenv("QUORVEL_VSPD_LOG", daemon_.LogPath().c_str(), 1);
        ::setenv("QUORVEL_USB_IDS", "", 1);  // no real units
    }
    // A daemon still answering after the test is adopted here, so it does not carry into the next
    // test's root.
    void TearDown() override {
        ::unsetenv("QUORVEL_USB_IDS");
        ::unsetenv("QUORVEL_SIMULATE");
        if (pal::PortDaemonAnswers()) {
            EXPECT_TRUE(daemon_.Adopt());
        }
    }
    // Ends with SIGINT once the output holds text: exit 0, and says so.
    void InterruptAt(testsupport::Program_t& bridge, const std::string& text) {
        const std::string log = AwaitOutput(bridge, text);
        ASSERT_NE(log.find(text), std::string::npos) << log;
        ::kill(bridge.Pid(), SIGINT);
        EXPECT_EQ(bridge.Finish(false, kBoundMs), 0);
        const std::string end = AwaitOutput(bridge, "stopped;");
        EXPECT_NE(end.find("SIGINT"), std::string::npos) << end;
        EXPECT_NE(end.find("stopped;"), std::string::npos) << end;
        EXPECT_EQ(end.find("Sanitizer"), std::string::npos) << end;
    }

    testsupport::PortDaemon_t daemon_;
};

// Each of these three tests interrupts the bridge at a different stage: starting the daemon,
// waiting for a unit that never comes, and streaming.
TEST_F(BridgeProcess, SigintWhileStartingTheDaemonEndsCleanly) {
    testsupport::Program_t bridge(Bridge({}));
    InterruptAt(bridge, "starting the port driver daemon");
}

TEST_F(BridgeProcess, SigintWhileWaitingForAUnitEndsCleanly) {
    testsupport::Program_t bridge(Bridge({"--unit", "3"}));
    InterruptAt(bridge, "waiting for unit 3");
}

TEST_F(BridgeProcess, SigintWhileStreamingEndsCleanly) {
    ::setenv("QUORVEL_SIMULATE", "rate=50", 1);
    testsupport::Program_t bridge(Bridge({}));
    InterruptAt(bridge, "bridging unit 1");
}

TEST_F(BridgeProcess, TheChosenUnitIsBridgedAndALossIsLoggedAndSearchedAgain) {
    // Unit 7 falls silent after 10 sentences; unit 2 is left alone.
    ::setenv("QUORVEL_SIMULATE", "unitid=2;unitid=7,rate=20,silence=10", 1);
    testsupport::Program_t bridge(Bridge({"--unit", "7"}));
    std::string log = AwaitOutput(bridge, "lost unit 7");
    EXPECT_NE(log.find("bridging unit 7"), std::string::npos) << log;
    // Unit 2 must never appear in the log, because --unit 7 makes the bridge ignore every other
    // unit.
    EXPECT_EQ(log.find("unit 2"), std::string::npos) << log;
    EXPECT_NE(log.find("lost contact with the GPS unit"), std::string::npos) << log;  // 116
    const std::size_t lost = log.find("lost unit 7");
    ASSERT_NE(lost, std::string::npos) << log;
    // Searching again finds the unit and bridges it again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    // The search starts at the loss, so the first "bridging unit 7" line cannot satisfy it.
    while (log.find("bridging unit 7", lost) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        log = bridge.ReadOutput(log.size() + 1, kBoundMs);
    }
    EXPECT_NE(log.find("bridging unit 7", lost), std::string::npos) << log;
    EXPECT_EQ(bridge.Finish(true, kBoundMs), 0);
}

TEST_F(BridgeProcess, WithoutTheRightToCreateTheFirstPortItSaysSoAndExitsOne) {
    // Dropping to another user requires root, so the test is skipped otherwise.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "becoming another user needs root";
    }
    ASSERT_TRUE(daemon_.Start());  // root's daemon: only root adds ports
    // The user nobody reaches the root and keeps its lock there.
    ASSERT_EQ(::chmod(testsupport::RunRoot().c_str(), 0755), 0);
    ASSERT_EQ(::chown(daemon_.Root().c_str(), 65534, 65534), 0);
    std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const std::string& part : Bridge({"--simulate"})) {
        argv.push_back(part);
    }
    testsupport::Program_t bridge(argv);
    bridge.CloseInput();
    const std::string output = bridge.ReadOutput(1 << 20, kBoundMs);
    EXPECT_EQ(bridge.Finish(false, kBoundMs), 1) << output;
    // Only the first line of the resource text is sought, cut at the first newline.
    std::string expected = win::ResourceString_t(123, __FILE__, __LINE__).Text();
    expected = expected.substr(0, expected.find('\n'));
    EXPECT_NE(output.find(expected), std::string::npos) << output;
    // The refused bridge must leave the ports directory empty.
    EXPECT_TRUE(std::filesystem::is_empty(daemon_.Root() + "/ports")) << "a port was created";
}

// The daemon is adopted before it is killed, so the fixture holds the process it kills. The bridge
// must notice the loss, start a daemon again, recreate COM1 and resume bridging, all after the
// "gone" line.
TEST_F(BridgeProcess, ADaemonKilledWhileBridgingIsStartedAgainAndTheBridgeResumes) {
    ::setenv("QUORVEL_SIMULATE", "rate=20", 1);
    testsupport::Program_t bridge(Bridge({}));
    std::string log = AwaitOutput(bridge, "bridging unit 1");
    ASSERT_NE(log.find("bridging unit 1"), std::string::npos) << log;
    ASSERT_TRUE(daemon_.Adopt());
    ASSERT_TRUE(daemon_.Kill());

    log = AwaitOutput(bridge, "the port driver daemon is gone");
    const std::size_t gone = log.find("the port driver daemon is gone");
    ASSERT_NE(gone, std::string::npos) << log;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (log.find("bridging unit 1", gone) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        log = bridge.ReadOutput(log.size() + 1, kBoundMs);
    }
    EXPECT_NE(log.find("bridging unit 1", gone), std::string::npos) << log;
    EXPECT_TRUE(pal::PortDaemonAnswers());
    EXPECT_TRUE(spo::PortExists("COM1")) << "COM1 did not come back";
    EXPECT_EQ(bridge.Finish(true, kBoundMs), 0);
}

TEST_F(BridgeProcess, AUnitDriverTooNewIsSaidOnceWhileTheSearchGoesOn) {
    ::setenv("QUORVEL_SIMULATE", "driverversion=2", 1);
    testsupport::Program_t bridge(Bridge({}));
    // The first 30 characters of resource text 5831 are enough to recognise the message however
    // its tail is filled in.
    const std::string said = win::ResourceString_t(5831, __FILE__, __LINE__).Text().substr(0, 30);
    ASSERT_NE(AwaitOutput(bridge, "waiting for a GPS unit").find(said), std::string::npos);
    // The next search, 3 s on, fails the same way and stays quiet.
    const std::string log = bridge.ReadOutput(1 << 20, 4500);
    EXPECT_EQ(log.find(said), log.rfind(said)) << log;
    EXPECT_EQ(bridge.Finish(true, kBoundMs), 0);
}

}  // namespace
