// The daemon's one thread: a poll loop over the control socket, its peers,
// the stop signals, the slaves' open events and the masters that clients
// hold. It sleeps until one of them or a deadline of the service is due.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "vspd/VSPD_Connection.h"
#include "vspd/VSPD_Service.h"

namespace vspd {

class Daemon_t {
public:
    Daemon_t();
    ~Daemon_t();
    Daemon_t(const Daemon_t&) = delete;
    Daemon_t& operator=(const Daemon_t&) = delete;

    // Takes the runtime directory's lock (one daemon per directory), binds
    // the control socket (replacing a stale one) and brings the listed ports
    // back. SIGTERM, SIGINT and SIGHUP must be blocked already.
    bool Start(std::string& error);
    // Serves until SIGTERM or SIGINT, then removes the links and the socket.
    void Run();

private:
    bool TakeLock(std::string& error);
    bool Listen(std::string& error);
    bool ServeSignals(std::string& error);
    void Accept();
    void OnSignals();
    void RemoveClosedConnections();
    int PollTimeout() const;

    std::string runtime_;
    std::string socketPath_;
    int lock_ = -1;
    int listen_ = -1;
    int signals_ = -1;
    int spare_ = -1;  // a descriptor given up to refuse a peer when none is left
    bool stopping_ = false;
    Service_t service_;
    std::map<int, std::unique_ptr<Connection_t>> connections_;
};

}  // namespace vspd
