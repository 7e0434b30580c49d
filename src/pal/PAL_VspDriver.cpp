/*
 * Maps device paths of the form \\.\name to devices that talk to a daemon through a VspLink.
 * VspDriver_t::Find returns a ControlDevice for "vsp-control", a Vxd9xDevice for "vspw32if.vxd",
 * or an AppDevice for a port name with the "backdoor." prefix or ".backdoor" suffix, and each Find
 * connects a new link. LinkDevice sends each control request with Send, completes it when the
 * reply arrives and keeps the request's id so that Cancelled can make the link forget it. Writes
 * go straight into a VspSession. Ports opened on the 9x device become sessions registered on the
 * link and are addressed by the id carried in later inputs.
 */
#include "pal/internal/PAL_VspDriver.h"

#include <unistd.h>

#include <iterator>
#include <map>
#include <mutex>
#include <string>

#include "pal/PAL_Driver.h"
#include "pal/PAL_Error.h"
#include "pal/internal/PAL_VspLink.h"

namespace pal {
namespace {

using namespace vspwire;

// How long a session open may take before the device counts as missing.
constexpr DWORD kOpenTimeoutMs = 5000;

// ASCII letters only; the argument is a copy and is returned lowered.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The device name after "\\.\" or "//./"; empty for other paths.
std::string DeviceName(const std::string& path) {
    // The prefix must be exactly these four characters, so "\\.\VSP-Control" gives "VSP-Control".
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) {
        return path.substr(4);
    }
    return {};
}

// A name input: the bytes, without a terminator the caller may have sent.
std::vector<BYTE> NameBytes(const std::vector<BYTE>& input) {
    // Only one trailing NUL is dropped: "COM5\0" becomes "COM5", but "COM5\0\0" becomes "COM5\0".
    std::vector<BYTE> name = input;
    if (!name.empty() && name.back() == 0) {
        name.pop_back();
    }
    return name;
}

// Completes request with a reply.
VspLink::ReplyHandler_t Completing(const std::shared_ptr<DeviceRequest_t>& request) {
    // The captured shared_ptr keeps the request alive until the reply arrives; the reply's id and
    // descriptors are ignored.
    return [request](DWORD status, std::uint32_t, const std::vector<BYTE>& payload,
                     std::vector<int>&) {
        request->Complete(status, payload.data(), static_cast<DWORD>(payload.size()));
    };
}

// A device over one link; remembers which pending request has which id, so
// that a cancelled one is forgotten by the daemon too.
class LinkDevice : public Device_t {
public:
    explicit LinkDevice(std::shared_ptr<VspLink> link) : link_(std::move(link)) {}

    // Every request of these devices is a device control.
    void Start(const std::shared_ptr<DeviceRequest_t>& request) final {
        // Any other kind of request is completed at once with ERROR_INVALID_FUNCTION.
        if (request->Kind() != RequestKind_t::Control) {
            request->Complete(ERROR_INVALID_FUNCTION, nullptr, 0);
            return;
        }
        StartControl(request);
    }

    void Cancelled(const DeviceRequest_t& request) override {
        // A request that is not found was either never tracked or has already been pruned, and
        // then there is nothing to forget.
        std::uint32_t id = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto it = ids_.find(&request);
            if (it == ids_.end()) {
                return;
            }
            id = it->second.id;
            ids_.erase(it);
        }
        // Called after the lock is released, so the link is never entered while mutex_ is held.
        link_->Forget(id);
    }

protected:
    virtual void StartControl(const std::shared_ptr<DeviceRequest_t>& request) = 0;

    // Sends the request's operation to the daemon; the reply completes it.
    void Forward(const std::shared_ptr<DeviceRequest_t>& request, DWORD code, std::uint32_t session,
                 std::vector<BYTE> payload) {
        // The default handler completes the request with the daemon's status and payload.
        Forward(request, code, session, std::move(payload), Completing(request));
    }
    void Forward(const std::shared_ptr<DeviceRequest_t>& request, DWORD code, std::uint32_t session,
                 std::vector<BYTE> payload, VspLink::ReplyHandler_t onReply) {
        // Not under mutex_: a dead link runs the handler on this thread.
        const std::uint32_t id = link_->Send(code, session, std::move(payload), std::move(onReply));
        const std::lock_guard<std::mutex> lock(mutex_);
        // Completion does not remove entries, so each forward first drops entries whose request
        // has expired or finished, which keeps ids_ from growing.
        for (auto it = ids_.begin(); it != ids_.end();) {
            const auto pending = it->second.request.lock();
            it = !pending || pending->IsDone() ? ids_.erase(it) : std::next(it);
        }
        // The handler may already have completed the request during Send; such a request and an id
        // of 0 are not tracked.
        if (id != 0 && !request->IsDone()) {
            // Keyed by address to match the lookup in Cancelled; the weak_ptr keeps the map from
            // holding requests alive.
            ids_[request.get()] = Pending{request, id};
        }
    }

