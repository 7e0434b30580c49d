/*
 * Connects this process to the port daemon over a sequenced-packet Unix socket and tracks the
 * application sides opened on it. Send and Call number each request and park its reply handler in
 * pending_. One link thread, Run, polls the socket and passes each reply to the handler with the
 * same id; it also polls the pty masters of sessions that still owe bytes. A VspSession writes
 * sentences straight to its port's master and reads the daemon's shared pages. When the daemon
 * goes away, Die fails every waiting request and kills every session.
 */
#include "pal/internal/PAL_VspLink.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>

#include "pal/PAL_Error.h"
#include "pal/PAL_Locations.h"
#include "pal/PAL_Log.h"

namespace pal {
namespace {

using namespace vspwire;

// Every live session of the process by port name; guards the map only.
std::mutex& LocalMutex() {
    static std::mutex mutex;
    return mutex;
}
// A multimap because several links may each hold a session on the same port name. Weak entries
// keep no session alive, and FindLocalSession prunes the expired ones.
std::multimap<std::string, std::weak_ptr<VspSession>>& LocalSessions() {
    static std::multimap<std::string, std::weak_ptr<VspSession>> sessions;
    return sessions;
}

// Request frames this process has handed to its daemon connections.
std::atomic<std::size_t> g_requestsSent{0};

// Returns nullptr for a negative descriptor, a file shorter than kPageSize or a failed mmap, so a
// short file is never mapped past its end.
void* MapPage(int fd, int protection) {
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(kPageSize)) {
        return nullptr;
    }
    void* page = ::mmap(nullptr, kPageSize, protection, MAP_SHARED, fd, 0);
    return page == MAP_FAILED ? nullptr : page;
}

}  // namespace

// Takes ownership of the descriptors from an open reply. They are used only when there are exactly
// kMaxDescriptors, in the order master, status page, stats page; any other count closes them all.
// The status page is mapped read-only, and the stats page writable because every writer counts in
// it.
VspSession::VspSession(std::string name, std::uint32_t id, std::vector<int> fds)
    : name_(std::move(name)), id_(id) {
    if (fds.size() == kMaxDescriptors) {
        master_ = fds[0];
        void* status = MapPage(fds[1], PROT_READ);
        void* stats = MapPage(fds[2], PROT_READ | PROT_WRITE);
        status_ = static_cast<const PortStatus_t*>(status);
        stats_ = static_cast<PortStats_t*>(stats);
        if (status_ != nullptr && status_->magic.load() != kStatusMagic) {
            ::munmap(status, kPageSize);
            status_ = nullptr;
        }
        // The mappings keep the pages; their descriptors are done with.
        ::close(fds[1]);
        ::close(fds[2]);
    } else {
        for (const int fd : fds) {
            ::close(fd);
        }
    }
}

VspSession::~VspSession() {
    if (master_ >= 0) {
        ::close(master_);
    }
    if (status_ != nullptr) {
        ::munmap(const_cast<PortStatus_t*>(status_), kPageSize);
    }
    if (stats_ != nullptr) {
        ::munmap(stats_, kPageSize);
    }
}

