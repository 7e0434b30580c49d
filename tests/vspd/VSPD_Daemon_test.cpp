// The daemon as a process: its command line, one daemon per directory,
// ports that outlive it, hostile peers, and sleep while nothing happens.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "pal/PAL_Error.h"
#include "pal/PAL_PortDaemon.h"
#include "pal/PAL_Registry.h"
#include "support/PortDaemon.h"
#include "support/Program.h"
#include "support/TestRoot.h"
#include "vspd/VspdClient.h"

namespace {

using namespace vspdtest;
using testsupport::Program_t;
using testsupport::RunProgram;

// Builds the daemon's path from the directory of the running test binary, so the daemon has to sit
// next to the tests. readlink writes no terminating NUL, so the string is made from the returned
// length. A failure returns -1, which leaves an empty path and so only the bare file name.
std::string DaemonProgram() {
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return std::filesystem::path(std::string(self, length > 0 ? length : 0)).parent_path() /
           "quorvel-vspd";
}

std::string LinkTarget(const std::string& path) {
    // The error_code overload reports a missing path or a non-link instead of throwing, and the
    // result is then an empty string.
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

// Reads the value named after the port from the registry's port list and returns its string ("nt"
// or "9x" in these tests). It returns an empty string when the key or value is absent, the query
// fails, or the value is not REG_SZ.
std::string ListedKind(const std::string& name) {
    pal::HKEY key = 0;
    if (pal::RegOpenKeyExA(pal::HKEY_LOCAL_MACHINE,
                           "SOFTWARE\\Tessaline\\Virtual Serial Port\\Driver\\Ports", 0,
                           pal::KEY_READ, &key) != 0) {
        return {};
    }
    // Zero-filled, so a short string value read into it ends in a NUL for the std::string
    // constructor.
    char data[16] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    const pal::LONG status = pal::RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                                   reinterpret_cast<BYTE*>(data), &size);
    pal::RegCloseKey(key);
    return status == 0 && type == pal::REG_SZ ? std::string(data) : std::string();
}

TEST(VspdCommandLine, AnswersHelpAndVersionAndRefusesTheUnknown) {
    Program_t help({DaemonProgram(), "--help"});
    EXPECT_NE(help.ReadOutput(4096, 10000).find("usage: quorvel-vspd [--foreground]"),
              std::string::npos);
    EXPECT_EQ(help.Finish(false), 0);
    Program_t version({DaemonProgram(), "--version"});
    // rfind with position 0 only matches at the start, so this checks that the output begins with
    // the name and version.
    EXPECT_EQ(version.ReadOutput(4096, 10000).rfind("quorvel-vspd 2.1.0", 0), 0u);
    EXPECT_EQ(version.Finish(false), 0);
    // An unknown option must end the program with exit status 2, without starting a daemon.
    EXPECT_EQ(RunProgram({DaemonProgram(), "--frobnicate"}), 2);
}

TEST(VspdStartHelper, StartsOnlyWhatIsMissing) {
    testsupport::PortDaemon_t daemon;
    ::setenv("QUORVEL_VSPD", "/nonexistent/quorvel-vspd", 1);
    EXPECT_EQ(pal::StartPortDaemon(5000), pal::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(pal::PortDaemonAnswers());
    ::unsetenv("QUORVEL_VSPD");
    ASSERT_TRUE(daemon.Start());
    // The pid is kept so that, after the second start, signal 0 can show that this same daemon is
    // still alive and was not replaced.
    const int pid = daemon.Pid();
    // With a daemon answering nothing is started: the missing program is not even looked for.
    ::setenv("QUORVEL_VSPD", "/nonexistent/quorvel-vspd", 1);
    EXPECT_EQ(pal::StartPortDaemon(5000), 0u);
    ::unsetenv("QUORVEL_VSPD");
    // Signal 0 delivers nothing and only checks that the process exists.
    EXPECT_EQ(::kill(pid, 0), 0);
}

TEST(VspdStartHelper, StartersRacingEachOtherAllSucceed) {
    testsupport::PortDaemon_t daemon;
    std::vector<pid_t> starters;
    // Four forked children start the daemon at the same moment. Each exits with StartPortDaemon's
    // return value, so a zero exit means that starter succeeded. _exit skips the parent's exit
    // handlers and test teardown in the child.
    for (int i = 0; i < 4; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(static_cast<int>(pal::StartPortDaemon(20000)));
        }
        starters.push_back(child);
    }
    for (const pid_t child : starters) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "a starter failed: " << status;
    }
    ASSERT_TRUE(daemon.Start()) << "finds the one that won";
}

