#include "vspd/VspdClient.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

#include "pal/PAL_Locations.h"
#include "pal/PAL_Registry.h"

namespace vspdtest {

DWORD Reply_t::Word(std::size_t index) const {
    DWORD word = 0xDEADBEEF;
    wire::ReadWord(frame.payload, index * 4, word);
    return word;
}

std::vector<BYTE> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

Client_t::Client_t() {
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = pal::ControlSocketPath();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Client_t::~Client_t() {
    for (auto& [id, reply] : early_) {
        for (const int fd : reply.fds) {
            ::close(fd);
        }
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::uint32_t Client_t::Send(DWORD code, const std::vector<BYTE>& payload, std::uint32_t session) {
    wire::Frame_t request;
    request.id = nextId_++;
    request.code = code;
    request.session = session;
    request.payload = payload;
    wire::SendFrame(fd_, request);
    return request.id;
}

Reply_t Client_t::Await(std::uint32_t id, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (const auto early = early_.find(id); early != early_.end()) {
            Reply_t reply = std::move(early->second);
            early_.erase(early);
            return reply;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) != 1) {
            return {};
        }
        Reply_t reply;
        if (wire::ReceiveFrame(fd_, reply.frame, reply.fds) != wire::Io_t::Ok) {
            return {};
        }
        reply.received = true;
        early_[reply.frame.id] = std::move(reply);
    }
}

Reply_t Client_t::Call(DWORD code, const std::vector<BYTE>& payload, std::uint32_t session,
                       int timeoutMs) {
    return Await(Send(code, payload, session), timeoutMs);
}

bool Client_t::ClosedByPeer(int timeoutMs) {
    pollfd entry{fd_, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) != 1) {
            return false;
        }
        char byte = 0;
        const ssize_t got = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno == ECONNRESET)) {
            return true;
        }
    }
}

Session_t::~Session_t() {
    if (statusPage != nullptr) {
        ::munmap(const_cast<wire::PortStatus_t*>(statusPage), wire::kPageSize);
    }
    for (const int fd : {master, status, stats}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool OpenSession(Client_t& client, const std::string& name, Session_t& session, DWORD* status,
                 DWORD code) {
    Reply_t reply = client.Call(code, Bytes(name));
    if (status != nullptr) {
        *status = reply.received ? reply.Status() : 0xFFFFFFFF;
    }
    if (!reply.received || reply.Status() != 0 || reply.fds.size() != 3) {
        for (const int fd : reply.fds) {
            ::close(fd);
        }
        return false;
    }
    session.id = reply.frame.session;
    session.master = reply.fds[0];
    session.status = reply.fds[1];
    session.stats = reply.fds[2];
    void* map = ::mmap(nullptr, wire::kPageSize, PROT_READ, MAP_SHARED, session.status, 0);
    session.statusPage = map == MAP_FAILED ? nullptr : static_cast<const wire::PortStatus_t*>(map);
    return session.statusPage != nullptr;
}

void Register9x(const std::string& key, const std::string& name) {
    pal::HKEY handle = 0;
    EXPECT_EQ(pal::RegCreateKeyExA(pal::HKEY_LOCAL_MACHINE, ("Enum\\Root\\Ports\\" + key).c_str(),
                                   0, nullptr, 0, pal::KEY_WRITE, nullptr, &handle, nullptr),
              0);
    EXPECT_EQ(pal::RegSetValueExA(handle, "PortName", 0, pal::REG_SZ,
                                  reinterpret_cast<const BYTE*>(name.c_str()),
                                  static_cast<DWORD>(name.size() + 1)),
              0);
    pal::RegCloseKey(handle);
}

}  // namespace vspdtest