// Success does not mean delivery. While an older tail is still unsent, or the master would block,
// the sentence is counted as dropped and taken stays 0. After a partial write the rest goes to
// remainder_ and the whole size is reported as taken: for a 40-byte sentence where write accepts
// 25, 15 bytes wait and taken is 40.
DWORD VspSession::Write(const BYTE* data, std::size_t size, DWORD& taken) {
    taken = 0;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (dead_) {
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    if (status_->deleted.load() != 0) {
        return ERROR_DEV_NOT_EXIST;
    }
    FlushRemainderLocked();
    if (!remainder_.empty()) {
        stats_->sentencesDropped.fetch_add(1);
        return ERROR_SUCCESS;
    }
    // Read before writing, because a tail belongs to the audience that received its start.
    const std::uint32_t audience = status_->audience.load();
    ssize_t n = 0;
    do {
        n = ::write(master_, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            stats_->sentencesDropped.fetch_add(1);
            return ERROR_SUCCESS;
        }
        return WinErrorFromErrno(errno);
    }
    if (static_cast<std::size_t>(n) < size) {
        remainder_.assign(reinterpret_cast<const char*>(data) + n,
                          size - static_cast<std::size_t>(n));
        remainderAudience_ = audience;
    }
    stats_->sentencesWritten.fetch_add(1);
    stats_->bytesWritten.fetch_add(size);
    taken = static_cast<DWORD>(size);
    return ERROR_SUCCESS;
}

void VspSession::FlushRemainder() {
    const std::lock_guard<std::mutex> lock(mutex_);
    FlushRemainderLocked();
}

// Caller holds mutex_. A write that takes nothing or would block keeps the tail and returns; the
// link thread's POLLOUT on the master brings control back here later.
void VspSession::FlushRemainderLocked() {
    if (!remainder_.empty() && status_->audience.load() != remainderAudience_) {
        // Its start went to a client that has left (and was discarded with
        // the port's held output): the rest would begin a new client's text.
        remainder_.clear();
        return;
    }
    while (!remainder_.empty()) {
        const ssize_t n = ::write(master_, remainder_.data(), remainder_.size());
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                remainder_.clear();  // the port is gone; nobody will read the rest
            }
            return;
        }
        remainder_.erase(0, static_cast<std::size_t>(n));
    }
}

bool VspSession::HasRemainder() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return !remainder_.empty();
}

bool VspSession::OpenCount(DWORD& count) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (dead_ || status_->deleted.load() != 0) {
        return false;
    }
    count = status_->openCount.load();
    return true;
}

// Used by Die. Later Writes fail with ERROR_DEVICE_NOT_CONNECTED, and clearing the tail takes this
// master out of the link thread's poll set.
void VspSession::Kill() {
    const std::lock_guard<std::mutex> lock(mutex_);
    dead_ = true;
    remainder_.clear();
}

std::shared_ptr<VspSession> FindLocalSession(const std::string& name) {
    const std::lock_guard<std::mutex> lock(LocalMutex());
    auto& sessions = LocalSessions();
    const auto range = sessions.equal_range(name);
    for (auto it = range.first; it != range.second;) {
        std::shared_ptr<VspSession> session = it->second.lock();
        if (!session) {
            it = sessions.erase(it);
            continue;
        }
        return session;
    }
    return nullptr;
}

std::shared_ptr<VspLink> VspLink::Connect(DWORD& error) {
    const std::string path = ControlSocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminator, so a path of sizeof sun_path bytes is refused and
    // memcpy copies size + 1 bytes.
    if (path.size() >= sizeof address.sun_path) {
        error = ERROR_FILENAME_EXCED_RANGE;
        return nullptr;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = WinErrorFromErrno(errno);
        return nullptr;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // No daemon: as a missing device.
        error = errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<VspLink> link(new VspLink(fd));
    if (link->wake_ < 0) {
        error = ERROR_TOO_MANY_OPEN_FILES;
        return nullptr;
    }
    // Started only once the eventfd exists. A raw pointer is enough because the destructor joins
    // the thread before any member goes away.
    link->thread_ = std::thread([raw = link.get()] { raw->Run(); });
    error = ERROR_SUCCESS;
    return link;
}

VspLink::VspLink(int socket) : socket_(socket), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// Stops and joins the thread first, then fails pending requests and unregisters every session from
// both maps. Only after that does it close the socket and the eventfd, so Run never polls a closed
// descriptor.
VspLink::~VspLink() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    Wake();
    if (thread_.joinable()) {
        thread_.join();
    }
    Die();
    std::vector<std::uint32_t> ids;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : sessions_) {
            ids.push_back(entry.first);
        }
    }
    for (const std::uint32_t id : ids) {
        RemoveSession(id);
    }
    ::close(socket_);
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

