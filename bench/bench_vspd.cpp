// The port driver daemon: how soon a client's open and close show in a
// port's open count (target: within 100 ms), and the daemon's resident
// memory with 16 ports (target: under 5 MB). Runs its own daemon in a
// temporary root.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pal/PAL_Locations.h"
#include "pal/PAL_PortDaemon.h"
#include "pal/PAL_VspProtocol.h"

namespace {

namespace wire = pal::vspwire;
using pal::BYTE;
using pal::DWORD;
using Clock_t = std::chrono::steady_clock;

// Starts a daemon under a temporary QUORVEL_ROOT and connects to its control socket. It takes the
// daemon's pid from the socket's peer credentials. It keeps every fd the daemon sends back and
// maps the status page of an opened session. The destructor unmaps, closes, sends SIGTERM and
// removes the root, in that order.
class Daemon_t {
public:
    Daemon_t() {
        // mkdtemp replaces the Xs in place in the string's own buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX");
        root_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
        ::setenv("QUORVEL_ROOT", root_.c_str(), 1);
        // If the start fails, pid_ stays -1, so Ready() is false and each benchmark skips.
        if (pal::StartPortDaemon(20000) != 0) {
            return;
        }
        socket_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The copy stops one byte short, so the zero-initialised last byte keeps sun_path
        // terminated.
        std::strncpy(address.sun_path, pal::ControlSocketPath().c_str(),
                     sizeof address.sun_path - 1);
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockopt(socket_, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) {
            pid_ = peer.pid;
        }
    }
    ~Daemon_t() {
        if (status_ != nullptr) {
            ::munmap(const_cast<wire::PortStatus_t*>(status_), wire::kPageSize);
        }
        for (const int fd : fds_) {
            ::close(fd);
        }
        if (socket_ >= 0) {
            ::close(socket_);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    bool Ready() const { return pid_ > 0; }
    int Pid() const { return pid_; }
    std::string PortPath(const std::string& name) const { return root_ + "/ports/" + name; }

    // Request ids count up from 1. Replies with other ids are read and dropped until the matching
    // one arrives. A non-empty name replaces the payload: "COM1" sends 4 bytes.
    wire::Frame_t Call(DWORD code, const std::string& name = {}, std::uint32_t session = 0,
                       std::vector<BYTE> payload = {}) {
        wire::Frame_t request;
        request.id = ++nextId_;
        request.code = code;
        request.session = session;
        request.payload = name.empty() ? payload : std::vector<BYTE>(name.begin(), name.end());
        wire::SendFrame(socket_, request);
        wire::Frame_t reply;
        std::vector<int> fds;
        while (wire::ReceiveFrame(socket_, reply, fds) == wire::Io_t::Ok &&
               reply.id != request.id) {
        }
        fds_.insert(fds_.end(), fds.begin(), fds.end());
        // An open-session reply that carries three fds has its second fd mapped read-only. That
        // page is where clientOpens is read.
        if (code == wire::kOpenSessionCode && fds.size() == 3) {
            void* map = ::mmap(nullptr, wire::kPageSize, PROT_READ, MAP_SHARED, fds[1], 0);
            status_ = map == MAP_FAILED ? nullptr : static_cast<wire::PortStatus_t*>(map);
        }
        return reply;
    }
    const wire::PortStatus_t* Status() const { return status_; }

private:
    std::string root_;
    int socket_ = -1;
    int pid_ = -1;
    std::uint32_t nextId_ = 0;
    std::vector<int> fds_;
    const wire::PortStatus_t* status_ = nullptr;
};

// Index is floor(fraction × (n−1)): with 200 samples, 0.5 picks index 99 and 0.99 picks index 197.
double Percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

// Waits for open-count changes until the client count satisfies done.
template <typename Done_t>
bool AwaitClients(Daemon_t& daemon, std::uint32_t session, Done_t done) {
    const auto deadline = Clock_t::now() + std::chrono::seconds(10);
    // Checks the shared count first. Otherwise it blocks in a wait-for-changes call for open-count
    // changes, then checks again. The deadline is checked only between calls.
    while (!done(daemon.Status()->clientOpens.load())) {
        if (Clock_t::now() > deadline) {
            return false;
        }
        daemon.Call(wire::kWaitForChangesCode, {}, session, wire::Words({wire::kChangeOpenCount}));
    }
    return true;
}

void BM_OpenCountLatency(benchmark::State& state) {
    Daemon_t daemon;
    if (!daemon.Ready()) {
        state.SkipWithError("no port daemon");
        return;
    }
    // The port must exist before a session can be opened on it. The session supplies the status
    // page that AwaitClients reads.
    daemon.Call(wire::kAddPortCode, "COM1");
    const std::uint32_t session = daemon.Call(wire::kOpenSessionCode, "COM1").session;
    const std::string port = daemon.PortPath("COM1");
    std::vector<double> opens;
    std::vector<double> closes;
    for (auto _ : state) {
        // The open time runs from just before open() until the count is seen above zero. The close
        // time runs from that moment until the count is back at zero.
        const auto opened = Clock_t::now();
        const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY);
        AwaitClients(daemon, session, [](std::uint32_t n) { return n > 0; });
        const auto seen = Clock_t::now();
        ::close(fd);
        AwaitClients(daemon, session, [](std::uint32_t n) { return n == 0; });
        const auto gone = Clock_t::now();
        opens.push_back(std::chrono::duration<double, std::milli>(seen - opened).count());
        closes.push_back(std::chrono::duration<double, std::milli>(gone - seen).count());
    }
    state.counters["open_p50_ms"] = Percentile(opens, 0.5);
    state.counters["open_p99_ms"] = Percentile(opens, 0.99);
    state.counters["close_p50_ms"] = Percentile(closes, 0.5);
    state.counters["close_p99_ms"] = Percentile(closes, 0.99);
}
// A fixed 200 iterations, so each percentile is taken over 200 samples.
BENCHMARK(BM_OpenCountLatency)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ResidentMemoryWith16Ports(benchmark::State& state) {
    Daemon_t daemon;
    if (!daemon.Ready()) {
        state.SkipWithError("no port daemon");
        return;
    }
    for (int i = 0; i < 16; ++i) {
        daemon.Call(wire::kAddPortCode, "PORT" + std::to_string(i));
    }
    double kilobytes = 0;
    // Reads VmRSS in each iteration and keeps the last value. With one iteration, that is a single
    // reading taken after the 16 ports were added.
    for (auto _ : state) {
        std::ifstream status("/proc/" + std::to_string(daemon.Pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) {
                kilobytes = std::stod(line.substr(6));
            }
        }
    }
    state.counters["daemon_rss_kB"] = kilobytes;
}
BENCHMARK(BM_ResidentMemoryWith16Ports)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
