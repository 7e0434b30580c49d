/*
 * Serves one control-socket peer. OnReadable pulls frames and Handle routes each one to control
 * requests, to session opening, to cancelling, or to a session found by its id in sessions_. Every
 * answer goes through Reply, which drops everything once closing_ is set and marks the connection
 * closing when a send would block or fails. Sessions are attached to the service when opened and
 * detached when closed or when the connection is destroyed. Adding or deleting ports, and creating
 * a 9x port, need a peer whose uid is root or the daemon's effective uid.
 */
#include "vspd/VSPD_Connection.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "glo/GLO_NoCase.h"
#include "pal/PAL_CommSettings.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_Log.h"
#include "vspd/VSPD_PortList.h"
#include "vspd/VSPD_Service.h"
#include "vspd/VSPD_Session.h"

namespace vspd {
namespace {

namespace wire = pal::vspwire;
using pal::Log;
using pal::LogLevel_t;

// Frames handled per wake of one peer, so that a flood cannot starve others.
constexpr int kFramesPerWake = 16;
// Sessions one connection may hold.
constexpr std::size_t kMaxSessions = 256;

// A name input: the bytes, a trailing NUL ignored. 0 when it is a valid
// port name; narrow text is UTF-8, so other bytes are no name either.
DWORD NameOf(const wire::Frame_t& request, std::string& name) {
    // The payload is copied byte for byte and only one trailing NUL is dropped, so "COM5\0"
    // becomes "COM5" but "COM5\0\0" keeps a NUL and then fails the checks below.
    name.assign(request.payload.begin(), request.payload.end());
    if (!name.empty() && name.back() == '\0') {
        name.pop_back();
    }
    const DWORD status = wire::CheckPortName(name);
    if (status != 0) {
        return status;
    }
    // A name that passes the wire check can still fail glo::IsMeasurable, which yields
    // ERROR_INVALID_NAME.
    return glo::IsMeasurable(name) ? pal::ERROR_SUCCESS : pal::ERROR_INVALID_NAME;
}

// The client's line settings in the system's DCB layout. A pty keeps no
// data bits or parity: those read 8N whatever the client set.
std::vector<BYTE> DcbOf(const Port_t& port, DWORD& status) {
    // On failure the result is empty and the status is ERROR_GEN_FAILURE, so the reply carries
    // only the status.
    termios settings{};
    if (!port.ClientSettings(settings)) {
        status = pal::ERROR_GEN_FAILURE;
        return {};
    }
    const pal::DCB dcb = pal::DcbFromTermios(settings);
    // The DCB structure is copied raw, so its in-memory layout is exactly what the peer receives.
    std::vector<BYTE> bytes(sizeof dcb);
    std::memcpy(bytes.data(), &dcb, sizeof dcb);
    status = pal::ERROR_SUCCESS;
    return bytes;
}

// These are the codes that need an open session id. Handle answers any other code it has not
// already routed with ERROR_INVALID_FUNCTION.
bool IsSessionCode(std::uint32_t code) {
    switch (code) {
        case wire::kCloseSessionCode:
        case wire::kReadCode:
        case wire::kSetTimeoutsCode:
        case wire::kSetModemStatusCode:
        case wire::kGetModemControlCode:
        case wire::kWaitForChangesCode:
        case wire::kBufferStatusCode:
        case wire::kGetDcbCode:
        case wire::kGetReadTimingCode:
        case wire::kSetReadTimingCode:
        case wire::kGetWriteTimingCode:
        case wire::kSetWriteTimingCode:
            return true;
        default:
            return false;
    }
}

bool TakeWords(const wire::Frame_t& request, DWORD* words, std::size_t count) {
    // The payload length must be exactly count words. A set-timeouts request needs 20 bytes, and
    // 16 or 24 bytes are rejected. Because of this check, ReadWord's result below is not tested.
    if (request.payload.size() != count * 4) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        wire::ReadWord(request.payload, i * 4, words[i]);
    }
    return true;
}

}  // namespace

Connection_t::Connection_t(int fd, Service_t& service, const ucred& peer)
    : fd_(fd), service_(service), peer_(peer) {}

Connection_t::~Connection_t() {
    // Set first so that any Reply reached while the sessions are being detached returns at once
    // instead of writing to the socket.
    closing_ = true;  // no more replies to this peer
    for (auto& [id, session] : sessions_) {
        service_.Detach(*session);
    }
    sessions_.clear();
    ::close(fd_);
}