// The handler is parked under a fresh id before the frame leaves, so an immediate reply finds it.
// Returns 0 when the link is dead or the send failed; onReply has then already run with
// ERROR_DEVICE_NOT_CONNECTED.
std::uint32_t VspLink::Send(DWORD code, std::uint32_t session, std::vector<BYTE> payload,
                            ReplyHandler_t onReply) {
    Frame_t frame;
    frame.code = code;
    frame.session = session;
    frame.payload = std::move(payload);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!dead_) {
            frame.id = nextId_++;
            // Id 0 marks an unregistered request, so the counter skips it on wrap: after
            // 0xFFFFFFFF the next id is 1.
            if (nextId_ == 0) {
                nextId_ = 1;
            }
            pending_.emplace(frame.id, std::move(onReply));
        }
    }
    std::vector<int> none;
    if (frame.id == 0) {
        onReply(ERROR_DEVICE_NOT_CONNECTED, 0, {}, none);
        return 0;
    }
    if (SendFrame(socket_, frame) != Io_t::Ok) {
        // Die may already have taken and called this handler. TakePending returns it only while it
        // is still parked, so it runs exactly once.
        const ReplyHandler_t handler = TakePending(frame.id);
        if (handler) {
            handler(ERROR_DEVICE_NOT_CONNECTED, 0, {}, none);
        }
        return 0;
    }
    g_requestsSent.fetch_add(1, std::memory_order_relaxed);
    return frame.id;
}

VspLink::ReplyHandler_t VspLink::TakePending(std::uint32_t id) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = pending_.find(id);
    if (it == pending_.end()) {
        return nullptr;
    }
    ReplyHandler_t handler = std::move(it->second);
    pending_.erase(it);
    return handler;
}

// The cancel is sent only if the request was still pending on a live link, so an answered request
// is never cancelled. The cancel frame itself keeps id 0 and session 0.
void VspLink::Forget(std::uint32_t id) {
    bool wasPending = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        wasPending = pending_.erase(id) > 0 && !dead_;
    }
    if (wasPending) {
        Frame_t frame;
        frame.code = kCancelRequestCode;
        frame.payload = Words({id});
        SendFrame(socket_, frame);
    }
}

// Waits up to timeoutMs for the reply and returns its status, session and descriptors. Result is
// shared with the handler, so a reply that arrives after Call gave up still writes into live
// memory.
DWORD VspLink::Call(DWORD code, std::uint32_t session, std::vector<BYTE> payload,
                    std::uint32_t& replySession, std::vector<int>& fds, DWORD timeoutMs) {
    struct Result {
        std::mutex mutex;
        std::condition_variable done;
        bool ready = false;
        DWORD status = 0;
        std::uint32_t session = 0;
        std::vector<BYTE> payload;
        std::vector<int> fds;
    };
    auto result = std::make_shared<Result>();
    const std::uint32_t id =
        Send(code, session, std::move(payload),
             [result](DWORD status, std::uint32_t replyTo, const std::vector<BYTE>& bytes,
                      std::vector<int>& passed) {
                 const std::lock_guard<std::mutex> lock(result->mutex);
                 result->status = status;
                 result->session = replyTo;
                 result->payload = bytes;
                 result->fds.swap(passed);
                 result->ready = true;
                 result->done.notify_all();
             });
    // If Send failed, the handler has already run and ready is set, so the wait returns at once.
    std::unique_lock<std::mutex> lock(result->mutex);
    if (!result->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return result->ready; })) {
        // Forget runs without the result lock held. Ready is then checked again, so a reply that
        // landed between the timeout and Forget is returned instead of a timeout.
        lock.unlock();
        Forget(id);
        lock.lock();
        if (!result->ready) {
            return ERROR_SEM_TIMEOUT;
        }
    }
    replySession = result->session;
    fds = std::move(result->fds);
    return result->status;
}

// The link lock is released before the process-wide lock is taken, so this method never holds both
// at once.
void VspLink::AddSession(const std::shared_ptr<VspSession>& session) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        sessions_[session->Id()] = session;
    }
    const std::lock_guard<std::mutex> lock(LocalMutex());
    LocalSessions().emplace(session->Name(), session);
}

