// One application side of a port, opened on a connection: the settings a
// program keeps on it and its pending requests. Owned by its connection;
// its port lists it while the port lives. The daemon's one thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "vspd/VSPD_Port.h"
#include "vspd/VSPD_Types.h"

namespace vspd {

class Connection_t;

// Requests (reads and waits) one session may have pending; more get 122.
constexpr std::size_t kMaxPendingPerSession = 64;

struct Pending_t {
    std::uint32_t id = 0;
    DWORD word = 0;  // a wait's mask, a read's maximum
    std::optional<Clock_t::time_point> deadline;
};

class Session_t {
public:
    Session_t(Connection_t& connection, std::uint32_t id, Port_t& port)
        : connection_(connection), id_(id), port_(&port) {}

    std::uint32_t Id() const { return id_; }
    Connection_t& Connection() { return connection_; }
    // Null once the port was deleted.
    Port_t* Port() const { return port_; }
    void Detach() { port_ = nullptr; }

    // Kept and returned (see docs/ports.md); a pty applies none of them.
    std::array<DWORD, 5> timeouts{};
    DWORD modemStatus = 0;
    std::array<DWORD, 2> readTiming{};
    std::array<DWORD, 2> writeTiming{};

    // A new session has seen nothing happen yet, its own opening included.
    void ForgetChanges() { changes_ = 0; }
    // Records changes and completes every pending wait they satisfy.
    void NoteChanges(DWORD bits);
    // Completes at once when a wanted change is waiting, else pends.
    // 122 when too many requests pend, else 0.
    DWORD Wait(std::uint32_t id, DWORD mask);

    bool CanPend() const { return waits_.size() + reads_.size() < kMaxPendingPerSession; }
    void PendRead(const Pending_t& read) { reads_.push_back(read); }
    bool HasPendingReads() const { return !reads_.empty(); }
    // Completes pending reads from the port's input while it has some.
    void ServeReads(Port_t& port);
    // Completes, with no data, the reads whose time is up.
    void ExpireReads(Clock_t::time_point now);
    std::optional<Clock_t::time_point> NextDeadline() const;
    // Ends every pending request with the status.
    void EndPending(DWORD status);
    // Drops a pending request its requester cancelled; it gets no reply.
    // False when the session has no such request.
    bool Forget(std::uint32_t id);

private:
    void ReplyRead(std::uint32_t id, const std::vector<BYTE>& data);

    Connection_t& connection_;
    std::uint32_t id_;
    Port_t* port_;
    DWORD changes_ = 0;  // happened since the last report
    std::deque<Pending_t> waits_;
    std::deque<Pending_t> reads_;
};

}  // namespace vspd