TEST(VspdLifecycle, OneDaemonPerDirectory) {
    testsupport::PortDaemon_t daemon;
    ASSERT_TRUE(daemon.Start());
    // The shell merges stderr into stdout so that ReadOutput sees the refusal message. The second
    // daemon runs in the same root as the first.
    Program_t second({"sh", "-c", DaemonProgram() + " --foreground 2>&1"});
    second.CloseInput();
    EXPECT_NE(second.ReadOutput(4096, 10000).find("another quorvel-vspd serves"),
              std::string::npos);
    // The refused second daemon exits with status 1.
    EXPECT_EQ(second.Finish(false), 1);
    Client_t client;
    EXPECT_EQ(client.Call(wire::kDriverVersionCode).Status(), 0u) << "the first one serves on";
}

TEST(VspdLifecycle, PortsOutliveTheDaemonUntilDeleted) {
    testsupport::PortDaemon_t daemon;
    ASSERT_TRUE(daemon.Start());
    {
        Client_t client;
        ASSERT_EQ(client.Call(wire::kAddPortCode, Bytes("COM1")).Status(), 0u);
        ASSERT_EQ(client.Call(wire::kAddPortCode, Bytes("GPS")).Status(), 0u);
    }
    // Captured while the daemon serves, so the same path can be checked after each restart.
    const std::string link = daemon.PortPath("COM1");
    ASSERT_TRUE(daemon.Stop());
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "SIGTERM removes the links";
    EXPECT_FALSE(std::filesystem::exists(daemon.Root() + "/vspd.sock"));
    // The registry list survives a SIGTERM, and COM1 stays listed as "nt".
    EXPECT_EQ(ListedKind("COM1"), "nt") << "and keeps the list";

    // A link no served port owns is removed at start.
    std::filesystem::create_symlink("/dev/null", daemon.PortPath("GHOST"));
    std::filesystem::create_symlink("/dev/null", daemon.PortPath("com1"));
    ASSERT_TRUE(daemon.Start());
    // Each start gives the link a new pseudo-terminal, so only the "/dev/pts/" prefix is checked.
    EXPECT_EQ(LinkTarget(link).rfind("/dev/pts/", 0), 0u) << "COM1 is back at the same path";
    EXPECT_TRUE(std::filesystem::is_symlink(daemon.PortPath("GPS")));
    EXPECT_FALSE(std::filesystem::is_symlink(daemon.PortPath("GHOST")));
    EXPECT_FALSE(std::filesystem::is_symlink(daemon.PortPath("com1"))) << "COM1's link is COM1";
    {
        Client_t client;
        EXPECT_EQ(client.Call(wire::kIsVirtualPortCode, Bytes("COM1")).Word(), 1u);
        ASSERT_EQ(client.Call(wire::kDeletePortCode, Bytes("GPS")).Status(), 0u);
    }
    // Deleting a port also removes its entry from the registry list, so it is not restored at the
    // next start.
    EXPECT_EQ(ListedKind("GPS"), "");

    // Killed: its socket stays behind, and the next daemon replaces it.
    ASSERT_TRUE(daemon.Kill());
    // A killed daemon cannot clean up, so its socket file is left behind for the next start to
    // replace.
    EXPECT_TRUE(std::filesystem::exists(daemon.Root() + "/vspd.sock"));
    ASSERT_TRUE(daemon.Start());
    EXPECT_EQ(LinkTarget(link).rfind("/dev/pts/", 0), 0u);
    EXPECT_FALSE(std::filesystem::is_symlink(daemon.PortPath("GPS"))) << "deleted stays deleted";
    Client_t client;
    // A successful open-count query shows that the restarted daemon serves COM1 again.
    EXPECT_EQ(client.Call(wire::kOpenCountCode, Bytes("COM1")).Status(), 0u);
}

TEST(VspdLifecycle, A9xPortComesBackOnlyWhileRegistered) {
    testsupport::PortDaemon_t daemon;
    ASSERT_TRUE(daemon.Start());
    pal::HKEY key = 0;
    // Registers COM3 as a 9x-style port. The value size of 5 counts the terminating NUL of "COM3".
    ASSERT_EQ(pal::RegCreateKeyExA(pal::HKEY_LOCAL_MACHINE, "Enum\\Root\\Ports\\0000", 0, nullptr,
                                   0, pal::KEY_WRITE, nullptr, &key, nullptr),
              0);
    ASSERT_EQ(pal::RegSetValueExA(key, "PortName", 0, pal::REG_SZ,
                                  reinterpret_cast<const BYTE*>("COM3"), 5),
              0);
    pal::RegCloseKey(key);
    {
        Client_t client;
        Session_t session;
        // The 9x open creates the registered port on demand, which lists it with the kind "9x".
        ASSERT_TRUE(OpenSession(client, "COM3", session, nullptr, wire::kOpenPort9xCode));
    }
    EXPECT_EQ(ListedKind("COM3"), "9x");
    ASSERT_TRUE(daemon.Stop());
    ASSERT_TRUE(daemon.Start());
    EXPECT_TRUE(std::filesystem::is_symlink(daemon.PortPath("COM3")));
    ASSERT_TRUE(daemon.Stop());
    // Once the registration is gone, the next start restores neither the link nor the list entry.
    ASSERT_EQ(pal::RegDeleteTreeA(pal::HKEY_LOCAL_MACHINE, "Enum\\Root\\Ports\\0000"), 0);
    ASSERT_TRUE(daemon.Start());
    EXPECT_FALSE(std::filesystem::is_symlink(daemon.PortPath("COM3")));
    EXPECT_EQ(ListedKind("COM3"), "");
}