std::string Connection_t::Peer() const {
    return "peer pid " + std::to_string(peer_.pid) + " uid " + std::to_string(peer_.uid);
}

void Connection_t::Close(const std::string& why) {
    // Only the first close is logged, so repeated failures give one warning. The object lives on
    // until the daemon sweeps closing connections.
    if (!closing_) {
        Log(LogLevel_t::Warning, "closing the connection of " + Peer() + ": " + why);
    }
    closing_ = true;
}

void Connection_t::OnReadable() {
    // The batch also ends early when a handler or a failed reply sets closing_.
    for (int i = 0; i < kFramesPerWake && !closing_; ++i) {
        wire::Frame_t request;
        std::vector<int> fds;
        wire::Decode_t decode = wire::Decode_t::Ok;
        const wire::Io_t io = wire::ReceiveFrame(fd_, request, fds, &decode, true);
        // Descriptors are closed at once so a peer cannot make the daemon accumulate them.
        for (const int fd : fds) {
            ::close(fd);  // requests carry no descriptors
        }
        switch (io) {
            case wire::Io_t::Ok:
                Handle(request);
                break;
            // Nothing more is queued; poll wakes this connection again when more arrives.
            case wire::Io_t::WouldBlock:
                return;
            case wire::Io_t::Malformed:
                Close(wire::DecodeText(decode));
                return;
            // A peer hang-up or a socket error closes the connection silently, unlike a malformed
            // frame, which is logged with its decode reason.
            case wire::Io_t::Closed:
            case wire::Io_t::Failed:
                closing_ = true;
                return;
        }
    }
}

void Connection_t::Reply(std::uint32_t id, std::uint32_t code, std::uint32_t session, DWORD status,
                         const std::vector<BYTE>& payload, const int* fds, std::size_t fdCount) {
    // Once closing, every reply is discarded, including replies for requests still pending in
    // sessions.
    if (closing_) {
        return;
    }
    wire::Frame_t reply;
    reply.kind = wire::Kind_t::Reply;
    reply.id = id;
    reply.code = code;
    reply.session = session;
    reply.status = status;
    reply.payload = payload;
    const wire::Io_t io = wire::SendFrame(fd_, reply, fds, fdCount);
    // A full send buffer means the peer is not reading its replies, so the connection is closed
    // rather than left to back up.
    if (io == wire::Io_t::WouldBlock) {
        Close("it does not take its replies");
    } else if (io != wire::Io_t::Ok) {
        closing_ = true;
    }
}

bool Connection_t::Privileged() const {
    // Privileged means uid 0 or the same uid the daemon runs as.
    return peer_.uid == 0 || peer_.uid == ::geteuid();
}

void Connection_t::Handle(const wire::Frame_t& request) {
    // A frame that is not a request is answered with ERROR_INVALID_FUNCTION, echoing its id, code
    // and session.
    if (request.kind != wire::Kind_t::Request) {
        Reply(request.id, request.code, request.session, pal::ERROR_INVALID_FUNCTION);
        return;
    }
    switch (request.code) {
        case wire::kDriverVersionCode:
        case wire::kOpenCountCode:
        case wire::kIsVirtualPortCode:
        case wire::kAddPortCode:
        case wire::kDeletePortCode:
        case wire::kListPortsCode:
            HandleControl(request);
            return;
        case wire::kOpenSessionCode:
        case wire::kOpenPort9xCode:
            OpenSession(request, request.code == wire::kOpenPort9xCode);
            return;
        case wire::kCancelRequestCode:
            ForgetRequest(request);
            return;
        default:
            break;
    }
    if (!IsSessionCode(request.code)) {
        Reply(request.id, request.code, request.session, pal::ERROR_INVALID_FUNCTION);
        return;
    }
    // Session ids are looked up only in this connection's map, so a peer can reach only the
    // sessions it opened itself.
    const auto session = sessions_.find(request.session);
    if (session == sessions_.end()) {
        Reply(request.id, request.code, request.session, pal::ERROR_INVALID_HANDLE);
        return;
    }
    // A close is handled here because it destroys the session that HandleSession would otherwise
    // receive by reference.
    if (request.code == wire::kCloseSessionCode) {
        CloseSession(request.session);
        Reply(request.id, request.code, request.session, pal::ERROR_SUCCESS);
        return;
    }
    HandleSession(*session->second, request);
}

