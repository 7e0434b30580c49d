// The programs' start: from the process start to the first whole sentence at
// a client of COM1, with a simulated unit, for the headless bridge and for
// the GUI program (its splash included; Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise), when the port driver daemon is already
// running (the client holds the port before the start) and when it is not
// (the program starts it; the client opens the port as soon as it appears).
// Median and 90th percentile over the rounds. Runs in a fresh QUORVEL_ROOT.
// Build with Release.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchPortClient.h"
#include "app/VspManager.h"
#include "pal/PAL_Locations.h"
#include "pal/PAL_PortDaemon.h"
#include "spo/SPO_Enumerate.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBridgeRounds = 15;
constexpr int kGuiRounds = 8;  // each holds the 3 s splash
constexpr int kBoundMs = 10000;

double Millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Program_t {
    const char* name;  // next to the benchmark
    int rounds;
    const char* daemonRunning;
    const char* daemonStarted;
};

const Program_t kPrograms[] = {
    {"quorvel-bridge", kBridgeRounds, "headless, daemon running", "headless, daemon started by it"},
    {"quorvel", kGuiRounds, "GUI with splash, daemon running", "GUI with splash, daemon started"},
};

std::string PathOf(const Program_t& program) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / program.name;
}

// Reads until a whole sentence ("$" ... CR LF) has arrived.
bool AwaitSentence(int fd) {
    std::string read;
    char buffer[512];
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, kBoundMs) != 1) {
            return false;
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        read.append(buffer, static_cast<std::size_t>(got));
        const std::size_t start = read.find('$');
        if (start != std::string::npos && read.find("\r\n", start) != std::string::npos) {
            return true;
        }
    }
}

// Blocks until name exists in directory (inotify), at most kBoundMs.
bool AwaitEntry(const std::string& directory, const std::string& name) {
    std::filesystem::create_directories(directory);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(watch, directory.c_str(), IN_CREATE | IN_MOVED_TO);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kBoundMs);
    bool found = false;
    std::error_code error;
    while (!(found = std::filesystem::exists(directory + "/" + name, error))) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd entry{watch, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) != 1) {
            break;
        }
        char events[4096];
        (void)::read(watch, events, sizeof events);
    }
    ::close(watch);
    return found;
}

pid_t StartProgram(const Program_t& program) {
    const std::string path = PathOf(program);
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool StopProgram(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void StopDaemon() {
    const int pid = pal::PortDaemonPid();
    if (pid <= 0) {
        return;
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ::kill(pid, SIGTERM);
    pollfd entry{pidfd, POLLIN, 0};
    ::poll(&entry, 1, kBoundMs);
    ::close(pidfd);
}

// One start; a negative time when it failed.
double Round(const Program_t& program, bool daemonRunning) {
    const std::string port = pal::PortsDirectory() + "/COM1";
    int client = -1;
    if (daemonRunning) {
        client = bench::OpenRawClient(port, O_RDONLY);
        if (client < 0) {
            return -1;
        }
    } else {
        StopDaemon();
        if (pal::PortDaemonAnswers()) {
            return -1;  // the program must start it
        }
    }
    const auto start = Clock::now();
    const pid_t started = StartProgram(program);
    if (started < 0) {
        return -1;
    }
    if (!daemonRunning && AwaitEntry(pal::PortsDirectory(), "COM1")) {
        client = bench::OpenRawClient(port, O_RDONLY);
    }
    const bool got = client >= 0 && AwaitSentence(client);
    const double elapsed = Millis(Clock::now() - start);
    if (client >= 0) {
        ::close(client);
    }
    const bool clean = StopProgram(started);
    return got && clean ? elapsed : -1;
}

void Report(const char* what, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    std::printf("%-45s %9.1f %9.1f\n", what, samples[samples.size() / 2],
                samples[std::min(samples.size() - 1, samples.size() * 9 / 10)]);
}

}  // namespace

int main() {
    const std::string root = bench::UseFreshRoot();
    ::setenv("QUORVEL_SIMULATE", "rate=20", 1);
    ::setenv("QUORVEL_USB_IDS", "", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    spo::SetSysfsRoot(root + "/no-sysfs");
    if (pal::StartPortDaemon(kBoundMs) != 0) {
        std::fprintf(stderr, "bench_bridge_start: the port driver daemon did not start\n");
        return 1;
    }
    {
        app::VspManager_t manager;  // COM1 stays registered after it
        std::string name = "COM1";
        manager.AddPort(name);
    }
    std::printf("%-45s %9s %9s\n", "start to first sentence at a client", "p50 ms", "p90 ms");
    for (const Program_t& program : kPrograms) {
        if (!std::filesystem::exists(PathOf(program))) {
            std::printf("%-45s not built\n", program.name);
            continue;
        }
        for (const bool daemonRunning : {true, false}) {
            std::vector<double> samples;
            for (int round = 0; round < program.rounds; ++round) {
                const double elapsed = Round(program, daemonRunning);
                if (elapsed < 0) {
                    std::fprintf(stderr, "bench_bridge_start: a round of %s failed\n",
                                 program.name);
                    StopDaemon();
                    return 1;
                }
                samples.push_back(elapsed);
            }
            Report(daemonRunning ? program.daemonRunning : program.daemonStarted, samples);
        }
    }
    StopDaemon();
    std::filesystem::remove_all(root);
    return 0;
}
