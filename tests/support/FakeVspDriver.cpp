/*
 * Stands in for the port driver through the pal device model. Find turns a control path or a
 * port's backdoor path into a FakeDevice_t. Each device hands its requests to Serve, which logs
 * the call and dispatches to ServeControl or ServePort under mutex_. Serve then either completes
 * the request or parks it in waits_ until SignalChange or Forget removes it. Devices hold only a
 * weak pointer to the driver, so requests that arrive after the driver is gone fail with
 * ERROR_DEVICE_NOT_CONNECTED. ScopedFakeDriver_t ties one driver's registration to a test's scope.
 */
#include "support/FakeVspDriver.h"

#include <chrono>
#include <cstring>

#include "pal/PAL_Error.h"
#include "vsp/VSP_Api.h"

using namespace pal;

namespace vsptest {
namespace {

// The size check comes first, so std::equal never reads past the end of b.
bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A buffer too short for a whole word yields 0xFFFFFFFF instead of reading past its end. PortById
// then matches only a port that happens to hold that id.
DWORD WordAt(const std::vector<BYTE>& bytes, std::size_t offset) {
    if (bytes.size() < offset + 4) {
        return 0xFFFFFFFFu;
    }
    DWORD word = 0;
    std::memcpy(&word, bytes.data() + offset, 4);
    return word;
}

// Each word is copied in host byte order, four bytes per word, so {234, 1} becomes an 8-byte
// reply.
std::vector<BYTE> WordBytes(std::initializer_list<DWORD> words) {
    std::vector<BYTE> bytes;
    for (const DWORD word : words) {
        const auto* p = reinterpret_cast<const BYTE*>(&word);
        bytes.insert(bytes.end(), p, p + 4);
    }
    return bytes;
}

// One device is made per successful Find. portName_ picks the port whose state it serves, and nt_
// selects the NT or 9x form of the requests.
class FakeDevice_t final : public Device_t {
public:
    FakeDevice_t(std::weak_ptr<FakeVspDriver_t> driver, std::string path, bool nt,
                 std::string portName)
        : driver_(std::move(driver)),
          path_(std::move(path)),
          nt_(nt),
          portName_(std::move(portName)) {}

    // If the driver has already been destroyed, the request still completes, with
    // ERROR_DEVICE_NOT_CONNECTED, so it is not left hanging.
    void Start(const std::shared_ptr<DeviceRequest_t>& request) override {
        if (auto driver = driver_.lock()) {
            driver->Serve(path_, nt_, portName_, request);
        } else {
            request->Complete(ERROR_DEVICE_NOT_CONNECTED, nullptr, 0);
        }
    }
    // Drops a cancelled request from waits_, so that a later SignalChange does not complete it a
    // second time.
    void Cancelled(const DeviceRequest_t& request) override {
        if (auto driver = driver_.lock()) {
            driver->Forget(request);
        }
    }
    void Opened() override { Count(+1); }
    void Closed() override { Count(-1); }

private:
    // Only port devices count opens. Control devices have an empty portName_ and leave appOpens
    // alone.
    void Count(int delta) {
        if (auto driver = driver_.lock(); driver && !portName_.empty()) {
            driver->AppOpened(portName_, delta);
        }
    }

