/*
 * Runs the daemon process. Start takes a blocking start lock, then the single-instance lock, the
 * listening socket, the signal descriptor and the service, in that order. Run rebuilds a poll set
 * on every pass from the signals, inotify, the listener, each connection and the service's master
 * descriptors. It dispatches whatever is ready, runs due timers, sweeps closing connections and
 * only then accepts new peers. SIGTERM or SIGINT ends the loop; connections are destroyed before
 * the service shuts down, and the socket file is removed.
 */
#include "vspd/VSPD_Daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "pal/PAL_Locations.h"
#include "pal/PAL_Log.h"

namespace vspd {
namespace {

using pal::Log;
using pal::LogLevel_t;

constexpr std::size_t kMaxConnections = 1000;
constexpr int kAcceptsPerWake = 64;

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Every prefix is created in turn, starting the search at index 1 so a leading slash is not made
// into an empty name. For "/a/b" it makes "/a" then "/a/b", and an existing directory is accepted
// through EEXIST.
bool MakeDirectories(const std::string& path, std::string& error) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            error = Errno("mkdir " + part);
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

}  // namespace

Daemon_t::Daemon_t() : service_(pal::PortsDirectory()) {}

Daemon_t::~Daemon_t() {
    // Connections go first, so their destructors detach sessions while the service and the
    // descriptors still exist.
    connections_.clear();
    for (const int fd : {listen_, signals_, lock_, spare_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool Daemon_t::Start(std::string& error) {
    runtime_ = pal::CurrentLocations().runtimeDirectory;
    socketPath_ = pal::ControlSocketPath();
    if (!MakeDirectories(pal::PortsDirectory(), error)) {
        return false;
    }
    // Daemons starting together take turns, so a loser learns of the
    // winner only once the winner answers, and its starter finds it there.
    const int starting =
        ::open((runtime_ + "/vspd.start").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // The start lock is taken blocking, with EINTR retried, and held across every step below. If
    // the file cannot be opened, there is no waiting at all.
    while (starting >= 0 && ::flock(starting, LOCK_EX) != 0 && errno == EINTR) {
    }
    // The steps short-circuit, and the instance lock comes before Listen, which unlinks any
    // existing socket file only once that lock is held.
    const bool started =
        TakeLock(error) && Listen(error) && ServeSignals(error) && service_.Start(error);
    if (starting >= 0) {
        ::close(starting);
    }
    return started;
}

bool Daemon_t::ServeSignals(std::string& error) {
    // Every peer and port holds descriptors: allow as many as we may, and
    // keep one spare for refusing peers when they run out.
    rlimit files{};
    // The soft limit is raised to the hard limit; a failure of setrlimit is ignored.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // If this open fails, spare_ is -1 and Accept skips its refusing path.
    spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    // SIGHUP is in the set but OnSignals only drains it and does not stop.
    signals_ = ::signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signals_ < 0) {
        error = Errno("signalfd");
        return false;
    }
    return true;
}

bool Daemon_t::TakeLock(std::string& error) {
    const std::string path = runtime_ + "/vspd.lock";
    lock_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_ < 0) {
        error = Errno("open " + path);
        return false;
    }
    // With LOCK_NB a second daemon fails at once, and EWOULDBLOCK is turned into a message naming
    // the runtime directory.
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK
                    ? "another quorvel-vspd serves " + runtime_ + " (it holds " + path + ")"
                    : Errno("lock " + path);
        return false;
    }
    return true;
}

bool Daemon_t::Listen(std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its NUL must fit in sun_path.
    if (socketPath_.size() >= sizeof address.sun_path) {
        error = "the control socket's path is too long: " + socketPath_;
        return false;
    }
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    // The lock is ours, so a socket file left here belongs to a dead daemon.
    ::unlink(socketPath_.c_str());
    listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Mode 0666 lets any local user connect; what a peer may do is decided per request from its
    // credentials.
    if (listen_ < 0 ||
        ::bind(listen_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socketPath_.c_str(), 0666) != 0 || ::listen(listen_, 64) != 0) {
        error = Errno("control socket " + socketPath_);
        return false;
    }
    return true;
}

void Daemon_t::Run() {
    Log(LogLevel_t::Info, "serving " + socketPath_);
    enum class Kind_t { Signals, Inotify, Listen, Connection, Master };
    struct Tag_t {
        Kind_t kind;
        Connection_t* connection;
    };
    std::vector<pollfd> fds;
    std::vector<Tag_t> tags;
    // fds and tags are parallel vectors, rebuilt each pass because connections and master sources
    // come and go.
    while (!stopping_) {
        fds.clear();
        tags.clear();
        const auto add = [&](int fd, short events, Kind_t kind, Connection_t* connection) {
            fds.push_back({fd, events, 0});
            tags.push_back({kind, connection});
        };
        add(signals_, POLLIN, Kind_t::Signals, nullptr);
        add(service_.InotifyFd(), POLLIN, Kind_t::Inotify, nullptr);
        add(listen_, POLLIN, Kind_t::Listen, nullptr);
        for (const auto& [fd, connection] : connections_) {
            add(fd, POLLIN, Kind_t::Connection, connection.get());
        }
        for (const Service_t::Source_t& master : service_.Masters()) {
            add(master.fd, master.events, Kind_t::Master, nullptr);
        }
        // On EINTR every revents is still the 0 written by add, so the dispatch loop does nothing
        // and the loop polls again.
        if (::poll(fds.data(), fds.size(), PollTimeout()) < 0 && errno != EINTR) {
            Log(LogLevel_t::Error, Errno("poll"));
            break;
        }
        bool accepting = false;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            const short revents = fds[i].revents;
            if (revents == 0) {
                continue;
            }
            switch (tags[i].kind) {
                case Kind_t::Signals:
                    OnSignals();
                    break;
                case Kind_t::Inotify:
                    service_.OnSlaveEvents();
                    break;
                case Kind_t::Listen:
                    accepting = true;
                    break;
                case Kind_t::Connection:
                    // The pointer stays valid here because connections are removed only after the
                    // dispatch loop.
                    tags[i].connection->OnReadable();
                    break;
                case Kind_t::Master:
                    service_.OnMaster(fds[i].fd, revents);
                    break;
            }
        }
        service_.RunDue(Clock_t::now());
        RemoveClosedConnections();
        // After the sweep, so that peers who left make room for new ones.
        if (accepting) {
            Accept();
        }
    }
    Log(LogLevel_t::Info, "stopping");
    connections_.clear();
    service_.Shutdown();
    ::unlink(socketPath_.c_str());
}

int Daemon_t::PollTimeout() const {
    const std::optional<Clock_t::time_point> next = service_.NextDeadline();
    if (!next) {
        return -1;
    }
    // Rounding up keeps poll from waking just before the deadline: 1.2 ms left gives 2. The result
    // is clamped to between 0 and 2^30 ms.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock_t::now());
    return wait.count() < 0 ? 0 : static_cast<int>(std::min<long long>(wait.count(), 1 << 30));
}

void Daemon_t::OnSignals() {
    signalfd_siginfo info{};
    // The descriptor is non-blocking, so reading stops once no whole record remains.
    while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) {
            stopping_ = true;
        }
    }
}

void Daemon_t::Accept() {
    for (int i = 0; i < kAcceptsPerWake; ++i) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE) && spare_ >= 0) {
            // Out of descriptors, the pending peer would keep the socket
            // readable and poll would spin: take it with the spare and drop it.
            ::close(spare_);
            // The pending peer is accepted on the freed descriptor and closed at once, and then
            // the spare is reopened.
            const int refused = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (refused >= 0) {
                ::close(refused);
            }
            spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            Log(LogLevel_t::Warning, "refusing a connection: out of file descriptors");
            continue;
        }
        if (fd < 0) {
            return;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        // A failed credentials query is also refused and logged as too many peers.
        if (connections_.size() >= kMaxConnections ||
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
            Log(LogLevel_t::Warning, "refusing a connection: too many peers");
            ::close(fd);
            continue;
        }
        connections_.emplace(fd, std::make_unique<Connection_t>(fd, service_, peer));
    }
}

void Daemon_t::RemoveClosedConnections() {
    // Closing one connection's sessions may fail replies to another.
    for (bool removed = true; removed;) {
        removed = false;
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->second->Closing()) {
                it = connections_.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
    }
}

}  // namespace vspd