void Connection_t::HandleControl(const wire::Frame_t& request) {
    // Control replies always carry session 0.
    const auto reply = [&](DWORD status, const std::vector<BYTE>& payload = {}) {
        Reply(request.id, request.code, 0, status, payload);
    };
    if (request.code == wire::kDriverVersionCode) {
        reply(pal::ERROR_SUCCESS, wire::Words({wire::kDriverVersion, wire::kVersion}));
        return;
    }
    if (request.code == wire::kListPortsCode) {
        reply(pal::ERROR_SUCCESS, wire::EncodePortList(service_.List()));
        return;
    }
    if (request.code == wire::kAddPortCode || request.code == wire::kDeletePortCode) {
        reply(AddOrDelete(request));
        return;
    }
    std::string name;
    const DWORD status = NameOf(request, name);
    if (status != 0) {
        reply(status);
        return;
    }
    Port_t* port = service_.Find(name);
    // Is-virtual succeeds with 0 or 1 even for an unknown name, while open-count answers
    // ERROR_FILE_NOT_FOUND.
    if (request.code == wire::kIsVirtualPortCode) {
        reply(pal::ERROR_SUCCESS, wire::Words({port != nullptr ? 1u : 0u}));
    } else if (port == nullptr) {
        reply(pal::ERROR_FILE_NOT_FOUND);
    } else {
        reply(pal::ERROR_SUCCESS, wire::Words({port->Status().openCount.load()}));
    }
}

DWORD Connection_t::AddOrDelete(const wire::Frame_t& request) {
    // Privilege is checked before the name, so an unprivileged peer gets ERROR_ACCESS_DENIED even
    // for an invalid name.
    if (!Privileged()) {
        return pal::ERROR_ACCESS_DENIED;
    }
    std::string name;
    const DWORD status = NameOf(request, name);
    if (status != 0) {
        return status;
    }
    // The false passed to AddPort differs from the true passed when a 9x open creates a port.
    return request.code == wire::kAddPortCode ? service_.AddPort(name, false)
                                              : service_.DeletePort(name);
}

void Connection_t::OpenSession(const wire::Frame_t& request, bool nineX) {
    const auto reply = [&](DWORD status) { Reply(request.id, request.code, 0, status); };
    std::string name;
    DWORD status = NameOf(request, name);
    if (status != 0) {
        reply(status);
        return;
    }
    // The limit is checked before the 9x creation, so a connection already holding 256 sessions
    // creates no port.
    if (sessions_.size() >= kMaxSessions) {
        reply(pal::ERROR_TOO_MANY_OPEN_FILES);
        return;
    }
    Port_t* port = service_.Find(name);
    if (port == nullptr && nineX) {
        // Opening a registered 9x name creates its port: creating is for
        // privileged peers only, as an add is.
        const std::string registered = Registered9xName(name);
        if (registered.empty()) {
            status = pal::ERROR_FILE_NOT_FOUND;
        } else if (!Privileged()) {
            status = pal::ERROR_ACCESS_DENIED;
        } else {
            status = service_.AddPort(registered, true);
        }
        // The port is looked up again under the name that was opened. If AddPort failed, port
        // stays null and that failure status is the reply.
        port = service_.Find(name);
    }
    if (port == nullptr) {
        // A non-zero status can come only from the 9x branch; otherwise a missing port reads as
        // ERROR_FILE_NOT_FOUND.
        reply(status != 0 ? status : pal::ERROR_FILE_NOT_FOUND);
        return;
    }
    // Ids start at 1 and are never reused within a connection, so they never collide with the 0
    // carried by control replies.
    const std::uint32_t id = nextSession_++;
    auto session = std::make_unique<Session_t>(*this, id, *port);
    // Counted before the reply, so the opener's first look at the status
    // page includes its own open; the new session itself forgets the change.
    service_.Attach(*session);
    // The success reply hands the peer three descriptors: the master, the status descriptor and
    // the stats descriptor. The session is stored even if the send marks the connection closing;
    // the destructor then detaches it.
    const int fds[] = {port->Master(), port->StatusFd(), port->StatsFd()};
    Reply(request.id, request.code, id, pal::ERROR_SUCCESS, {}, fds, 3);
    sessions_.emplace(id, std::move(session));
}