    std::weak_ptr<FakeVspDriver_t> driver_;
    const std::string path_;
    const bool nt_;
    const std::string portName_;  // empty for the control devices
};

}  // namespace

// Every open of a control path counts as an attempt, including those that succeed. With
// controlFrom_ = 3, attempts 1 and 2 get nullptr and the third gets a device. Backdoor paths are
// compared case-sensitively, in both name forms, and are always served as NT.
std::shared_ptr<Device_t> FakeVspDriver_t::Find(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (EqualNoCase(path, kNtControlPath) || EqualNoCase(path, k9xControlPath)) {
        if (++controlAttempts_ < controlFrom_) {
            return nullptr;
        }
        return std::make_shared<FakeDevice_t>(weak_from_this(), path,
                                              EqualNoCase(path, kNtControlPath), "");
    }
    for (const auto& [name, port] : ports_) {
        if (path == "\\\\.\\backdoor." + name || path == "\\\\.\\" + name + ".backdoor") {
            return std::make_shared<FakeDevice_t>(weak_from_this(), path, true, name);
        }
    }
    return nullptr;
}

void FakeVspDriver_t::SetControlFromAttempt(unsigned attempt) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Resetting the counter makes a new threshold count from the next open.
    controlFrom_ = attempt;
    controlAttempts_ = 0;
}
unsigned FakeVspDriver_t::ControlOpenAttempts() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return controlAttempts_;
}
void FakeVspDriver_t::SetDriverVersion(DWORD version) {
    const std::lock_guard<std::mutex> lock(mutex_);
    version_ = version;
}
void FakeVspDriver_t::SetReplyLength(DWORD code, DWORD length) {
    const std::lock_guard<std::mutex> lock(mutex_);
    replyLength_[code] = length;
}
void FakeVspDriver_t::SetAddError(DWORD error) {
    const std::lock_guard<std::mutex> lock(mutex_);
    addError_ = error;
}
void FakeVspDriver_t::SetDeleteError(DWORD error) {
    const std::lock_guard<std::mutex> lock(mutex_);
    deleteError_ = error;
}
void FakeVspDriver_t::AddPort(const std::string& name) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Adding a name that already exists replaces its id with a fresh one.
    ports_[name].id = nextId_++;
}
bool FakeVspDriver_t::HasPort(const std::string& name) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ports_.count(name) != 0;
}
void FakeVspDriver_t::SetClientOpens(const std::string& name, DWORD opens) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Like the other setters and Port, operator[] creates a missing port with id 0, after which
    // HasPort reports it.
    ports_[name].clientOpens = opens;
}
void FakeVspDriver_t::SetDcb(const std::string& name, const DCB& dcb) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ports_[name].dcb = dcb;
}
void FakeVspDriver_t::SetToRead(const std::string& name, const std::string& bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ports_[name].toRead = bytes;
}
FakePort_t FakeVspDriver_t::Port(const std::string& name) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ports_[name];
}
std::vector<Call_t> FakeVspDriver_t::Calls() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}
std::vector<Call_t> FakeVspDriver_t::CallsOf(DWORD code) {
    std::vector<Call_t> found;
    // Calls returns a copy taken under the lock, so the filtering here runs without holding
    // mutex_.
    for (const Call_t& call : Calls()) {
        if (call.code == code) {
            found.push_back(call);
        }
    }
    return found;
}

bool FakeVspDriver_t::AwaitPendingWaits(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Woken by Serve each time a wait is parked. Returns false if fewer than count waits are
    // pending after 10 seconds.
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return waits_.size() >= count; });
}

// The pending waits are swapped out under the lock but completed after it is released, so mutex_
// is not held while Complete runs. A reply length set for the wait code pads or cuts the word. For
// example, a length of 2 sends only the first two bytes.
void FakeVspDriver_t::SignalChange(DWORD word) {
    std::deque<Request_t> waits;
    std::vector<BYTE> reply = WordBytes({word});
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        waits.swap(waits_);
        if (const auto it = replyLength_.find(vsp::kIoctlWaitForChanges);
            it != replyLength_.end()) {
            reply.resize(it->second, 0);
        }
    }
    for (const Request_t& request : waits) {
        request->Complete(0, reply.data(), static_cast<DWORD>(reply.size()));
    }
}

void FakeVspDriver_t::Forget(const DeviceRequest_t& request) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Requests are matched by address, because Cancelled passes a reference, not the shared
    // pointer.
    std::erase_if(waits_, [&](const Request_t& wait) { return wait.get() == &request; });
}

