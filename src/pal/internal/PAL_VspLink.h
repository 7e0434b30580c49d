// The program's side of the port driver daemon: one socket connection per
// open device handle (PAL_VspDriver), and the application sides ("sessions")
// opened over it. Internal to pal.
//
// Threads: each link has one thread of its own that reads the daemon's
// replies and runs their handlers, and flushes the unfinished end of a
// sentence into a port when its master can take more. Requests are sent from
// any thread. A session's writes run on the caller's thread straight into
// the port's pty master: a sentence takes no hop through the daemon.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pal/PAL_Types.h"
#include "pal/PAL_VspProtocol.h"

namespace pal {

// One application side of a port: the port's master and its shared pages.
class VspSession {
public:
    // Takes the three descriptors of a session open's reply; Valid() says
    // whether they were what they claim.
    VspSession(std::string name, std::uint32_t id, std::vector<int> fds);
    ~VspSession();
    VspSession(const VspSession&) = delete;
    VspSession& operator=(const VspSession&) = delete;

    bool Valid() const { return status_ != nullptr && stats_ != nullptr && master_ >= 0; }
    const std::string& Name() const { return name_; }
    std::uint32_t Id() const { return id_; }

    // One sentence: taken whole, or dropped whole (taken 0, counted) when the
    // port cannot take it now. Never blocks. Bytes that did not fit are kept
    // and finished before any later sentence, so a client never reads a
    // partial line. 0 or a Windows error (the daemon or the port is gone).
    DWORD Write(const BYTE* data, std::size_t size, DWORD& taken);
    // Link thread: the master can take more.
    void FlushRemainder();
    bool HasRemainder() const;
    int Master() const { return master_; }

    // The port's open count as the daemon keeps it; false when the session
    // can no longer tell (daemon gone, port deleted).
    bool OpenCount(DWORD& count) const;
    // The daemon went away: every later request fails.
    void Kill();

private:
    void FlushRemainderLocked();  // mutex_ held

    const std::string name_;
    const std::uint32_t id_;
    int master_ = -1;
    const vspwire::PortStatus_t* status_ = nullptr;
    vspwire::PortStats_t* stats_ = nullptr;
    mutable std::mutex mutex_;  // guards remainder_, dead_ and the writes
    std::string remainder_;
    std::uint32_t remainderAudience_ = 0;  // status_->audience when remainder_ was cut
    bool dead_ = false;
};

class VspLink : public std::enable_shared_from_this<VspLink> {
public:
    // Runs on the link thread with the reply's status, payload and
    // descriptors (the handler owns them), or with 1167 when the daemon is
    // gone (possibly on the sender's thread).
    using ReplyHandler_t =
        std::function<void(DWORD status, std::uint32_t session, const std::vector<BYTE>& payload,
                           std::vector<int>& fds)>;

    // A connected link with its thread, or null with the error (2 when no
    // daemon answers at the socket).
    static std::shared_ptr<VspLink> Connect(DWORD& error);
    ~VspLink();
    VspLink(const VspLink&) = delete;
    VspLink& operator=(const VspLink&) = delete;

    // Sends a request; returns its id (0 when the handler already ran with
    // a failure).
    std::uint32_t Send(DWORD code, std::uint32_t session, std::vector<BYTE> payload,
                       ReplyHandler_t onReply);
    // A request that is no longer wanted: its reply is dropped, and the
    // daemon is asked to forget it.
    void Forget(std::uint32_t id);
    // Sends and waits for the reply, at most timeoutMs; replySession is the
    // session the reply names (a session open's new id).
    DWORD Call(DWORD code, std::uint32_t session, std::vector<BYTE> payload,
               std::uint32_t& replySession, std::vector<int>& fds, DWORD timeoutMs);

    void AddSession(const std::shared_ptr<VspSession>& session);
    void RemoveSession(std::uint32_t id);
    std::shared_ptr<VspSession> FindSession(std::uint32_t id) const;
    // A session has bytes left over: watch its master.
    void WatchWrites();
    bool Dead() const;

private:
    explicit VspLink(int socket);
    void Run();
    void Die();
    void Wake();
    // The handler waiting for the reply with this id, taken out; null if none.
    ReplyHandler_t TakePending(std::uint32_t id);
    std::vector<std::shared_ptr<VspSession>> SessionsWithRemainder() const;

    const int socket_;
    int wake_ = -1;  // eventfd
    std::thread thread_;
    mutable std::mutex mutex_;  // guards everything below
    std::uint32_t nextId_ = 1;
    std::map<std::uint32_t, ReplyHandler_t> pending_;
    std::map<std::uint32_t, std::shared_ptr<VspSession>> sessions_;
    bool dead_ = false;
    bool stopping_ = false;
};

// The live session of this process for a port, if any (for open counts that
// need no request).
std::shared_ptr<VspSession> FindLocalSession(const std::string& name);

}  // namespace pal