    const std::shared_ptr<VspLink> link_;

private:
    // The id the link gave one in-flight request, with a weak reference used to prune it.
    struct Pending {
        std::weak_ptr<DeviceRequest_t> request;
        std::uint32_t id = 0;
    };
    std::mutex mutex_;  // guards ids_
    std::map<const DeviceRequest_t*, Pending> ids_;
};

// The NT control device.
class ControlDevice final : public LinkDevice {
public:
    using LinkDevice::LinkDevice;

    // Open-count queries are answered locally when they can be; otherwise name-based codes send
    // the name without its trailing NUL, and version and port-list queries send nothing.
    void StartControl(const std::shared_ptr<DeviceRequest_t>& request) override {
        const DWORD code = request->Code();
        if (code == kOpenCountCode && AnswerOpenCountLocally(*request)) {
            return;
        }
        switch (code) {
            case kDriverVersionCode:
            case kListPortsCode:
                Forward(request, code, 0, {});
                return;
            case kOpenCountCode:
            case kAddPortCode:
            case kDeletePortCode:
            case kIsVirtualPortCode:
                Forward(request, code, 0, NameBytes(request->Input()));
                return;
            default:
                request->Complete(ERROR_INVALID_FUNCTION, nullptr, 0);
        }
    }

private:
    // The hot path: the receive thread asks for every sentence whether a
    // port is in use. A port this process holds open answers from its
    // status page, without a request.
    static bool AnswerOpenCountLocally(DeviceRequest_t& request) {
        // Falls back to the daemon when this process has no session for the name or the session
        // cannot report a count.
        const std::vector<BYTE> name = NameBytes(request.Input());
        const auto session = FindLocalSession(std::string(name.begin(), name.end()));
        DWORD count = 0;
        if (!session || !session->OpenCount(count)) {
            return false;
        }
        // The reply is the 4-byte word that Words builds from count.
        const std::vector<BYTE> word = Words({count});
        request.Complete(ERROR_SUCCESS, word.data(), 4);
        return true;
    }
};

// Runs one port request of a session: writes locally, the rest through
// the daemon. payload is the request's input without the port id.
class SessionRequests {
public:
    // countAsOutput picks the reply form. For 9x callers the accepted count comes back as a 4-byte
    // output word; for NT callers the reply has no data and reports the count as its length. For
    // example, 10 accepted bytes give either the word 10 or Complete(..., nullptr, 10).
    static void Write(const std::shared_ptr<DeviceRequest_t>& request, VspSession& session,
                      const BYTE* data, std::size_t size, bool countAsOutput) {
        DWORD taken = 0;
        const DWORD error = session.Write(data, size, taken);
        if (error != ERROR_SUCCESS) {
            request->Complete(error, nullptr, 0);
        } else if (countAsOutput) {
            const std::vector<BYTE> word = Words({taken});
            request->Complete(ERROR_SUCCESS, word.data(), 4);
        } else {
            request->Complete(ERROR_SUCCESS, nullptr, taken);
        }
    }
};

// The NT application side of one port.
class AppDevice final : public LinkDevice {
public:
    AppDevice(std::shared_ptr<VspLink> link, std::shared_ptr<VspSession> session)
        : LinkDevice(std::move(link)), session_(std::move(session)) {}

    // A write fails on a dead link before it reaches the session. Any bytes the session keeps over
    // make the link watch for writability so they can be flushed later. Reads send the output
    // capacity so the daemon can bound its reply, and the listed codes forward the input unchanged
    // under this session's id.
    void StartControl(const std::shared_ptr<DeviceRequest_t>& request) override {
        const DWORD code = request->Code();
        const std::vector<BYTE>& input = request->Input();
        if (code == kWriteCode) {
            if (link_->Dead()) {
                request->Complete(ERROR_DEVICE_NOT_CONNECTED, nullptr, 0);
                return;
            }
            SessionRequests::Write(request, *session_, input.data(), input.size(), false);
            if (session_->HasRemainder()) {
                link_->WatchWrites();
            }
            return;
        }
        if (code == kReadCode) {
            Forward(request, code, session_->Id(), Words({request->OutputCapacity()}));
            return;
        }
        switch (code) {
            case kSetTimeoutsCode:
            case kSetModemStatusCode:
            case kGetModemControlCode:
            case kWaitForChangesCode:
            case kBufferStatusCode:
            case kGetDcbCode:
            case kGetReadTimingCode:
            case kSetReadTimingCode:
            case kGetWriteTimingCode:
            case kSetWriteTimingCode:
                Forward(request, code, session_->Id(), input);
                return;
            default:
                request->Complete(ERROR_INVALID_FUNCTION, nullptr, 0);
        }
    }

