// The port path against a bare pseudo-terminal, in one run:
//   raw pty write-to-read latency (the floor),
//   WriteToPortsInUse to a client's read(),
//   a packet's arrival at the simulated USB driver to the client's read(),
//   sentences per second to 1 and to 16 open ports,
//   CPU time per million sentence writes (program and daemon),
//   the daemon's resident memory with 16 ports.
// Runs its own daemon in a fresh QUORVEL_ROOT. Build with Release.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchPortClient.h"
#include "app/VspManager.h"
#include "glo/GLO_Exception.h"
#include "ioa/IOA_Channel.h"
#include "ioa/IOA_ReceiveSentences.h"
#include "iol/IOL_UsbPacket.h"
#include "iou/IOU_UsbLink.h"
#include "pal/PAL_Locations.h"
#include "pal/PAL_PortDaemon.h"
#include "pal/PAL_Sync.h"
#include "sim/SIM_UsbBus.h"
#include "spo/SPO_Enumerate.h"
#include "thr/THR_Event.h"

namespace {

using Clock = std::chrono::steady_clock;
// Every port write sends this sentence, and every read waits for exactly its size in bytes, so
// each round's read ends at the sentence's own CR LF and leaves nothing behind for the next round.
const std::string kSentence =
    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
// Samples taken by each latency measure. A failed write or read ends the loop early, so a measure
// can summarise fewer samples than this.
constexpr int kLatencyRounds = 3000;
// The number of WriteToPortsInUse calls in one throughput run. Each call writes to every open
// port, so with 16 ports one run makes 3.2 million port writes.
constexpr int kThroughputSentences = 200000;

double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Both values stay zero when no sample was taken.
struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};

// Sorts its own copy. p50 is the element at size/2 and p99 is the element at min(size-1,
// size*99/100): 3000 samples give indices 1500 and 2970, and 50 samples give 25 and 49. The empty
// check comes before any indexing because size()-1 would wrap around.
Percentiles Summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) {
        return {};
    }
    return {samples[samples.size() / 2],
            samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

// Reads exactly size bytes from fd, waiting in poll.
bool ReadExactly(int fd, std::size_t size) {
    char buffer[4096];
    std::size_t got = 0;
    while (got < size) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) {
            return false;
        }
        // Each read asks for at most the bytes still missing, so it never takes bytes of a later
        // sentence. The data itself is thrown away, because only the arrival time matters.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, size - got));
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The floor: a bare pty pair with no daemon and no manager. The master is written and the raw
// slave is read. Raw mode leaves the bytes untranslated, so the byte count ReadExactly waits for
// still matches.
Percentiles RawPty() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master);
    ::unlockpt(master);
    // The slave of a new master can only be opened after grantpt and unlockpt.
    const int slave = bench::OpenRawClient(::ptsname(master));
    std::vector<double> samples;
    for (int i = 0; i < kLatencyRounds; ++i) {
        const Clock::time_point start = Clock::now();
        if (::write(master, kSentence.data(), kSentence.size()) !=
                static_cast<ssize_t>(kSentence.size()) ||
            !ReadExactly(slave, kSentence.size())) {
            break;
        }
        samples.push_back(Micros(Clock::now() - start));
    }
    ::close(slave);
    ::close(master);
    return Summarise(samples);
}

