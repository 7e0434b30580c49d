// quorvel-vspd: the port driver daemon. See docs/ports.md.
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "app/ProgramInfo.h"
#include "pal/PAL_Log.h"
#include "vspd/VSPD_Daemon.h"

namespace {

constexpr const char* kUsage =
    "usage: quorvel-vspd [--foreground]\n"
    "Serves Quorvel's virtual serial ports: pseudo-terminals published as links\n"
    "in the ports directory, and the control socket the program talks to.\n"
    "  --foreground  stay attached and log to standard error\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "Without --foreground the daemon detaches; this command returns once the\n"
    "control socket answers (0) or the daemon failed to start (1). A detached\n"
    "daemon logs to $QUORVEL_VSPD_LOG when that names a file.\n";

constexpr char kReady = 'R';

// Blocks the stop signals before any fork, so the detached child inherits the mask and the daemon
// can take them as events instead of being ended by them. SIGPIPE is ignored so that a write to a
// peer that went away fails with EPIPE rather than ending the process.
void BlockStopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &stops, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

// The parent of a detaching daemon: waits for the child's word that the
// socket answers. The child's errors before that went to our stderr.
int AwaitReadiness(int readEnd) {
    char word = 0;
    ssize_t got = 0;
    // The read is retried only on EINTR. A zero return means every write end closed without a
    // word, which happens when the child exits after a failed Start; that counts as failure, like
    // any byte other than kReady.
    do {
        got = ::read(readEnd, &word, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 1 && word == kReady) {
        return 0;
    }
    std::fputs("quorvel-vspd: the daemon did not start\n", stderr);
    return 1;
}

// Standard error goes to $QUORVEL_VSPD_LOG when set (log lines, and the
// sanitizers' reports in test builds), else nowhere.
void DetachStdio() {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const char* logPath = std::getenv("QUORVEL_VSPD_LOG");
    // An unset or empty variable leaves standard error on /dev/null; a named log file is created
    // with mode 0600 and appended to.
    const int log = logPath != nullptr && *logPath != '\0'
                        ? ::open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)
                        : -1;
    // If /dev/null cannot be opened, the three standard descriptors are left as they are.
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(log >= 0 ? log : null, 2);
        ::close(null);
    }
    if (log >= 0) {
        ::close(log);
    }
}

int Serve(bool foreground) {
    int ready[2] = {-1, -1};
    if (!foreground) {
        // The pipe is close-on-exec, so no program started later keeps either end.
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            std::perror("quorvel-vspd: pipe");
            return 1;
        }
        const pid_t child = ::fork();
        if (child < 0) {
            std::perror("quorvel-vspd: fork");
            return 1;
        }
        // The parent closes its copy of the write end first; otherwise its own descriptor would
        // keep the read from ever seeing end of file when the child dies.
        if (child > 0) {
            ::close(ready[1]);
            return AwaitReadiness(ready[0]);
        }
        ::close(ready[0]);
        ::setsid();
    }
    vspd::Daemon_t daemon;
    std::string error;
    if (!daemon.Start(error)) {
        pal::Log(pal::LogLevel_t::Error, error);
        return 1;
    }
    // Standard error moves away only after Start succeeded, so the child's start-up errors still
    // reach the waiting parent's terminal. The ready word goes out only after that.
    if (!foreground) {
        DetachStdio();
        const ssize_t written = ::write(ready[1], &kReady, 1);
        (void)written;  // a parent that went away needs no word
        ::close(ready[1]);
    }
    daemon.Run();
    return 0;
}

std::string VersionText() {
    try {
        return app::ProgramInfo_t::Get().VersionText();
    } catch (const std::exception&) {
        return "(no version block)";
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A daemon outlives its starter: it keeps none of the starter's files.
    ::close_range(3, ~0u, 0);
    pal::SetLogTag("quorvel-vspd");
    bool foreground = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("quorvel-vspd %s\n", VersionText().c_str());
            return 0;
        }
        // Any argument other than the three known ones ends with status 2; "--foreground" may be
        // given more than once.
        if (argument != "--foreground") {
            std::fprintf(stderr, "quorvel-vspd: unknown argument %s\n%s", argv[i], kUsage);
            return 2;
        }
        foreground = true;
    }
    BlockStopSignals();
    return Serve(foreground);
}