void FakeVspDriver_t::AppOpened(const std::string& name, int delta) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = ports_.find(name);
    if (it != ports_.end()) {
        // For delta -1 the cast wraps to the largest DWORD, and unsigned addition then lowers the
        // count by one.
        it->second.appOpens += static_cast<DWORD>(delta);
    }
}

// Callers hold mutex_. This is a linear search over ports_, and the first port with a matching id
// wins.
FakePort_t* FakeVspDriver_t::PortById(DWORD id) {
    for (auto& [name, port] : ports_) {
        if (port.id == id) {
            return &port;
        }
    }
    return nullptr;
}

void FakeVspDriver_t::Serve(const std::string& path, bool nt, const std::string& portName,
                            const Request_t& request) {
    DWORD error = 0;
    std::vector<BYTE> reply;
    DWORD count = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The call is logged before it is served, so calls that fail or stay pending also appear
        // in Calls.
        calls_.push_back({path, request->Code(), request->Input()});
        bool done = true;
        if (!portName.empty()) {
            const auto it = ports_.find(portName);
            if (it == ports_.end()) {
                // The backdoor device outlives the port, so a port deleted after Find fails here.
                error = ERROR_DEVICE_NOT_CONNECTED;
            } else {
                done = ServePort(it->second, true, request, error, reply, count);
            }
        } else {
            done = ServeControl(nt, request, error, reply, count);
        }
        // A pending request returns without Complete. Its reply-length override is applied later,
        // by SignalChange.
        if (!done) {
            waits_.push_back(request);
            changed_.notify_all();
            return;
        }
        // The override also sets count, even when error is nonzero or the real reply was longer.
        if (const auto it = replyLength_.find(request->Code()); it != replyLength_.end()) {
            reply.resize(it->second, 0);
            count = it->second;
        }
    }
    request->Complete(error, reply.data(), count);
}

bool FakeVspDriver_t::ServeControl(bool nt, const Request_t& request, DWORD& error,
                                   std::vector<BYTE>& reply, DWORD& count) {
    const std::vector<BYTE>& input = request->Input();
    // Control requests carry the port name as raw input bytes with no terminator.
    const std::string name(input.begin(), input.end());
    switch (request->Code()) {
        case vsp::kIoctlDriverVersion:
            reply = WordBytes({version_, 1});
            break;
        case vsp::kIoctlOpenCount: {
            const auto it = ports_.find(name);
            if (it == ports_.end()) {
                error = ERROR_FILE_NOT_FOUND;
            } else {
                // The open count reported is the program's own opens plus those set for other
                // clients.
                reply = WordBytes({it->second.appOpens + it->second.clientOpens});
            }
            break;
        }
        case vsp::kIoctlIsVirtualPort:
            reply = WordBytes({ports_.count(name) != 0 ? 1u : 0u});
            break;
        case vsp::kIoctlAddPort:
            if (!nt) {
                error = ERROR_INVALID_FUNCTION;
            } else if (addError_ != 0) {
                error = addError_;
            } else if (ports_.count(name) == 0) {
                ports_[name].id = nextId_++;
            }
            break;
        case vsp::kIoctlDeletePort:
            if (!nt) {
                error = ERROR_INVALID_FUNCTION;
            } else if (deleteError_ != 0) {
                error = deleteError_;
            } else if (ports_.erase(name) == 0) {
                error = ERROR_FILE_NOT_FOUND;
            }
            break;
        case vsp::kIoctlOpenPort9x:
            if (nt) {
                error = ERROR_INVALID_FUNCTION;
            } else {
                // A 9x open creates the port if needed and replies with its id, which later 9x
                // requests must carry.
                FakePort_t& port = ports_[name];
                if (port.id == 0) {
                    port.id = nextId_++;
                }
                ++port.appOpens;
                reply = WordBytes({port.id});
            }
            break;
        case vsp::kIoctlClosePort9x:
            // The first input word is the id returned by kIoctlOpenPort9x.
            if (FakePort_t* port = PortById(WordAt(input, 0)); port != nullptr && !nt) {
                --port->appOpens;
            } else {
                error = ERROR_INVALID_PARAMETER;
            }
            break;
        default: {
            // 9x port requests travel on the control device with the id.
            if (nt) {
                error = ERROR_INVALID_FUNCTION;
                break;
            }
            const DWORD code = request->Code();
            std::size_t idOffset = 0;
            // The id follows the 20 timeout bytes for SetTimeouts and the status word for
            // SetModemStatus. Every other request has the id first.
            if (code == vsp::kIoctlSetTimeouts) {
                idOffset = 20;
            } else if (code == vsp::kIoctlSetModemStatus) {
                idOffset = 4;
            }
            FakePort_t* port = PortById(WordAt(input, idOffset));
            if (port == nullptr) {
                error = ERROR_INVALID_PARAMETER;
                break;
            }
            return ServePort(*port, false, request, error, reply, count);
        }
    }
    count = static_cast<DWORD>(reply.size());
    return true;
}