// Reads user plus system CPU time from /proc/<pid>/stat. The process name sits in parentheses and
// can hold spaces, so parsing starts after the last ')'. Skipping the two characters ") " makes
// the first token field 3. Fields 14 and 15 count clock ticks: 250 ticks at 100 Hz give 2.5 s. The
// function returns 0 if the line has no ')'.
double ProcessCpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// RUSAGE_SELF covers every thread of this process, so the drain and receiver threads are counted
// too.
double OwnCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Returns the number on the VmRSS line. stol skips the spaces before the number and stops at "
// kB". The function returns -1 if no such line exists.
long ResidentKb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Waits for another program to open the port (the daemon notices an open
// within milliseconds).
bool AwaitClient(vsp::Port_t& port) {
    // Polls every 2 ms and gives up after 5 s.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (!port.IsInUse()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// ports and clients share their indices: clients[i] is our fd that holds ports[i] open. stop is
// passed to every WriteToPortsInUse call and is never set here.
struct Bench_t {
    app::VspManager_t manager;
    thr::Event_t stop{nullptr, true, false, nullptr};
    std::vector<std::shared_ptr<vsp::Port_t>> ports;
    std::vector<int> clients;

    // count ports, each held open by a client of ours.
    bool AddPorts(int count) {
        // Starts at the number of ports already added, so AddPorts(16) after AddPorts(1) adds
        // BENCH2 to BENCH16. Names count from 1.
        for (int i = static_cast<int>(ports.size()); i < count; ++i) {
            std::string name = "BENCH" + std::to_string(i + 1);
            ports.push_back(manager.AddPort(name));
            clients.push_back(bench::OpenRawClient(pal::PortsDirectory() + "/" + name));
            // On failure the port and its fd have already been pushed. The destructor still closes
            // the fd.
            if (clients.back() < 0 || !AwaitClient(*ports.back())) {
                return false;
            }
        }
        return true;
    }
    ~Bench_t() {
        for (const int fd : clients) {
            ::close(fd);
        }
    }
};

// Writes to every port in use but reads only clients[0], so it is meant to run while one port
// exists. Each sample covers both the write call and the client's read.
Percentiles PortLatency(Bench_t& bench) {
    std::vector<double> samples;
    for (int i = 0; i < kLatencyRounds; ++i) {
        const Clock::time_point start = Clock::now();
        bench.manager.WriteToPortsInUse(kSentence, bench.stop);
        if (!ReadExactly(bench.clients[0], kSentence.size())) {
            break;
        }
        samples.push_back(Micros(Clock::now() - start));
    }
    return Summarise(samples);
}

// From a packet's queueing at the simulated driver, through the USB link,
// the channel and the receive loop, to the client's read.
Percentiles PacketLatency(Bench_t& bench) {
    // Plugs a simulated unit into a registered bus. A receiver thread then runs link, channel and
    // receive loop, and forwards each sentence to the ports in use. The main thread sends packets
    // and times their arrival at clients[0].
    const auto bus = std::make_shared<sim::UsbBus_t>();
    pal::RegisterDriver(bus);
    sim::UsbUnitConfig_t config;
    config.unit.faults.silenceAfter = 0;  // only the packets sent below
    const auto unit = bus->Plug(config);
    thr::Event_t stop(nullptr, true, false, nullptr);
    // Set only after the link and the channel are built, so the main thread does not send packets
    // before a link exists to receive them.
    std::atomic<bool> streaming{false};
    // Captures bench, bus, unit and stop by reference. All of them outlive the thread because it
    // is joined before they go out of scope.
    std::thread receiver([&] {
        try {
            iou::UsbLink_t link(stop.GetHandle(), bus->PathOf(unit), true);
            ioa::Channel_t channel(link);
            streaming = true;
            ioa::ReceiveSentences(channel, [&](const std::string& sentence) {
                bench.manager.WriteToPortsInUse(sentence, stop);
            });
        } catch (const glo::Exception_t&) {
        }
    });
    while (!streaming) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The payload size counts the terminating NUL from c_str, as SentencePacket's sizeof does.
    const std::vector<std::uint8_t> packet = iol::EncodeUsbPacket(
        20, 180, reinterpret_cast<const std::uint8_t*>(kSentence.c_str()), kSentence.size() + 1);
    // The first take's result is dropped. In each round, the last queue time taken then belongs to
    // the packet just sent.
    unit->TakeBulkQueueTimes();
    std::vector<double> samples;
    for (int i = 0; i < kLatencyRounds; ++i) {
        unit->SendOnBulk(packet);
        if (!ReadExactly(bench.clients[0], kSentence.size())) {
            break;
        }
        // The current time in steady_clock nanoseconds, the same units as the queue times.
        // Dividing by 1000 turns 45,000 ns into 45.0 us.
        const auto now =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                .count();
        const std::vector<std::int64_t> queued = unit->TakeBulkQueueTimes();
        if (!queued.empty()) {
            samples.push_back(static_cast<double>(now - queued.back()) / 1000.0);
        }
    }
    // The thread is joined before the unit is unplugged and the driver unregistered, so the link
    // inside the thread is destroyed first.
    stop.Set();
    receiver.join();
    bus->Unplug(unit);
    pal::UnregisterDriver(bus);
    return Summarise(samples);
}

struct Throughput {
    double sentencesPerSecond = 0;
    double programCpuPerMillion = 0;  // seconds per million port writes
    double daemonCpuPerMillion = 0;
};

// Every client drained by one reader thread, as fast as it can.
Throughput MeasureThroughput(Bench_t& bench, int daemon) {
    std::atomic<bool> done{false};
    std::thread drain([&] {
        std::vector<pollfd> fds;
        for (const int fd : bench.clients) {
            fds.push_back({fd, POLLIN, 0});
        }
        char buffer[65536];
        while (!done) {
            if (::poll(fds.data(), fds.size(), 50) <= 0) {
                continue;
            }
            for (const pollfd& p : fds) {
                if ((p.revents & POLLIN) != 0) {
                    [[maybe_unused]] const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
                }
            }
        }
    });
    // The CPU readings and the clock bracket only the write loop, not the thread start or the
    // join.
    const double ownBefore = OwnCpuSeconds();
    const double daemonBefore = ProcessCpuSeconds(daemon);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kThroughputSentences; ++i) {
        bench.manager.WriteToPortsInUse(kSentence, bench.stop);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double ownCpu = OwnCpuSeconds() - ownBefore;
    const double daemonCpu = ProcessCpuSeconds(daemon) - daemonBefore;
    done = true;
    drain.join();
    // Port writes in millions, counted as sentences times open clients: 200,000 × 16 / 1e6 = 3.2.
    // sentencesPerSecond counts calls, not per-port writes.
    const double writes =
        static_cast<double>(kThroughputSentences) * static_cast<double>(bench.clients.size()) / 1e6;
    return {kThroughputSentences / seconds, ownCpu / writes, daemonCpu / writes};
}

}  // namespace

// The daemon runs in a fresh root with the sysfs root redirected. Its pid is taken once and used
// for the CPU and memory readings.
int main() {
    const std::string root = bench::UseFreshRoot();
    spo::SetSysfsRoot(root + "/no-sysfs");  // the machine's own ports are not ours
    if (pal::StartPortDaemon(10000) != 0) {
        std::fprintf(stderr, "bench_ports: the port driver daemon did not start\n");
        return 1;
    }
    const int daemon = pal::PortDaemonPid();
    // Never changes; each failure returns 1 directly.
    int status = 0;
    {
        // The scope ends before the SIGTERM, so the clients are closed and the manager destroyed
        // while the daemon is still running.
        Bench_t bench;
        if (!bench.AddPorts(1)) {
            std::fprintf(stderr, "bench_ports: the client's open was never seen\n");
            return 1;
        }
        const Percentiles raw = RawPty();
        const Percentiles port = PortLatency(bench);
        // Needs the single port from AddPorts(1), because it reads clients[0].
        const Percentiles packet = PacketLatency(bench);
        std::printf("%-50s %9s %9s\n", "latency", "p50 us", "p99 us");
        std::printf("%-50s %9.1f %9.1f\n", "raw pty write -> read", raw.p50, raw.p99);
        // The last column divides port p50 by raw p50: 30 us over 12 us prints 2.50x.
        std::printf("%-50s %9.1f %9.1f   %.2fx raw p50\n", "WriteToPortsInUse -> client read",
                    port.p50, port.p99, port.p50 / raw.p50);
        std::printf("%-50s %9.1f %9.1f\n", "packet at the simulated driver -> client read",
                    packet.p50, packet.p99);
        std::printf("\n%-12s %14s %22s %22s\n", "open ports", "sentences/s",
                    "program CPU s/M writes", "daemon CPU s/M writes");
        // The first pass adds nothing, since one port already exists. The second pass adds 15
        // ports.
        for (const int count : {1, 16}) {
            if (!bench.AddPorts(count)) {
                std::fprintf(stderr, "bench_ports: a client's open was never seen\n");
                return 1;
            }
            const Throughput result = MeasureThroughput(bench, daemon);
            std::printf("%-12d %14.0f %22.3f %22.3f\n", count, result.sentencesPerSecond,
                        result.programCpuPerMillion, result.daemonCpuPerMillion);
        }
        // Read while all 16 ports and their clients are still open.
        std::printf("\ndaemon resident memory with 16 ports: %ld kB\n", ResidentKb(daemon));
    }
    ::kill(daemon, SIGTERM);
    return status;
}