// Returns the process's user plus system CPU time in seconds, read from /proc/<pid>/stat. Field 2
// is the command name in parentheses and may itself hold spaces or ')'. So parsing starts two
// characters after the last ')', where field 3 begins. Fields 14 and 15 are utime and stime in
// clock ticks, and their sum is divided by _SC_CLK_TCK. For example, 30 ticks at 100 per second
// gives 0.3.
double CpuSeconds(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::stoull(field);
        } else if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A raw peer that sends bytes as one message.
struct RawPeer_t : Client_t {
    // Sends the bytes in a single send and is true only when all of them went out. MSG_NOSIGNAL
    // turns a closed connection into an error instead of SIGPIPE.
    bool SendBytes(const std::vector<BYTE>& bytes) {
        return ::send(Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
};

// A well-formed version request with id 1 and no payload. Most hostile cases below start from it.
std::vector<BYTE> VersionRequest() {
    wire::Frame_t frame;
    frame.id = 1;
    frame.code = wire::kDriverVersionCode;
    return wire::EncodeFrame(frame);
}

TEST(VspdHostilePeers, AMalformedFrameClosesOnlyItsPeer) {
    testsupport::PortDaemon_t daemon;
    ASSERT_TRUE(daemon.Start());
    // The bystander holds a session on COM1 for the whole test, so each closed hostile peer can be
    // checked against a connection that must survive.
    Client_t bystander;
    Session_t session;
    ASSERT_EQ(bystander.Call(wire::kAddPortCode, Bytes("COM1")).Status(), 0u);
    ASSERT_TRUE(OpenSession(bystander, "COM1", session));

    struct Case_t {
        const char* what;
        std::vector<BYTE> bytes;
    };
    std::vector<Case_t> cases = {
        {"garbage", {'h', 'e', 'l', 'l', 'o'}},
        {"a lone byte", {0}},
        {"a header cut short", VersionRequest()},
        {"more payload announced than sent", VersionRequest()},
        {"more payload sent than announced", VersionRequest()},
        {"another protocol version", VersionRequest()},
        {"bad magic", VersionRequest()},
        {"unknown kind", VersionRequest()},
        {"a payload over the limit announced", VersionRequest()},
        {"a message larger than any frame", std::vector<BYTE>(wire::kMaxFrame + 100, 0x51)},
    };
    // Cases 2 to 8 must stay in the order listed, because each line alters the copy at that index
    // to match its label. The offsets are byte positions in the encoded frame. Case 2 keeps only
    // the first 20 bytes, which cuts the header short.
    cases[2].bytes.resize(20);
    cases[3].bytes[24] = 100;
    cases[4].bytes.push_back(7);
    cases[5].bytes[4] = 99;
    cases[6].bytes[0] = 0;
    cases[7].bytes[6] = 9;
    cases[8].bytes[26] = 0x10;
    for (const Case_t& c : cases) {
        // Each case uses a fresh connection, because the daemon is expected to close the one that
        // sent the bad bytes.
        RawPeer_t hostile;
        ASSERT_TRUE(hostile.Connected());
        ASSERT_TRUE(hostile.SendBytes(c.bytes)) << c.what;
        EXPECT_TRUE(hostile.ClosedByPeer()) << c.what;
        EXPECT_EQ(bystander.Call(wire::kDriverVersionCode).Status(), 0u) << c.what;
    }
    EXPECT_EQ(bystander.Call(wire::kBufferStatusCode, {}, session.id).Status(), 0u)
        << "the bystander's session lives on";
}

TEST(VspdHostilePeers, PeersBeyondItsDescriptorsAreRefusedWithoutSpinning) {
    testsupport::PortDaemon_t daemon;
    const std::string wrapper = daemon.Root() + "/limited-vspd";
    {
        // The wrapper script runs the daemon with at most 48 open descriptors and passes on its
        // arguments.
        std::ofstream script(wrapper);
        script << "#!/bin/sh\nexec prlimit --nofile=48:48 " << DaemonProgram() << " \"$@\"\n";
    }
    // owner_all makes the script executable.
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    ::setenv("QUORVEL_VSPD", wrapper.c_str(), 1);
    const auto started = daemon.Start();
    ::unsetenv("QUORVEL_VSPD");
    ASSERT_TRUE(started);

    // Fewer than the listen backlog, so that no connect waits on a daemon that spins.
    std::vector<std::unique_ptr<Client_t>> crowd;
    std::vector<std::uint32_t> ids;
    // Sixty clients each send one version request, more than 48 descriptors can serve at the same
    // time.
    for (int i = 0; i < 60; ++i) {
        crowd.push_back(std::make_unique<Client_t>());
        ids.push_back(crowd.back()->Send(wire::kDriverVersionCode));
    }
    // One 5 s deadline covers every await. Later clients get only the time left, clamped at zero,
    // so a refused client costs no extra wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int refused = 0;
    for (std::size_t i = 0; i < crowd.size(); ++i) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        refused +=
            crowd[i]->Await(ids[i], std::max<int>(0, static_cast<int>(left.count()))).received ? 0
                                                                                               : 1;
    }
    EXPECT_GT(refused, 0) << "48 descriptors cannot hold 60 peers";
    // CPU time is measured over a quiet 2 s span. The daemon must stay asleep while it holds the
    // peers it could not take.
    const double before = CpuSeconds(daemon.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the span measured
    // Asleep it uses nothing; a spin gets a good share of a core even here.
    EXPECT_LT(CpuSeconds(daemon.Pid()) - before, 0.1) << "the daemon spins";
    // Dropping the crowd frees the daemon's descriptors. A new client must then be answered within
    // 5000 ms, and again with the default wait.
    crowd.clear();
    Client_t late;
    EXPECT_EQ(late.Call(wire::kDriverVersionCode, {}, 0, 5000).Status(), 0u);
    EXPECT_TRUE(late.Call(wire::kDriverVersionCode).received);
}

TEST(VspdHostilePeers, APeerThatNeverTakesItsRepliesIsClosed) {
    testsupport::PortDaemon_t daemon;
    ASSERT_TRUE(daemon.Start());
    Client_t bystander;
    RawPeer_t flood;
    ::fcntl(flood.Fd(), F_SETFL, O_NONBLOCK);
    const std::vector<BYTE> request = VersionRequest();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        // A failing send with EPIPE or ECONNRESET means the daemon has closed the connection. Any
        // other failure, such as a full buffer, polls up to 100 ms for room, and POLLHUP also
        // counts as closed.
        if (::send(flood.Fd(), request.data(), request.size(), MSG_NOSIGNAL) < 0) {
            if (errno == EPIPE || errno == ECONNRESET) {
                closed = true;
            } else {
                pollfd entry{flood.Fd(), POLLOUT, 0};
                ::poll(&entry, 1, 100);
                closed = (entry.revents & POLLHUP) != 0;
            }
        }
    }
    EXPECT_TRUE(closed) << "the flood went on for 20 s";
    EXPECT_EQ(bystander.Call(wire::kDriverVersionCode).Status(), 0u);
}

TEST(VspdIdle, PortsWhoseClientsCameAndWentLeaveTheDaemonAsleep) {
    testsupport::PortDaemon_t daemon;
    ASSERT_TRUE(daemon.Start());
    Client_t client;
    for (int i = 0; i < 16; ++i) {
        const std::string name = "IDLE" + std::to_string(i);
        ASSERT_EQ(client.Call(wire::kAddPortCode, Bytes(name)).Status(), 0u);
        // socat copies the empty /dev/null into the port, so each port is opened once by a client
        // and closed again.
        EXPECT_EQ(
            RunProgram({"socat", "-u", "OPEN:/dev/null", "FILE:" + daemon.PortPath(name) + ",raw"}),
            0);
    }
    // A session on the last port lets the test wait until its client count returns to zero, so the
    // final close has been handled before the CPU measurement.
    Session_t session;  // waits for the last port's count to settle
    ASSERT_TRUE(OpenSession(client, "IDLE15", session));
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (session.statusPage->clientOpens.load() != 0) {
        // Each wait for an open-count change is bounded to 1000 ms, and the loop as a whole is
        // bounded to 10 s.
        client.Call(wire::kWaitForChangesCode, wire::Words({wire::kChangeOpenCount}), session.id,
                    1000);
        ASSERT_LT(std::chrono::steady_clock::now(), settle);
    }
    const double before = CpuSeconds(daemon.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(5));  // the span measured, not a wait
    const double used = CpuSeconds(daemon.Pid()) - before;
    // Sixteen idle ports must cost less than 0.5 s of CPU in 5 s.
    EXPECT_LT(used, 0.5) << "the daemon spent " << used << " s of CPU in 5 s of idling";
}

}  // namespace
