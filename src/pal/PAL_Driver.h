// The device model: the driver's side. A driver serves the devices behind
// some paths; each open handle's requests reach the device as
// DeviceRequest_t objects, which the driver completes exactly once, at once
// or later from any thread. Real drivers (libusb) and simulated ones (the
// simulated unit) use this one seam, and tests inject faults here.
//
// The contract of each operation below says which thread calls it, which
// lock is held, whether it may block, what it races with and how long the
// device lives. In short:
// - The device model has one internal lock (the model lock). It never calls
//   a driver with it held, and a driver never sees it: a driver may hold its
//   own locks while it calls Complete (lock order: driver, then model).
// - Nothing here is called on a thread of the model's own, except Start for
//   a request under an injected delay (testhooks).
// - A device lives while any handle to it is open (each open handle holds
//   it), while the driver keeps it, and during every call on it. When the
//   last handle closes, Closed is the last call of that round of opens; the
//   device's destructor then runs on the closing thread unless the driver
//   or a newer handle still holds it. A destructor that waits for the
//   driver's own threads must therefore never run on one of them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pal/PAL_Device.h"
#include "pal/PAL_Kernel.h"

namespace pal {

// The unit driver interface.
constexpr DWORD kUsbIoctlDriverVersion = 0x222000;  // 4 bytes out: 1
constexpr DWORD kUsbIoctlInterruptRead = 0x222140;  // up to 64 bytes out
constexpr DWORD kUsbIoctlPacketSize = 0x222144;     // 2 bytes out

class DeviceFile;

enum class RequestKind_t { Read, Write, Control };

// One request of one handle. The caller's buffers are never touched by the
// driver: input is copied at the start, output is copied to the caller when
// the request completes, under the device model's lock.
class DeviceRequest_t {
public:
    DeviceRequest_t(RequestKind_t kind, DWORD code, std::vector<BYTE> input, void* output,
                    DWORD outputCapacity, OVERLAPPED* overlapped, std::shared_ptr<Event> event);

    RequestKind_t Kind() const { return kind_; }
    DWORD Code() const { return code_; }  // control code; 0 for reads and writes
    const std::vector<BYTE>& Input() const { return input_; }  // bytes to write, control input
    DWORD OutputCapacity() const { return outputCapacity_; }   // bytes to read, control output
    DWORD ThreadId() const { return threadId_; }               // the issuer; CancelIo cancels by it

    // Ends the request with error (0 for success). For reads and controls
    // count bytes of output are delivered (at most the capacity; output is
    // read during the call only); for writes count is the number of bytes
    // written and output is ignored; a control completed with null output
    // reports count as is (the driver's own word, as the port driver's
    // write tells the bytes it took).
    //
    // Thread: any, the driver's own threads included, and from within Start
    // (a request answered at once). Lock: it takes the model lock briefly;
    // the caller may hold its own locks, since the model never calls a
    // driver with the model lock held. Blocks: only on the model lock; the
    // request's event is set under it, so whoever sees the request done
    // finds the event set.
    // Races: with CancelIo and the close of the last handle, which complete
    // the request with 995 from another thread. The first completion wins
    // and returns true; later ones do nothing and return false. Only the
    // winner touches the caller's buffers, so after a lost race the caller
    // may already have freed them and nothing is written there.
    // Lifetime: the request does not keep the device alive and may be
    // completed after the device's last handle closed (it then returns
    // false: the close cancelled it). The driver keeps its shared_ptr while
    // it holds the request and drops it after completing.
    bool Complete(DWORD error, const void* output, DWORD count);
    // Whether the request was completed (by the driver or a cancel). Any
    // thread; takes the model lock briefly.
    bool IsDone() const;

private:
    friend class DeviceFile;
    // Device model lock held.
    bool CompleteLocked(DWORD error, const void* output, DWORD count);

    const RequestKind_t kind_;
    const DWORD code_;
    const std::vector<BYTE> input_;
    const DWORD outputCapacity_;
    const DWORD threadId_;
    // Guarded by the device model's lock.
    void* output_;
    OVERLAPPED* overlapped_;
    std::shared_ptr<Event> event_;
    DeviceFile* file_ = nullptr;
    bool done_ = false;
    DWORD error_ = 0;
    DWORD count_ = 0;
    std::condition_variable doneSignal_;  // for callers without an OVERLAPPED
};

// One device that a driver serves. The driver keeps the requests it has not
// completed. None of these calls may throw: Cancelled and Closed run from
// the handle's destructor.
class Device_t {
public:
    virtual ~Device_t() = default;

    // A new request of an open handle (ReadFile, WriteFile, DeviceIoControl).
    // The driver answers it with Complete, at once or later.
    //
    // Thread: the program's thread that issued the request; for a request
    // under an injected delay, the model's delay thread. Lock: the model lock
    // is not held. The request is already on the handle's pending list, so a
    // cancel can reach it from now on.
    // Blocks: never. An overlapped caller expects to return at once with 997;
    // a caller without an OVERLAPPED waits for Complete after Start returns,
    // so Start must not wait for its own completion either.
    // Races: with the driver's own threads completing earlier requests, and
    // with Start of other handles' requests on other threads. CancelIo only
    // cancels the calling thread's requests and the issuing thread holds the
    // handle during Start, so a request is not cancelled before Start returns
    // (unless delayed: then Start may get a request already completed, after
    // its Cancelled; its Complete returns false and IsDone tells). A driver
    // that queues requests checks IsDone after queueing, under its own lock.
    // Lifetime: the device lives at least until Start returns.
    virtual void Start(const std::shared_ptr<DeviceRequest_t>& request) = 0;