// A cancel names a pending request of this connection; it gets no reply,
// and neither does the request it cancels.
void Connection_t::ForgetRequest(const wire::Frame_t& request) {
    // The first payload word names the request to cancel. A payload too short to hold it is
    // ignored without a reply.
    DWORD id = 0;
    if (!wire::ReadWord(request.payload, 0, id)) {
        return;
    }
    for (auto& entry : sessions_) {
        // The search stops at the first session that recognises the id.
        if (entry.second->Forget(id)) {
            return;
        }
    }
}

void Connection_t::CloseSession(std::uint32_t id) {
    // An unknown id is ignored; Handle has already checked that the session exists.
    const auto found = sessions_.find(id);
    if (found != sessions_.end()) {
        service_.Detach(*found->second);
        sessions_.erase(found);
    }
}

}  // namespace vspd

namespace vspd {

void Connection_t::HandleSession(Session_t& session, const wire::Frame_t& request) {
    const auto reply = [&](DWORD status, const std::vector<BYTE>& payload = {}) {
        Reply(request.id, request.code, session.Id(), status, payload);
    };
    Port_t* port = session.Port();
    // A session whose port is gone answers every request with ERROR_DEVICE_NOT_CONNECTED.
    if (port == nullptr) {
        reply(pal::ERROR_DEVICE_NOT_CONNECTED);
        return;
    }
    // Five words is the largest take, the one used by set-timeouts.
    DWORD words[5] = {};
    switch (request.code) {
        case wire::kReadCode:
            if (!TakeWords(request, words, 1)) {
                reply(pal::ERROR_INVALID_PARAMETER);
                return;
            }
            // No reply is sent here; request.id is handed on so that a later reply can answer this
            // request.
            service_.Read(session, request.id, words[0]);
            return;
        case wire::kWaitForChangesCode:
            if (!TakeWords(request, words, 1)) {
                reply(pal::ERROR_INVALID_PARAMETER);
                return;
            }
            // A wait that is accepted is not answered now; only a non-zero status is replied at
            // once.
            if (const DWORD status = session.Wait(request.id, words[0]); status != 0) {
                reply(status);
            }
            return;
        case wire::kSetTimeoutsCode:
            if (!TakeWords(request, words, 5)) {
                reply(pal::ERROR_INVALID_PARAMETER);
                return;
            }
            // The five words are stored in the order they arrived, unchanged.
            std::copy(words, words + 5, session.timeouts.begin());
            reply(pal::ERROR_SUCCESS);
            return;
        case wire::kSetModemStatusCode:
            if (!TakeWords(request, words, 1)) {
                reply(pal::ERROR_INVALID_PARAMETER);
                return;
            }
            session.modemStatus = words[0];
            reply(pal::ERROR_SUCCESS);
            return;
        case wire::kSetReadTimingCode:
        case wire::kSetWriteTimingCode: {
            if (!TakeWords(request, words, 2)) {
                reply(pal::ERROR_INVALID_PARAMETER);
                return;
            }
            auto& timing =
                request.code == wire::kSetReadTimingCode ? session.readTiming : session.writeTiming;
            timing = {words[0], words[1]};
            reply(pal::ERROR_SUCCESS);
            return;
        }
        case wire::kGetReadTimingCode:
            reply(pal::ERROR_SUCCESS, wire::Words({session.readTiming[0], session.readTiming[1]}));
            return;
        case wire::kGetWriteTimingCode:
            reply(pal::ERROR_SUCCESS,
                  wire::Words({session.writeTiming[0], session.writeTiming[1]}));
            return;
        case wire::kGetModemControlCode:
            // A pty has no lines; a client holding the port reads as DTR and RTS up.
            reply(pal::ERROR_SUCCESS, wire::Words({port->clientOpens > 0 ? 0x3u : 0u}));
            return;
        case wire::kGetDcbCode: {
            DWORD status = 0;
            const std::vector<BYTE> dcb = DcbOf(*port, status);
            reply(status, dcb);
            return;
        }
        case wire::kBufferStatusCode:
            // The four reply words are the input bytes held, the input buffer size, then the
            // counts of dropped and written sentences, each cut to 32 bits.
            reply(pal::ERROR_SUCCESS,
                  wire::Words({static_cast<DWORD>(port->InputSize()),
                               static_cast<DWORD>(kInputBufferSize),
                               static_cast<DWORD>(port->Stats().sentencesDropped.load()),
                               static_cast<DWORD>(port->Stats().sentencesWritten.load())}));
            return;
        default:
            reply(pal::ERROR_INVALID_FUNCTION);
            return;
    }
}

}  // namespace vspd
