// One peer of the control socket: its rights (from SO_PEERCRED), its
// requests, its sessions and the replies it is owed. Owned by the daemon;
// a connection that fails is only marked closing and is destroyed by the
// poll loop between events, so nobody holds a dangling reference.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pal/PAL_VspProtocol.h"
#include "vspd/VSPD_Types.h"

namespace vspd {

class Service_t;
class Session_t;

class Connection_t {
public:
    Connection_t(int fd, Service_t& service, const ucred& peer);
    // Closes the sessions (their ports' counts drop) and the socket.
    ~Connection_t();
    Connection_t(const Connection_t&) = delete;
    Connection_t& operator=(const Connection_t&) = delete;

    int Fd() const { return fd_; }
    bool Closing() const { return closing_; }
    // Handles the frames that have arrived (a bounded number per call).
    void OnReadable();
    // Queues a reply; a peer whose replies cannot be queued is closed.
    void Reply(std::uint32_t id, std::uint32_t code, std::uint32_t session, DWORD status,
               const std::vector<BYTE>& payload = {}, const int* fds = nullptr,
               std::size_t fdCount = 0);

private:
    void Close(const std::string& why);
    void Handle(const pal::vspwire::Frame_t& request);
    void HandleControl(const pal::vspwire::Frame_t& request);
    void HandleSession(Session_t& session, const pal::vspwire::Frame_t& request);
    void OpenSession(const pal::vspwire::Frame_t& request, bool nineX);
    void ForgetRequest(const pal::vspwire::Frame_t& request);
    void CloseSession(std::uint32_t id);
    DWORD AddOrDelete(const pal::vspwire::Frame_t& request);
    bool Privileged() const;
    std::string Peer() const;

    int fd_;
    Service_t& service_;
    ucred peer_;
    bool closing_ = false;
    std::uint32_t nextSession_ = 1;
    std::map<std::uint32_t, std::unique_ptr<Session_t>> sessions_;
};

}  // namespace vspd