    // The request was completed with 995 by CancelIo or the close of the
    // last handle: forget it and stop its transfer. Completing it again is
    // harmless (Complete returns false).
    //
    // Thread: the thread calling CancelIo (its own requests only), or the
    // thread that drops the handle's last reference: usually CloseHandle's,
    // but any thread that held the handle last. Lock: the model lock is not
    // held; the request is already complete (IsDone) and its event set.
    // Blocks: not for long (it runs inside CloseHandle and CancelIo); it may
    // take the driver's own lock, but must not wait for a thread that could
    // be the caller.
    // Races: with the driver completing the same request on its own thread
    // (one of the two completions loses, harmlessly), and with Start of other
    // requests. It may name a request Start never got (an injected fault that
    // keeps it pending, or a delayed one not yet started): ignore unknown
    // requests.
    // Lifetime: the device lives at least until Cancelled returns.
    virtual void Cancelled(const DeviceRequest_t& /*request*/) {}

    // The device's first handle was opened. Thread: the one calling
    // CreateFileA, after Find and before the handle exists. Lock: the model
    // lock is not held. Blocks: it may briefly (the caller waits in
    // CreateFileA), but a failure cannot be reported: the open succeeds.
    // Races: Opened for a new first handle may run on one thread while
    // Closed for the previous last handle still runs on another, or even
    // before it. A driver that keeps open state counts (+1 here, -1 in
    // Closed) under its own lock rather than trusting the calls to alternate.
    virtual void Opened() {}

    // The device's last handle was closed, after Cancelled for each of its
    // pending requests. Thread: the one that dropped the last reference
    // (usually CloseHandle's). Lock: the model lock is not held. Blocks: not
    // for long, and it must not throw (it runs from a destructor). Races: as
    // for Opened. Lifetime: Closed is the last call of this round of opens
    // (a later open starts again with Find and Opened; only a Start delayed
    // by a test fault may still follow). Right after it the model drops its
    // reference, and the device dies on that thread unless the driver or a
    // newer handle keeps it.
    virtual void Closed() {}
};

class Driver_t {
public:
    virtual ~Driver_t() = default;

    // The device behind path, or null when this driver does not serve it.
    // The path is spelled as the program passed it ("\\.\NAME", "//./NAME"
    // or "\\?\NAME"). Drivers are asked in the order of registration and the
    // first device wins. The model counts opens and share modes per device
    // object: return the same object for every open of one device, or share
    // mode 0 does not exclude a second open.
    //
    // Thread: the one calling CreateFileA. Lock: the model lock is not held
    // (the model asks a copy of its driver list). Blocks: it may, briefly
    // (opening a socket, say): CreateFileA waits for it.
    // Races: with Find on other threads for the same or other paths, with
    // Closed of the device it is about to return (a last handle closing as
    // a new one opens), and with UnregisterDriver: a driver that was just
    // unregistered may still be asked once.
    // Lifetime: a device returned but refused by the share check dies when
    // the model drops it, on this thread; otherwise see Device_t.
    virtual std::shared_ptr<Device_t> Find(const std::string& path) = 0;

    // The device paths of the GPS units this driver has present, for the unit
    // bus; other drivers list none. Thread: the one asking the unit bus; the
    // model lock is not held.
    virtual std::vector<std::string> UnitPaths() { return {}; }
};

// Registered drivers are asked in the order of registration. Thread-safe.
void RegisterDriver(const std::shared_ptr<Driver_t>& driver);
void UnregisterDriver(const std::shared_ptr<Driver_t>& driver);
// The unit bus: the device paths of every present unit of every driver, in
// driver order.
std::vector<std::string> PresentUnitPaths();

namespace testhooks {

// A fault the device model applies to the next matching requests on devices
// opened by path, before the driver sees them.
struct DeviceFault_t {
    enum class Action_t {
        Fail,   // complete at once with error (a request refused at start)
        Pend,   // never reaches the driver: pending until cancelled
        Delay,  // reaches the driver after delayMs
    };
    std::string path;
    RequestKind_t kind = RequestKind_t::Control;
    DWORD code = 0;  // for controls; 0 matches any code
    Action_t action = Action_t::Fail;
    DWORD error = ERROR_GEN_FAILURE;
    DWORD delayMs = 0;
    unsigned skip = 0;   // matching requests let through first
    unsigned count = 1;  // requests the fault applies to
};
void InjectDeviceFault(const DeviceFault_t& fault);
void ClearDeviceFaults();
// Requests issued on devices and not yet completed.
std::size_t PendingDeviceRequests();

}  // namespace testhooks

}  // namespace pal