// In the by-name map only the entry pointing at this exact session is erased, so a same-named
// session of another link can still be found.
void VspLink::RemoveSession(std::uint32_t id) {
    std::shared_ptr<VspSession> session;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = sessions_.find(id);
        if (it == sessions_.end()) {
            return;
        }
        session = it->second;
        sessions_.erase(it);
    }
    const std::lock_guard<std::mutex> lock(LocalMutex());
    auto& local = LocalSessions();
    const auto range = local.equal_range(session->Name());
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.lock() == session) {
            local.erase(it);
            break;
        }
    }
}

std::shared_ptr<VspSession> VspLink::FindSession(std::uint32_t id) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(id);
    return it != sessions_.end() ? it->second : nullptr;
}

void VspLink::WatchWrites() {
    Wake();
}

bool VspLink::Dead() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return dead_;
}

void VspLink::Wake() {
    const std::uint64_t one = 1;
    if (wake_ >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }
}

// Takes each session's lock while holding the link's lock, so the lock order is link first, then
// session.
std::vector<std::shared_ptr<VspSession>> VspLink::SessionsWithRemainder() const {
    std::vector<std::shared_ptr<VspSession>> waiting;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : sessions_) {
        if (entry.second->HasRemainder()) {
            waiting.push_back(entry.second);
        }
    }
    return waiting;
}

// The link thread: replies, and the unfinished ends of sentences.
void VspLink::Run() {
    // Each round rebuilds the poll set: slot 0 is the socket, slot 1 the eventfd, and from slot 2
    // on one master per session with a tail, in the order of writers. Poll waits with no timeout,
    // so a new tail is noticed only after Wake.
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_ || dead_) {
                return;
            }
        }
        const std::vector<std::shared_ptr<VspSession>> writers = SessionsWithRemainder();
        std::vector<pollfd> fds = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        for (const auto& session : writers) {
            fds.push_back({session->Master(), POLLOUT, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            Die();
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
        }
        for (std::size_t i = 0; i < writers.size(); ++i) {
            // Any event on a master triggers a flush, including an error or a hangup. A failed
            // flush clears the tail, which drops that master from the next poll set.
            if (fds[i + 2].revents != 0) {
                writers[i]->FlushRemainder();
            }
        }
        if (fds[0].revents == 0) {
            continue;
        }
        Frame_t frame;
        std::vector<int> passed;
        const Io_t io = ReceiveFrame(socket_, frame, passed, nullptr, true);
        if (io == Io_t::WouldBlock) {
            continue;
        }
        // Anything other than a well-formed reply ends the link; a closed or failed socket ends it
        // without logging the warning.
        if (io != Io_t::Ok || frame.kind != Kind_t::Reply) {
            if (io == Io_t::Malformed || io == Io_t::Ok) {
                Log(LogLevel_t::Warning, "port driver daemon sent a malformed reply");
            }
            for (const int fd : passed) {
                ::close(fd);
            }
            Die();
            return;
        }
        const ReplyHandler_t handler = TakePending(frame.id);
        if (handler) {
            handler(frame.status, frame.session, frame.payload, passed);
        }
        for (const int fd : passed) {
            ::close(fd);  // what the handler did not take, or a reply nobody waits for
        }
    }
}

// The daemon is gone (or we are closing): every waiting request fails.
void VspLink::Die() {
    // Pending handlers are swapped out under the lock and called only after it is released, so a
    // handler that sends sees dead_ and fails at once. Die may run twice, from Run and from the
    // destructor; the second run finds nothing pending.
    std::map<std::uint32_t, ReplyHandler_t> pending;
    std::vector<std::shared_ptr<VspSession>> sessions;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        dead_ = true;
        pending.swap(pending_);
        for (const auto& entry : sessions_) {
            sessions.push_back(entry.second);
        }
    }
    ::shutdown(socket_, SHUT_RDWR);
    for (const auto& session : sessions) {
        session->Kill();
    }
    std::vector<int> none;
    for (auto& entry : pending) {
        entry.second(ERROR_DEVICE_NOT_CONNECTED, 0, {}, none);
    }
}

namespace testhooks {
std::size_t VspRequestsSent() {
    return g_requestsSent.load(std::memory_order_relaxed);
}
}  // namespace testhooks

}  // namespace pal
