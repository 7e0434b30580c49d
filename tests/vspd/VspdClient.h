// A small client of the daemon's control socket for the tests: requests
// with their replies (which may come in any order), bounded waits.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pal/PAL_VspProtocol.h"

namespace vspdtest {

using pal::BYTE;
using pal::DWORD;
namespace wire = pal::vspwire;

struct Reply_t {
    bool received = false;  // false: no reply within the bound, or the peer closed
    wire::Frame_t frame;
    std::vector<int> fds;  // owned by the caller
    DWORD Status() const { return frame.status; }
    DWORD Word(std::size_t index = 0) const;
};

class Client_t {
public:
    Client_t();  // connects to pal::ControlSocketPath()
    ~Client_t();
    Client_t(const Client_t&) = delete;
    Client_t& operator=(const Client_t&) = delete;

    bool Connected() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    // Sends a request; its id.
    std::uint32_t Send(DWORD code, const std::vector<BYTE>& payload = {},
                       std::uint32_t session = 0);
    // The reply to the request id, waiting at most timeoutMs.
    Reply_t Await(std::uint32_t id, int timeoutMs = 5000);
    Reply_t Call(DWORD code, const std::vector<BYTE>& payload = {}, std::uint32_t session = 0,
                 int timeoutMs = 5000);
    // True when the daemon closed this connection within timeoutMs.
    bool ClosedByPeer(int timeoutMs = 5000);

private:
    int fd_ = -1;
    std::uint32_t nextId_ = 1;
    std::map<std::uint32_t, Reply_t> early_;
};

std::vector<BYTE> Bytes(const std::string& text);

// An application side: the session id and the three descriptors.
struct Session_t {
    std::uint32_t id = 0;
    int master = -1;
    int status = -1;
    int stats = -1;
    const wire::PortStatus_t* statusPage = nullptr;
    ~Session_t();
};
// Opens a session on the port; false (with the reply's status) on failure.
bool OpenSession(Client_t& client, const std::string& name, Session_t& session,
                 DWORD* status = nullptr, DWORD code = wire::kOpenSessionCode);

// Registers a port as the 9x family does: Enum\Root\Ports\<key>, PortName.
void Register9x(const std::string& key, const std::string& name);

}  // namespace vspdtest
