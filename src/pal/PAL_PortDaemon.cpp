/*
 * Checks for, starts and identifies the port driver daemon through its control socket.
 * PortDaemonAnswers connects with one-second timeouts, sends a driver version request and accepts
 * only a matching reply of the expected version. StartPortDaemon checks first, finds the program,
 * spawns it, waits up to timeoutMs for the started process to exit, then checks again. The error
 * returned depends on whether that process ended in time. PortDaemonPid only connects and reads
 * the peer's credentials.
 */
#include "pal/PAL_PortDaemon.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pal/PAL_Error.h"
#include "pal/PAL_Locations.h"
#include "pal/PAL_Log.h"
#include "pal/PAL_Module.h"
#include "pal/PAL_VspProtocol.h"
#include "pal/internal/PAL_Descriptor.h"

// Passed to posix_spawn so the daemon inherits this process's environment.
extern char** environ;

namespace pal {
namespace {

constexpr int kAnswerTimeoutMs = 1000;

bool ConnectWithTimeout(int fd, const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its NUL; longer paths fail.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Example: 1000 ms gives 1 s and 0 µs; 1500 would give 1 s and 500000 µs.
    const timeval timeout{kAnswerTimeoutMs / 1000, (kAnswerTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

std::string DaemonProgram() {
    const char* configured = std::getenv("QUORVEL_VSPD");
    if (configured != nullptr && *configured != '\0') {
        return configured;
    }
    char self[4096] = {};
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    // A length equal to the buffer size is taken as truncated.
    if (length == 0 || length >= sizeof self) {
        return {};
    }
    std::string path(self, length);
    const std::size_t slash = path.rfind('/');
    // Example: "/opt/q/bin/app" gives "/opt/q/bin/quorvel-vspd"; a path without a slash gives an
    // empty name, reported as missing.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1) + "quorvel-vspd";
}

DWORD Fail(DWORD code) {
    SetLastError(code);
    return code;
}

// Waits for the child to end within timeoutMs; its exit status, or -1 when
// it did not end in time (then it is killed and reaped).
int WaitForExit(pid_t pid, DWORD timeoutMs) {
    // A pidfd becomes readable when the child exits, which lets poll apply the timeout. When it
    // cannot be opened, waitpid below waits without a limit.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        int ready = 0;
        do {
            // After an interrupt poll restarts with the full timeout.
            ready = ::poll(&entry, 1, static_cast<int>(timeoutMs));
        } while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        // Zero ready means the time ran out; the kill makes the waitpid below return at once.
        if (ready == 0) {
            ::kill(pid, SIGKILL);
        }
    }
    int status = 0;
    // The child is always reaped here, so no zombie remains.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal, including the kill above, gives -1.
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return -1;
}

}  // namespace

bool PortDaemonAnswers() {
    // SOCK_SEQPACKET keeps message boundaries, so one receive gets one whole frame.
    const Descriptor_t socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (socket.Get() < 0 || !ConnectWithTimeout(socket.Get(), ControlSocketPath())) {
        return false;
    }
    vspwire::Frame_t request;
    // The reply must carry this id back.
    request.id = 1;
    request.code = vspwire::kDriverVersionCode;
    if (vspwire::SendFrame(socket.Get(), request) != vspwire::Io_t::Ok) {
        return false;
    }
    vspwire::Frame_t reply;
    std::vector<int> fds;
    if (vspwire::ReceiveFrame(socket.Get(), reply, fds) != vspwire::Io_t::Ok) {
        return false;
    }
    // Descriptors passed with the reply are not used and are closed.
    for (const int fd : fds) {
        ::close(fd);
    }
    DWORD version = 0;
    // A daemon of another version counts as not answering.
    return reply.kind == vspwire::Kind_t::Reply && reply.id == request.id && reply.status == 0 &&
           vspwire::ReadWord(reply.payload, 0, version) && version == vspwire::kDriverVersion;
}

DWORD StartPortDaemon(DWORD timeoutMs) {
    if (PortDaemonAnswers()) {
        return ERROR_SUCCESS;
    }
    const std::string program = DaemonProgram();
    // X_OK checks that this user may execute the file.
    if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
        Log(LogLevel_t::Error, "the port driver daemon is missing: " + program);
        return Fail(ERROR_FILE_NOT_FOUND);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return Fail(ERROR_NOT_READY);
    }
    const int status = WaitForExit(pid, timeoutMs);
    // A daemon started by someone else meanwhile wins the lock; it answers.
    if (PortDaemonAnswers()) {
        return ERROR_SUCCESS;
    }
    // -1 from WaitForExit (timed out or signalled) gives ERROR_TIMEOUT; any exit status without an
    // answer gives ERROR_NOT_READY.
    return Fail(status < 0 ? ERROR_TIMEOUT : ERROR_NOT_READY);
}

int PortDaemonPid() {
    const Descriptor_t socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    ucred peer{};
    socklen_t size = sizeof peer;
    // SO_PEERCRED on a connected Unix socket gives the credentials of the listening side; no
    // request is sent.
    const bool known = socket.Get() >= 0 && ConnectWithTimeout(socket.Get(), ControlSocketPath()) &&
                       ::getsockopt(socket.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    return known ? peer.pid : -1;
}

}  // namespace pal
