/*
 * Runs one port daemon per test in a root directory of its own, pointing the daemon at that root
 * and at a log file through environment variables. Start or Adopt record the daemon's pid; Stop
 * and Kill hand it to End, which signals the process, waits for its exit through a pidfd and then
 * scans the log for sanitizer reports. The destructor stops a daemon whose pid is still recorded.
 */
#include "support/PortDaemon.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "pal/PAL_Locations.h"
#include "pal/PAL_PortDaemon.h"
#include "support/TestRoot.h"

namespace testsupport {
namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kExitTimeoutMs = 10000;

}  // namespace

// The root is made once per object; a restart through Start reuses the same root.
PortDaemon_t::PortDaemon_t() : root_(FreshRoot()) {}

PortDaemon_t::~PortDaemon_t() {
    // pid_ is -1 after End, so a daemon a test already stopped or killed is not stopped again.
    if (pid_ > 0) {
        EXPECT_TRUE(Stop());
    }
}

std::string PortDaemon_t::PortPath(const std::string& name) const {
    return root_ + "/ports/" + name;
}

::testing::AssertionResult PortDaemon_t::Start() {
    ::setenv("QUORVEL_ROOT", root_.c_str(), 1);
    ::setenv("QUORVEL_VSPD_LOG", LogPath().c_str(), 1);
    const pal::DWORD status = pal::StartPortDaemon(kStartTimeoutMs);
    // A nonzero status is an error code and goes into the failure message.
    if (status != 0) {
        return ::testing::AssertionFailure() << "the port daemon did not start: error " << status;
    }
    pid_ = pal::PortDaemonPid();
    if (pid_ <= 0) {
        return ::testing::AssertionFailure() << "the port daemon does not tell its pid";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PortDaemon_t::Adopt() {
    ::setenv("QUORVEL_ROOT", root_.c_str(), 1);
    // Only the root is set here; the log variable is left as the environment has it.
    pid_ = pal::PortDaemonPid();
    if (pid_ <= 0) {
        return ::testing::AssertionFailure() << "no port daemon answers in " << root_;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PortDaemon_t::Stop() {
    return End(SIGTERM);
}

::testing::AssertionResult PortDaemon_t::Kill() {
    return End(SIGKILL);
}

::testing::AssertionResult PortDaemon_t::End(int signal) {
    const int pid = pid_;
    // Cleared before anything can fail, so a failed End is not repeated by the destructor.
    pid_ = -1;
    // A pidfd opened before the signal keeps referring to this process even if its pid is reused,
    // and becomes readable when it exits.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0 || ::kill(pid, signal) != 0) {
        if (pidfd >= 0) {
            ::close(pidfd);
        }
        return ::testing::AssertionFailure() << "the port daemon " << pid << " is gone already";
    }
    pollfd exited{pidfd, POLLIN, 0};
    const int ready = ::poll(&exited, 1, kExitTimeoutMs);
    ::close(pidfd);
    // poll gives 1 when the process has exited and 0 on timeout.
    if (ready != 1) {
        ::kill(pid, SIGKILL);
        return ::testing::AssertionFailure()
               << "the port daemon " << pid << " did not exit within " << kExitTimeoutMs << " ms";
    }
    // A timely exit still fails the call when the log holds a report.
    return SanitizerSilent();
}

std::string PortDaemon_t::LogPath() const {
    return root_ + "/vspd.log";
}

::testing::AssertionResult PortDaemon_t::SanitizerSilent() const {
    std::ifstream file(LogPath());
    // A missing log file reads as an empty string, which passes the check.
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Plain substring matches; on a hit the whole log is attached to the failure.
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                               "WARNING: ThreadSanitizer", "runtime error:"}) {
        if (log.find(report) != std::string::npos) {
            return ::testing::AssertionFailure() << "the port daemon's log reports:\n" << log;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
