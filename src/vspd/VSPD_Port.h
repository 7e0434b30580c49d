// One virtual port: a pseudo-terminal whose slave other programs open
// through the link <ports dir>/<NAME>, and the two shared pages its
// application sides map. Owned by the service on the daemon's one thread.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pal/PAL_VspProtocol.h"
#include "vspd/VSPD_Types.h"

namespace vspd {

class Session_t;
using Clock_t = std::chrono::steady_clock;

// The bytes a client wrote that Read has not taken yet.
constexpr std::size_t kInputBufferSize = 65536;

class Port_t {
public:
    // A raw pty in packet mode whose output is stopped until a client
    // holds it; its slave opened and closed once, so that the master's
    // hang-up state from now on means "no client". Null with a reason.
    static std::unique_ptr<Port_t> Create(const std::string& name, bool nineX, std::string& error);
    ~Port_t();
    Port_t(const Port_t&) = delete;
    Port_t& operator=(const Port_t&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& SlavePath() const { return slave_; }
    bool Is9x() const { return nineX_; }
    int Master() const { return master_; }
    int StatusFd() const { return statusFd_; }
    int StatsFd() const { return statsFd_; }

    // The link <portsDir>/<name> to the slave, replaced atomically.
    bool Publish(const std::string& portsDir, std::string& error);
    void Unpublish(const std::string& portsDir);

    bool MasterHungUp() const;
    // While no client holds the slave, bytes written into the master must
    // not wait there for the next client: the master's output is stopped
    // (writers get EAGAIN) and what got in before is discarded through the
    // slave (a flush on the master does not reach it).
    void HoldOutput();
    void ReleaseOutput();
    void DiscardStaleOutput();

    struct Drained_t {
        bool settingsChanged = false;
        bool dataArrived = false;
        bool hungUp = false;
    };
    // Reads what the master has for us: data into the input buffer (while
    // it has room) and the status packet of a termios change.
    Drained_t Drain();
    std::size_t InputSize() const { return input_.size(); }
    bool InputFull() const { return input_.size() >= kInputBufferSize; }
    std::vector<BYTE> TakeInput(std::size_t maximum);

    // The client's line settings (termios calls on the master reach the slave).
    bool ClientSettings(termios& settings) const;

    pal::vspwire::PortStatus_t& Status() { return *status_; }
    const pal::vspwire::PortStats_t& Stats() const { return *stats_; }

    // The service's bookkeeping of this port.
    DWORD clientOpens = 0;
    int watch = -1;  // inotify watch of the slave
    std::optional<Clock_t::time_point> recountAt;
    std::vector<Session_t*> sessions;  // application sides, in opening order

private:
    Port_t(std::string name, bool nineX) : name_(std::move(name)), nineX_(nineX) {}
    bool Open(std::string& error);
    bool MapPages(std::string& error);
    bool SetSlaveOwner(std::string& error);

    std::string name_;
    bool nineX_;
    std::string slave_;
    int master_ = -1;
    int statusFd_ = -1;
    int statsFd_ = -1;
    pal::vspwire::PortStatus_t* status_ = nullptr;
    pal::vspwire::PortStats_t* stats_ = nullptr;
    std::deque<BYTE> input_;
};

}  // namespace vspd
