// A port driver daemon (quorvel-vspd) of a test's own, serving a fresh
// QUORVEL_ROOT: started through pal::StartPortDaemon, stopped with SIGTERM
// at the end of the test; a test may stop, kill -9 and restart it.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

class PortDaemon_t {
public:
    // Takes a fresh root (QUORVEL_ROOT points at it from now on).
    PortDaemon_t();
    // Stops the daemon if it runs.
    ~PortDaemon_t();
    PortDaemon_t(const PortDaemon_t&) = delete;
    PortDaemon_t& operator=(const PortDaemon_t&) = delete;

    // Starts it (again) in this root and waits until it answers.
    ::testing::AssertionResult Start();
    // Takes on the daemon that a program under test started in this root,
    // so that it is stopped like one of ours.
    ::testing::AssertionResult Adopt();
    // SIGTERM (Stop) or SIGKILL (Kill), and waits until it has exited; fails
    // also when the daemon's log (LogPath) holds a sanitizer's report.
    ::testing::AssertionResult Stop();
    ::testing::AssertionResult Kill();

    int Pid() const { return pid_; }
    const std::string& Root() const { return root_; }
    std::string PortPath(const std::string& name) const;
    // What the detached daemon wrote to standard error.
    std::string LogPath() const;

private:
    ::testing::AssertionResult End(int signal);
    ::testing::AssertionResult SanitizerSilent() const;

    std::string root_;
    int pid_ = -1;
};

}  // namespace testsupport
