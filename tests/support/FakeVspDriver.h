// A port driver that tests control completely: it serves the NT and 9x
// control devices and the application sides of its ports through the pal
// device model, as the real driver does, and can do what the daemon will not
// do on demand (replies of the wrong length, another version, a control
// device that appears late). Failing requests come from the device model's
// own fault hooks (pal::testhooks::InjectDeviceFault).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pal/PAL_CommSettings.h"
#include "pal/PAL_Driver.h"

namespace vsptest {

constexpr const char* kNtControlPath = "\\\\.\\VSP-CONTROL";
constexpr const char* k9xControlPath = "\\\\.\\VSPW32IF.VXD";

struct Call_t {
    std::string path;
    pal::DWORD code = 0;
    std::vector<pal::BYTE> input;
};

struct FakePort_t {
    pal::DWORD id = 0;
    pal::DWORD appOpens = 0;
    pal::DWORD clientOpens = 0;  // opens by other programs
    std::string written;         // what the program wrote to the port
    std::string toRead;          // what the client wrote, for Read
    pal::DCB dcb;
    pal::DWORD modemLines = 0;
    std::vector<pal::BYTE> timeouts;
};

// Thread-safe.
class FakeVspDriver_t : public pal::Driver_t, public std::enable_shared_from_this<FakeVspDriver_t> {
public:
    std::shared_ptr<pal::Device_t> Find(const std::string& path) override;

    // The control devices open only from this open attempt on (1: at once).
    void SetControlFromAttempt(unsigned attempt);
    unsigned ControlOpenAttempts();
    void SetDriverVersion(pal::DWORD version);
    // Replies to code carry this many bytes instead of their own length.
    void SetReplyLength(pal::DWORD code, pal::DWORD length);
    // Add and delete fail with this error (0: they succeed).
    void SetAddError(pal::DWORD error);
    void SetDeleteError(pal::DWORD error);

    void AddPort(const std::string& name);
    bool HasPort(const std::string& name);
    void SetClientOpens(const std::string& name, pal::DWORD opens);
    void SetDcb(const std::string& name, const pal::DCB& dcb);
    void SetToRead(const std::string& name, const std::string& bytes);
    FakePort_t Port(const std::string& name);

    std::vector<Call_t> Calls();
    std::vector<Call_t> CallsOf(pal::DWORD code);
    // Blocks until count waits for changes are pending (false after 10 s).
    bool AwaitPendingWaits(std::size_t count);
    // Completes every pending wait for changes with the word.
    void SignalChange(pal::DWORD word);

    // Device side.
    void Serve(const std::string& path, bool nt, const std::string& portName,
               const std::shared_ptr<pal::DeviceRequest_t>& request);
    void Forget(const pal::DeviceRequest_t& request);
    void AppOpened(const std::string& name, int delta);

private:
    using Request_t = std::shared_ptr<pal::DeviceRequest_t>;
    // With mutex_ held; returns false to leave the request pending.
    bool ServeControl(bool nt, const Request_t& request, pal::DWORD& error,
                      std::vector<pal::BYTE>& reply, pal::DWORD& count);
    bool ServePort(FakePort_t& port, bool nt, const Request_t& request, pal::DWORD& error,
                   std::vector<pal::BYTE>& reply, pal::DWORD& count);
    FakePort_t* PortById(pal::DWORD id);

    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned controlFrom_ = 1;
    unsigned controlAttempts_ = 0;
    pal::DWORD version_ = 234;
    pal::DWORD addError_ = 0;
    pal::DWORD deleteError_ = 0;
    pal::DWORD nextId_ = 7;
    std::map<pal::DWORD, pal::DWORD> replyLength_;
    std::map<std::string, FakePort_t> ports_;
    std::vector<Call_t> calls_;
    std::deque<Request_t> waits_;
};

// Registers a fresh driver for a test and takes it away again.
class ScopedFakeDriver_t {
public:
    ScopedFakeDriver_t();
    ~ScopedFakeDriver_t();
    FakeVspDriver_t& operator*() { return *driver_; }
    FakeVspDriver_t* operator->() { return driver_.get(); }

private:
    std::shared_ptr<FakeVspDriver_t> driver_;
};

}  // namespace vsptest
