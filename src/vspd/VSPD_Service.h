// The ports the daemon serves and what happens to them: creation and
// deletion, application sides, open counts, the client's input and the
// changes reported to waiting sessions. Everything here runs on the
// daemon's one thread; the poll loop feeds it events and deadlines.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pal/PAL_VspProtocol.h"
#include "vspd/VSPD_Port.h"
#include "vspd/VSPD_Types.h"

namespace vspd {

class Session_t;

class Service_t {
public:
    explicit Service_t(std::string portsDir);
    ~Service_t();
    Service_t(const Service_t&) = delete;
    Service_t& operator=(const Service_t&) = delete;

    // Brings back the ports of the port list and removes links in the
    // ports directory that name none of them.
    bool Start(std::string& error);
    // Removes the links and closes the masters; the port list stays.
    void Shutdown();

    Port_t* Find(std::string_view name) const;
    // 0 also when the port exists. Persists the port.
    DWORD AddPort(const std::string& name, bool nineX);
    // Ends the pending requests of the port's sessions; 2 when unknown.
    DWORD DeletePort(std::string_view name);
    std::vector<pal::vspwire::PortInfo_t> List() const;

    // A session opened or closed on its port.
    void Attach(Session_t& session);
    void Detach(Session_t& session);
    void Read(Session_t& session, std::uint32_t id, DWORD maximum);

    // Poll sources: the inotify descriptor, and the masters of ports that a
    // client holds (a hung-up master would make poll return at once).
    int InotifyFd() const { return inotify_; }
    struct Source_t {
        int fd;
        short events;
    };
    std::vector<Source_t> Masters() const;
    void OnMaster(int fd, short revents);
    void OnSlaveEvents();
    std::optional<Clock_t::time_point> NextDeadline() const;
    void RunDue(Clock_t::time_point now);

private:
    std::unique_ptr<Port_t> NewPort(const std::string& name, bool nineX, DWORD& status);
    // Takes data and status packets from the master; true when it hung up.
    bool TakeFromMaster(Port_t& port);
    void Probe(Port_t& port);
    void Recount(const std::vector<Port_t*>& ports);
    void SetClientOpens(Port_t& port, DWORD clients);
    void PublishCount(Port_t& port);
    void Notify(Port_t& port, DWORD changes);
    void RemoveStaleLinks();

    std::string portsDir_;
    int inotify_ = -1;
    std::vector<std::unique_ptr<Port_t>> ports_;
};

}  // namespace vspd