    // The handle's last close ends the application side.
    void Closed() override { link_->RemoveSession(session_->Id()); }

private:
    // Every request of this device works on this one session.
    const std::shared_ptr<VspSession> session_;
};

// Opens a session over link; null with the error when the daemon refuses.
std::shared_ptr<VspSession> OpenSession(VspLink& link, DWORD code, const std::string& name,
                                        DWORD& error) {
    std::uint32_t id = 0;
    std::vector<int> fds;
    std::vector<BYTE> payload(name.begin(), name.end());
    // Blocks for up to kOpenTimeoutMs; a success that carries session id 0 is treated as invalid
    // data.
    error = link.Call(code, 0, std::move(payload), id, fds, kOpenTimeoutMs);
    if (error == ERROR_SUCCESS && id == 0) {
        error = ERROR_INVALID_DATA;
    }
    if (error != ERROR_SUCCESS) {
        // No session takes these descriptors on failure, so they are closed here.
        for (const int fd : fds) {
            ::close(fd);
        }
        return nullptr;
    }
    // From here the session holds the descriptors, even if Valid fails.
    auto session = std::make_shared<VspSession>(name, id, std::move(fds));
    if (!session->Valid()) {
        error = ERROR_INVALID_DATA;
        return nullptr;
    }
    // Registration is what lets FindSession and RemoveSession reach the session by its id.
    link.AddSession(session);
    return session;
}

// The 9x control device: control requests and the port requests of every
// port opened on it, by id.
class Vxd9xDevice final : public LinkDevice {
public:
    using LinkDevice::LinkDevice;

    // Codes that carry no port id are handled in the first switch; every other code is a port
    // request addressed by an id in the input.
    void StartControl(const std::shared_ptr<DeviceRequest_t>& request) override {
        const DWORD code = request->Code();
        const std::vector<BYTE>& input = request->Input();
        switch (code) {
            case kDriverVersionCode:
                Forward(request, code, 0, {});
                return;
            case kOpenCountCode:
            case kIsVirtualPortCode:
                Forward(request, code, 0, NameBytes(input));
                return;
            case kOpenPort9xCode:
                OpenPort(request, NameBytes(input));
                return;
            default:
                break;
        }
        // Port requests: where the id stands, and what follows it.
        std::size_t idOffset = 0;
        // By default the id is the first word and the data follows it. Set timeouts places 20
        // bytes of data before the id at offset 20, and set modem status places 4 bytes before the
        // id at offset 4. Example: a 14-byte write has its id at offset 0 and 10 data bytes from
        // offset 4.
        std::size_t restOffset = 4;
        std::size_t restSize = 0;
        switch (code) {
            case kClosePort9xCode:
            case kReadCode:
            case kGetModemControlCode:
            case kWaitForChangesCode:
            case kBufferStatusCode:
            case kGetDcbCode:
            case kGetReadTimingCode:
            case kGetWriteTimingCode:
                break;
            case kWriteCode:
                // The write length is everything after the id, or 0 when the input is shorter than
                // the id.
                restSize = input.size() >= 4 ? input.size() - 4 : 0;
                break;
            case kSetTimeoutsCode:
                idOffset = 20;
                restOffset = 0;
                restSize = 20;
                break;
            case kSetModemStatusCode:
                idOffset = 4;
                restOffset = 0;
                restSize = 4;
                break;
            case kSetReadTimingCode:
            case kSetWriteTimingCode:
                restSize = 8;
                break;
            default:
                request->Complete(ERROR_INVALID_FUNCTION, nullptr, 0);
                return;
        }
        DWORD id = 0;
        // The input must hold the id at idOffset and the data range restOffset to restOffset +
        // restSize.
        if (!ReadWord(input, idOffset, id) || input.size() < restOffset + restSize) {
            request->Complete(ERROR_INVALID_PARAMETER, nullptr, 0);
            return;
        }
        const std::shared_ptr<VspSession> session = link_->FindSession(id);
        if (!session) {
            // An id that is not registered on this link, including one already closed, gets
            // ERROR_INVALID_HANDLE.
            request->Complete(ERROR_INVALID_HANDLE, nullptr, 0);
            return;
        }
        const BYTE* rest = input.data() + restOffset;
        if (code == kWriteCode) {
            SessionRequests::Write(request, *session, rest, restSize, true);
            if (session->HasRemainder()) {
                link_->WatchWrites();
            }
            return;
        }
        if (code == kClosePort9xCode) {
            // The session is removed before the close is forwarded, so later requests with this id
            // fail at once without waiting for the daemon.
            ClosePort(request, id);
            return;
        }
        if (code == kReadCode) {
            Forward(request, code, id, Words({request->OutputCapacity()}));
            return;
        }
        // Only the data bytes are sent; the id travels as the session argument.
        Forward(request, code, id, std::vector<BYTE>(rest, rest + restSize));
    }

private:
    // The reply handler builds a session from the descriptors the reply carries, registers it on
    // the link and returns its id as a 4-byte word, which later port requests put in their input.
    // The lambda holds its own copy of the link pointer.
    void OpenPort(const std::shared_ptr<DeviceRequest_t>& request, const std::vector<BYTE>& name) {
        Forward(
            request, kOpenPort9xCode, 0, name,
            [request, link = link_, text = std::string(name.begin(), name.end())](
                DWORD status, std::uint32_t id, const std::vector<BYTE>&, std::vector<int>& fds) {
                if (status == ERROR_SUCCESS && id == 0) {
                    status = ERROR_INVALID_DATA;
                }
                if (status != ERROR_SUCCESS) {
                    request->Complete(status, nullptr, 0);
                    return;
                }
                std::vector<int> taken;
                // The swap takes ownership of the descriptors and leaves the reply's vector empty.
                taken.swap(fds);
                auto session = std::make_shared<VspSession>(text, id, std::move(taken));
                if (!session->Valid()) {
                    request->Complete(ERROR_INVALID_DATA, nullptr, 0);
                    return;
                }
                link->AddSession(session);
                const std::vector<BYTE> word = Words({id});
                request->Complete(ERROR_SUCCESS, word.data(), 4);
            });
    }