bool FakeVspDriver_t::ServePort(FakePort_t& port, bool nt, const Request_t& request, DWORD& error,
                                std::vector<BYTE>& reply, DWORD& count) {
    const std::vector<BYTE>& input = request->Input();
    switch (request->Code()) {
        // Read hands out at most OutputCapacity bytes and keeps the rest. With toRead "hello" and
        // a capacity of 3, the reply is "hel" and "lo" remains.
        case vsp::kIoctlRead: {
            const std::size_t n =
                std::min<std::size_t>(port.toRead.size(), request->OutputCapacity());
            reply.assign(port.toRead.begin(), port.toRead.begin() + static_cast<long>(n));
            port.toRead.erase(0, n);
            break;
        }
        case vsp::kIoctlWrite: {
            // 9x writes start with the 4-byte port id, which is not part of the data.
            const std::size_t skip = nt ? 0 : 4;
            port.written.append(input.begin() + static_cast<long>(skip), input.end());
            const DWORD taken = static_cast<DWORD>(input.size() - skip);
            if (nt) {
                // This returns before count is set from reply, which stays empty.
                count = taken;  // the bytes taken are the returned count
                return true;
            }
            reply = WordBytes({taken});
            break;
        }
        case vsp::kIoctlSetTimeouts:
            port.timeouts.assign(
                input.begin(), input.begin() + std::min<long>(20, static_cast<long>(input.size())));
            break;
        case vsp::kIoctlSetModemStatus:
            port.modemLines = WordAt(input, 0);
            break;
        case vsp::kIoctlGetModemControl:
            reply = WordBytes({0x3});
            break;
        case vsp::kIoctlWaitForChanges:
            // Returning false tells Serve to park the request in waits_.
            return false;
        case vsp::kIoctlBufferStatus:
            reply = WordBytes({1, 2, 3, 4});
            break;
        case vsp::kIoctlGetDcb: {
            // The reply is the raw bytes of the stored DCB, with the length of the DCB structure.
            const auto* bytes = reinterpret_cast<const BYTE*>(&port.dcb);
            reply.assign(bytes, bytes + sizeof port.dcb);
            break;
        }
        case vsp::kIoctlGetReadTiming:
        case vsp::kIoctlGetWriteTiming:
            reply = WordBytes({10, 20});
            break;
        case vsp::kIoctlSetReadTiming:
        case vsp::kIoctlSetWriteTiming:
            break;
        default:
            error = ERROR_INVALID_FUNCTION;
    }
    count = static_cast<DWORD>(reply.size());
    return true;
}

// Each scope gets its own driver, registered for its lifetime. The destructor also clears injected
// device faults, so none carry over to the next test.
ScopedFakeDriver_t::ScopedFakeDriver_t() : driver_(std::make_shared<FakeVspDriver_t>()) {
    pal::RegisterDriver(driver_);
}

ScopedFakeDriver_t::~ScopedFakeDriver_t() {
    pal::UnregisterDriver(driver_);
    pal::testhooks::ClearDeviceFaults();
}

}  // namespace vsptest