    void ClosePort(const std::shared_ptr<DeviceRequest_t>& request, DWORD id) {
        link_->RemoveSession(id);
        Forward(request, kCloseSessionCode, id, {});
    }
};

class VspDriver_t final : public Driver_t {
public:
    // Names match without regard to case, but the port name keeps the caller's case:
    // "\\.\Backdoor.COM7" and "\\.\COM7.backdoor" both give "COM7". The suffix form requires
    // something before ".backdoor".
    std::shared_ptr<Device_t> Find(const std::string& path) override {
        const std::string name = DeviceName(path);
        const std::string lower = Lower(name);
        if (lower.empty()) {
            return nullptr;
        }
        if (lower == "vsp-control") {
            return WithLink([](std::shared_ptr<VspLink> link) {
                return std::make_shared<ControlDevice>(std::move(link));
            });
        }
        if (lower == "vspw32if.vxd") {
            return WithLink([](std::shared_ptr<VspLink> link) {
                return std::make_shared<Vxd9xDevice>(std::move(link));
            });
        }
        std::string port;
        const std::string prefix = "backdoor.";
        const std::string suffix = ".backdoor";
        if (lower.rfind(prefix, 0) == 0) {
            port = name.substr(prefix.size());
        } else if (lower.size() > suffix.size() &&
                   lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0) {
            port = name.substr(0, name.size() - suffix.size());
        } else {
            return nullptr;
        }
        // A port name that CheckPortName rejects finds no device.
        if (CheckPortName(port) != ERROR_SUCCESS) {
            return nullptr;
        }
        // The session is opened in the daemon during Find, and a refusal yields null; the error
        // code is discarded.
        return WithLink([&port](std::shared_ptr<VspLink> link) -> std::shared_ptr<LinkDevice> {
            DWORD error = 0;
            auto session = OpenSession(*link, kOpenSessionCode, port, error);
            if (!session) {
                return nullptr;
            }
            return std::make_shared<AppDevice>(std::move(link), std::move(session));
        });
    }

private:
    // Connects a new link on every call and discards the connect error, so callers see only null.
    template <class Make>
    static std::shared_ptr<Device_t> WithLink(Make make) {
        DWORD error = 0;
        std::shared_ptr<VspLink> link = VspLink::Connect(error);
        if (!link) {
            return nullptr;
        }
        return make(std::move(link));
    }
};

}  // namespace

std::shared_ptr<Driver_t> VspDriver() {
    // Built once on first use; every call returns the same driver.
    static const std::shared_ptr<Driver_t> driver = std::make_shared<VspDriver_t>();
    return driver;
}

}  // namespace pal
