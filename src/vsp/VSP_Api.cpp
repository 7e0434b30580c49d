/*
 * Implements cVspApi, a client of a virtual serial port driver. Each call checks the state, opens
 * the driver's control device on demand, packs its arguments with Words and sends them as device
 * I/O control requests. Each request kind has its own overlapped record in the state, whose event
 * lets a call wait. Events for constructor records live as long as the object; the other records
 * and the change slots get events only while a port is open. On NT the port is its own device
 * handle; otherwise it is an id sent on the control handle. Open must precede the port calls.
 */
#include "vsp/VSP_Api.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pal/PAL_Error.h"
#include "pal/PAL_File.h"
#include "pal/PAL_MessageBox.h"
#include "pal/PAL_Registry.h"
#include "pal/PAL_Sync.h"
#include "pal/PAL_Version.h"
#include "pal/PAL_VspProtocol.h"

using namespace pal;

namespace vsp::testhooks {
namespace {
// Milliseconds between control-device retries; 0 means no override, so WaitStep falls back to the
// environment variable or the default.
std::atomic<DWORD> g_waitStep{0};
// Number of upcoming state allocations that fail on purpose; each failed allocation uses up one.
std::atomic<unsigned> g_failedAllocations{0};
}  // namespace

void SetControlWaitStep(DWORD milliseconds) {
    g_waitStep = milliseconds;
}
void FailStateAllocations(unsigned count) {
    g_failedAllocations = count;
}
}  // namespace vsp::testhooks

namespace {

constexpr int kNoState = ERROR_INSUFFICIENT_BUFFER;  // 122
constexpr int kNoPort = 110;                         // ERROR_OPEN_FAILED
constexpr int kControlMissing = ERROR_DEVICE_NOT_CONNECTED;
constexpr int kControlTries = 60;
constexpr DWORD kDefaultWaitStep = 1000;
// Pause that gives woken waiters time to leave before their event handles are closed.
constexpr DWORD kCloseSettleMs = 100;

constexpr const char* kWaitText = "Wait up to 60 seconds for VSP initialization after reboot";
constexpr const char* kNoControlText =
    "No VSP CONTROL port.\n\nPlease verify that the VSP Core has been installed.";
constexpr const char* kNo9xDriverText = "No VSP DRIVER (VSPSER.VXD)\nError: %d";
constexpr const char* kMallocText = "Error: cVspApi - malloc ( ) failed\n";
constexpr const char* kWin95Text =
    "The Virtual Serial Port Framework \nis not supported under Windows 95.\n";
constexpr const char* kEventsText = "Error: cVspApi Overlapped objects failed to initialize";

// Takes one pending forced failure with a compare-and-swap loop, so concurrent constructors each
// consume a different one. After FailStateAllocations(2), the next two calls return null and the
// third allocates. calloc zeroes the state, so events, mutex and key start at 0.
VSP_STATE* AllocateState() {
    unsigned failures = vsp::testhooks::g_failedAllocations.load();
    while (failures > 0 &&
           !vsp::testhooks::g_failedAllocations.compare_exchange_weak(failures, failures - 1)) {
    }
    if (failures > 0) {
        return nullptr;
    }
    return static_cast<VSP_STATE*>(std::calloc(1, sizeof(VSP_STATE)));
}

// Precedence is the test hook, then the environment variable, then the default. The variable
// counts only in 1..1000: "250" gives 250, while "5000", "0" or non-numeric text (which strtol
// turns into 0) give 1000.
DWORD WaitStep() {
    if (const DWORD step = vsp::testhooks::g_waitStep.load(); step != 0) {
        return step;
    }
    // Tests of other programs over the library shorten the wait this way.
    if (const char* text = std::getenv("QUORVEL_VSP_WAIT_STEP_MS"); text != nullptr) {
        const long step = std::strtol(text, nullptr, 10);
        if (step > 0 && step <= static_cast<long>(kDefaultWaitStep)) {
            return static_cast<DWORD>(step);
        }
    }
    return kDefaultWaitStep;
}

// Flushes at once so the wait text and the dots appear while EnsureControlNt sleeps.
void Print(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Length of a NUL-terminated name, looking at no more than limit + 1 bytes.
std::size_t NameLength(const char* name, std::size_t limit) {
    return strnlen(name, limit + 1);
}

// Refuses a null, empty or over-long name. The bounded length reads an unterminated buffer no
// further than limit + 1 bytes.
bool BadName(const char* name, std::size_t limit) {
    if (name == nullptr) {
        return true;
    }
    const std::size_t length = NameLength(name, limit);
    return length == 0 || length > limit;
}

// Every device is opened for overlapped I/O, which Send relies on when it passes a record.
HANDLE OpenDevice(const std::string& path, DWORD share) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, 0);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int LastError() {
    return static_cast<int>(GetLastError());
}

using vspwire::Words;

// Decodes four bytes, least significant first: 01 02 00 00 gives 0x201, which is 513.
DWORD WordAt(const BYTE* bytes) {
    return static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 |
           static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
}

}  // namespace

// Returns early when allocation fails, leaving a null state that every state-checking call answers
// with kNoState. It also returns early on a non-NT 4.0 system, leaving a state without events, so
// Send takes its blocking path there.
cVspApi::cVspApi() : state_(AllocateState()) {
    if (state_ == nullptr) {
        MessageBoxA(0, kMallocText, nullptr, MB_OK);
        return;
    }
    state_->control = INVALID_HANDLE_VALUE;
    state_->port = INVALID_HANDLE_VALUE;
    OSVERSIONINFOA version;
    GetVersionExA(&version);
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        state_->ntFamily = 1;
    } else if (version.dwMajorVersion == 4 && version.dwMinorVersion == 0) {
        MessageBoxA(0, kWin95Text, "OS Not Supported", MB_OK);
        return;
    }
    state_->debugMode = 0;
    EnsureControl();  // a missing device is tried again by the next operation
    bool complete = true;
    // Only the constructor records get events here; the port records get theirs in Open.
    for (int record = 0; record < vsp::kRequestRecords; ++record) {
        if (vsp::IsConstructorRecord(record)) {
            state_->requests[record].hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            complete = complete && state_->requests[record].hEvent != 0;
        }
    }
    // A partial set is undone, so the constructor records either all have events or none do. A
    // record whose event is 0 makes Send wait inside DeviceIoControl instead.
    if (!complete) {
        for (int record = 0; record < vsp::kRequestRecords; ++record) {
            if (vsp::IsConstructorRecord(record) && state_->requests[record].hEvent != 0) {
                CloseHandle(state_->requests[record].hEvent);
                state_->requests[record].hEvent = 0;
            }
        }
        MessageBoxA(0, kEventsText, nullptr, MB_OK);
    }
}

cVspApi::~cVspApi() {
    if (state_ == nullptr) {
        return;
    }
    // Threads still waiting on a constructor record's event are woken and given kCloseSettleMs
    // before the events are closed.
    for (int record = 0; record < vsp::kRequestRecords; ++record) {
        if (vsp::IsConstructorRecord(record) && state_->requests[record].hEvent != 0) {
            SetEvent(state_->requests[record].hEvent);
        }
    }
    Sleep(kCloseSettleMs);
    for (int record = 0; record < vsp::kRequestRecords; ++record) {
        if (vsp::IsConstructorRecord(record) && state_->requests[record].hEvent != 0) {
            CloseHandle(state_->requests[record].hEvent);
            state_->requests[record].hEvent = 0;
        }
    }
    // The handle value stays recorded, so Close below does not reopen it.
    if (state_->control != INVALID_HANDLE_VALUE) {
        CloseHandle(state_->control);
    }
    // Close releases the port's events, mutex and registry key before the state is freed.
    if (PortOpen()) {
        Close();
    }
    std::free(state_);
}

cVspApi& cVspApi::operator=(const cVspApi& other) {
    state_ = other.state_;
    return *this;
}

bool cVspApi::PortOpen() const {
    return state_->port != INVALID_HANDLE_VALUE;
}

// The checks "state, port, arguments (a null pointer), control", in order.
int cVspApi::PortFirstChecks(bool nullArgument) {
    if (state_ == nullptr) {
        return kNoState;
    }
    // When both the port and the control device are missing, this returns kNoPort without trying
    // the device. ControlFirstChecks would first try to open the device, which can wait on NT.
    if (!PortOpen()) {
        return kNoPort;
    }
    if (nullArgument) {
        return ERROR_INVALID_PARAMETER;
    }
    return EnsureControl();
}

// The checks "state, control, port", in order.
int cVspApi::ControlFirstChecks() {
    if (state_ == nullptr) {
        return kNoState;
    }
    if (const int result = EnsureControl(); result != 0) {
        return result;
    }
    return PortOpen() ? 0 : kNoPort;
}

// On NT the port handle identifies the port, so no input is sent. Otherwise the port id is the
// only input word.
std::vector<BYTE> cVspApi::PortIdInput() const {
    return state_->ntFamily != 0 ? std::vector<BYTE>() : Words({state_->portId});
}

// Reuses an open control handle; only an invalid one leads to a new attempt, so a failed open is
// tried again by the next call.
int cVspApi::EnsureControl() {
    if (state_->control != INVALID_HANDLE_VALUE) {
        return 0;
    }
    return state_->ntFamily != 0 ? EnsureControlNt() : EnsureControl9x();
}

int cVspApi::EnsureControlNt() {
    state_->control = OpenDevice(vsp::kControlDeviceNt, kShareAll);
    if (state_->control != INVALID_HANDLE_VALUE) {
        return 0;
    }
    // Trace: n runs from 0 to 59 with one WaitStep sleep each, 60 sleeps in all. The open is tried
    // before the loop and after the sleeps for n = 0..58, 60 tries in all. The wait text prints at
    // n = 0 and a dot at n = 5, 10 and so on up to 55. With the default 1000 ms step, the message
    // box and kControlMissing come after about a minute.
    for (int n = 0;; ++n) {
        if (n == 0) {
            Print(kWaitText);
        } else if (n % 5 == 0) {
            Print(".");
        }
        Sleep(WaitStep());
        if (n + 1 == kControlTries) {
            Print("\n");
            MessageBoxA(0, kNoControlText, "ERROR", MB_OK);
            return kControlMissing;
        }
        state_->control = OpenDevice(vsp::kControlDeviceNt, kShareAll);
        if (state_->control != INVALID_HANDLE_VALUE) {
            Print("\n");
            return 0;
        }
    }
}

// The 9x control device gets a single attempt with no waiting, and the message shows that
// attempt's system error.
int cVspApi::EnsureControl9x() {
    state_->control = OpenDevice(vsp::kControlDevice9x, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (state_->control != INVALID_HANDLE_VALUE) {
        return 0;
    }
    char text[64];
    std::snprintf(text, sizeof text, kNo9xDriverText, LastError());
    MessageBoxA(0, text, nullptr, MB_OK);
    return kControlMissing;
}

// Returns 0 or a system error code. When the caller passes no count, the byte count goes to a
// local.
int cVspApi::Send(HANDLE device, OVERLAPPED* record, DWORD code, const void* input, DWORD inputSize,
                  void* output, DWORD outputSize, DWORD* returned) {
    DWORD scratch = 0;
    DWORD* const count = returned != nullptr ? returned : &scratch;
    if (record == nullptr || record->hEvent == 0) {
        // No event to wait on (no port open, or no events at all): the
        // request is sent without a record and waited for by the call.
        return DeviceIoControl(device, code, input, inputSize, output, outputSize, count, nullptr)
                   ? 0
                   : LastError();
    }
    // The manual-reset event may still be set by an earlier request or by a wake-up in Close or
    // the destructor, so it is cleared before the request starts.
    ResetEvent(record->hEvent);
    if (DeviceIoControl(device, code, input, inputSize, output, outputSize, count, record)) {
        return 0;
    }
    if (GetLastError() != ERROR_IO_PENDING) {
        return LastError();
    }
    // TRUE makes the call block on the record's event until the request completes.
    if (GetOverlappedResult(device, record, count, TRUE)) {
        return 0;
    }
    const int error = LastError();
    if (error == ERROR_IO_INCOMPLETE) {
        // Woken by a stranger's signal: the request still holds our caller's
        // buffers, so it ends here, not after they are gone.
        CancelIo(device);
    }
    return error;
}

// Constructor records and the driver-version record go to the control device and all others to the
// port handle, which on 9x is the same handle.
int cVspApi::SendOn(int record, DWORD code, const void* input, DWORD inputSize, void* output,
                    DWORD outputSize, DWORD* returned) {
    const bool control = vsp::IsConstructorRecord(record) || record == vsp::kRecDriverVersion;
    const HANDLE device = control ? state_->control : state_->port;
    return Send(device, &state_->requests[record], code, input, inputSize, output, outputSize,
                returned);
}

// A change slot is marked free only when its event was created. complete turns false when any
// event fails.
void cVspApi::CreatePortObjects(bool& complete) {
    complete = true;
    for (int record = 0; record < vsp::kRequestRecords; ++record) {
        if (!vsp::IsConstructorRecord(record)) {
            state_->requests[record].hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            complete = complete && state_->requests[record].hEvent != 0;
        }
    }
    for (int slot = 0; slot < vsp::kChangeRecords; ++slot) {
        state_->changes[slot].hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        state_->changeSlotFree[slot] = state_->changes[slot].hEvent != 0 ? 1 : 0;
        complete = complete && state_->changes[slot].hEvent != 0;
    }
}

// Marks every slot free again and zeroes every handle, so the next Open starts from the same state
// as the first.
void cVspApi::ReleasePortObjects() {
    for (int record = 0; record < vsp::kRequestRecords; ++record) {
        if (!vsp::IsConstructorRecord(record) && state_->requests[record].hEvent != 0) {
            CloseHandle(state_->requests[record].hEvent);
            state_->requests[record].hEvent = 0;
        }
    }
    for (int slot = 0; slot < vsp::kChangeRecords; ++slot) {
        if (state_->changes[slot].hEvent != 0) {
            CloseHandle(state_->changes[slot].hEvent);
            state_->changes[slot].hEvent = 0;
        }
        state_->changeSlotFree[slot] = 1;
    }
    if (state_->poolMutex != 0) {
        CloseHandle(state_->poolMutex);
        state_->poolMutex = 0;
    }
}

// On NT the application side is tried under two device names, first "\\.\backdoor.NAME" and then
// "\\.\NAME.backdoor". The error of the second attempt is returned.
int cVspApi::OpenApplicationSide(const char* name) {
    if (state_->ntFamily != 0) {
        HANDLE port = OpenDevice(std::string("\\\\.\\backdoor.") + name, kShareAll);
        if (port == INVALID_HANDLE_VALUE) {
            port = OpenDevice(std::string("\\\\.\\") + name + ".backdoor", kShareAll);
        }
        if (port == INVALID_HANDLE_VALUE) {
            return LastError();
        }
        state_->port = port;
        return 0;
    }
    // On 9x the driver opens the port from the name's bytes without a terminator and answers with
    // a port id. The port handle becomes the control handle, so later requests name the port by
    // that id.
    DWORD id = 0;
    DWORD returned = 0;
    const int result =
        Send(state_->control, &state_->requests[vsp::kRecRead], vsp::kIoctlOpenPort9x, name,
             static_cast<DWORD>(std::strlen(name)), &id, sizeof id, &returned);
    if (result != 0) {
        state_->port = INVALID_HANDLE_VALUE;
        return kNoPort;
    }
    state_->portId = id;
    state_->port = state_->control;
    return 0;
}

// Creates the key, the vendor enum key plus the port name, when it is missing and keeps it open in
// portKey, so Close can clear its Binding and Pid. A newly created key also gets a Binding value
// holding only the terminator.
void cVspApi::OpenPortKey() {
    const std::string path = std::string(vsp::kVendorEnumKey) + state_->portName;
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != 0) {
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0) {
            return;  // registry failures are not the port's
        }
        RegSetValueExA(key, "Binding", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    }
    const DWORD pid = state_->ownerProcess;
    RegSetValueExA(key, "Pid", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&pid), sizeof pid);
    state_->portKey = key;
}

// Checks in this order: state, an already open port (ERROR_INVALID_HANDLE), the name, the control
// device. Then come the pool mutex and port events, then the application side; each failure after
// the events are made releases them again.
int cVspApi::Open(char* name) {
    if (state_ == nullptr) {
        return kNoState;
    }
    if (PortOpen()) {
        return ERROR_INVALID_HANDLE;
    }
    if (BadName(name, vsp::kMaxOpenNameLength)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (const int result = EnsureControl(); result != 0) {
        return result;
    }
    state_->poolMutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (state_->poolMutex == 0) {
        MessageBoxA(0, "CreateMutex", nullptr, MB_OK);
        return kNoPort;
    }
    bool complete = false;
    CreatePortObjects(complete);
    if (!complete) {
        ReleasePortObjects();
        return kNoPort;
    }
    if (const int result = OpenApplicationSide(name); result != 0) {
        // A failed Open leaves nothing behind for the next one.
        ReleasePortObjects();
        return result;
    }
    // ownerProcess and portName must be set before OpenPortKey, which builds the key path from the
    // name and writes ownerProcess as Pid. snprintf cuts a name that is longer than the field.
    state_->ownerProcess = GetCurrentProcessId();
    std::snprintf(state_->portName, sizeof state_->portName, "%s", name);
    OpenPortKey();
    return 0;
}

// Once the control device is available, closing a port that is not open returns 0.
int cVspApi::Close() {
    if (state_ == nullptr) {
        return kNoState;
    }
    if (const int result = EnsureControl(); result != 0) {
        return result;
    }
    if (!PortOpen()) {
        return 0;
    }
    if (state_->portKey != 0) {
        RegSetValueExA(state_->portKey, "Binding", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
        const DWORD none = 0;
        RegSetValueExA(state_->portKey, "Pid", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&none),
                       sizeof none);
        RegCloseKey(state_->portKey);
        state_->portKey = 0;
    }
    // On 9x the result of the close request is ignored, and teardown goes on regardless.
    if (state_->ntFamily != 0) {
        CloseHandle(state_->port);
    } else {
        const std::vector<BYTE> id = Words({state_->portId});
        Send(state_->control, &state_->requests[vsp::kRecRead], vsp::kIoctlClosePort9x, id.data(),
             static_cast<DWORD>(id.size()), nullptr, 0, nullptr);
    }
    // Threads still waiting on a request's event wake before it goes.
    for (int record = 0; record < vsp::kRequestRecords; ++record) {
        if (!vsp::IsConstructorRecord(record) && state_->requests[record].hEvent != 0) {
            SetEvent(state_->requests[record].hEvent);
        }
    }
    Sleep(kCloseSettleMs);
    ReleasePortObjects();
    Sleep(kCloseSettleMs);
    // The port stays marked open until its objects are gone, so PortOpen is true through the whole
    // teardown.
    state_->port = INVALID_HANDLE_VALUE;
    return 0;
}

// A size of 0 returns 0 at once and leaves *read untouched. The returned byte count goes to read,
// or to a local when read is null.
int cVspApi::Read(unsigned char* buffer, int size, DWORD* read) {
    if (const int result = ControlFirstChecks(); result != 0) {
        return result;
    }
    if (size == 0) {
        return 0;
    }
    if (size < 0) {
        return ERROR_INVALID_PARAMETER;
    }
    if (state_->ntFamily != 0) {
        return SendOn(vsp::kRecRead, vsp::kIoctlRead, nullptr, 0, buffer, static_cast<DWORD>(size),
                      read);
    }
    const std::vector<BYTE> id = Words({state_->portId});
    return SendOn(vsp::kRecRead, vsp::kIoctlRead, id.data(), static_cast<DWORD>(id.size()), buffer,
                  static_cast<DWORD>(size), read);
}

// Unlike Read, a size of 0 is still sent to the driver.
int cVspApi::Write(unsigned char* data, int size, DWORD* written) {
    if (const int result = ControlFirstChecks(); result != 0) {
        return result;
    }
    if (size < 0) {
        return ERROR_INVALID_PARAMETER;
    }
    if (state_->ntFamily != 0) {
        // The driver reports the bytes it took as the returned count.
        return SendOn(vsp::kRecWrite, vsp::kIoctlWrite, data, static_cast<DWORD>(size), nullptr, 0,
                      written);
    }
    // On 9x the input is the port id followed by the data: writing 5 bytes makes a 9-byte request.
    // The driver answers with the count it took as one word.
    std::vector<BYTE> input = Words({state_->portId});
    if (size > 0 && data != nullptr) {
        input.insert(input.end(), data, data + size);
    }
    DWORD taken = 0;
    const int result = SendOn(vsp::kRecWrite, vsp::kIoctlWrite, input.data(),
                              static_cast<DWORD>(input.size()), &taken, sizeof taken, nullptr);
    if (written != nullptr) {
        *written = taken;
    }
    return result;
}

// Needs neither state nor device, so it answers even when the constructor's allocation failed.
int cVspApi::DllVersion(DWORD* version) {
    if (version == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *version = vsp::kVspApiVersion;
    return 0;
}

// Needs no open port. On 9x no record is passed, so the request waits inside DeviceIoControl. Only
// the first word of the 8-byte reply is used, and the returned count is not checked.
int cVspApi::DriverVersion(DWORD* version) {
    if (state_ == nullptr) {
        return kNoState;
    }
    if (version == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (const int result = EnsureControl(); result != 0) {
        return result;
    }
    BYTE reply[8] = {};
    OVERLAPPED* const record =
        state_->ntFamily != 0 ? &state_->requests[vsp::kRecDriverVersion] : nullptr;
    const int result = Send(state_->control, record, vsp::kIoctlDriverVersion, nullptr, 0, reply,
                            sizeof reply, nullptr);
    if (result == 0) {
        *version = WordAt(reply);
    }
    return result;
}

int cVspApi::SetVirtualModemStatusLines(DWORD lines) {
    if (const int result = ControlFirstChecks(); result != 0) {
        return result;
    }
    // On 9x the lines word comes before the port id, the reverse of SetTiming's order.
    const std::vector<BYTE> input =
        state_->ntFamily != 0 ? Words({lines}) : Words({lines, state_->portId});
    return SendOn(vsp::kRecSetModemStatus, vsp::kIoctlSetModemStatus, input.data(),
                  static_cast<DWORD>(input.size()), nullptr, 0, nullptr);
}

// Checks state, then the null argument, then control, then port. A reply that is not exactly one
// word gives ERROR_BAD_LENGTH.
int cVspApi::GetVirtualModemControlLines(DWORD* lines) {
    if (state_ == nullptr) {
        return kNoState;
    }
    if (lines == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (const int result = EnsureControl(); result != 0) {
        return result;
    }
    if (!PortOpen()) {
        return kNoPort;
    }
    const std::vector<BYTE> input = PortIdInput();
    DWORD returned = 0;
    const int result = SendOn(vsp::kRecGetModemControl, vsp::kIoctlGetModemControl, input.data(),
                              static_cast<DWORD>(input.size()), lines, sizeof *lines, &returned);
    if (result != 0) {
        return result;
    }
    return returned == sizeof *lines ? 0 : ERROR_BAD_LENGTH;
}

// Needs no open port. The name is sent without its terminator, and *count is written only for a
// full one-word answer.
int cVspApi::GetOpenCount(char* name, DWORD* count) {
    if (state_ == nullptr) {
        return kNoState;
    }
    if (count == nullptr || BadName(name, vsp::kMaxOpenNameLength)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (const int result = EnsureControl(); result != 0) {
        return result;
    }
    DWORD answer = 0;
    DWORD returned = 0;
    const int result =
        SendOn(vsp::kRecOpenCount, vsp::kIoctlOpenCount, name,
               static_cast<DWORD>(std::strlen(name)), &answer, sizeof answer, &returned);
    if (result != 0) {
        return result;
    }
    if (returned != sizeof answer) {
        return ERROR_BAD_LENGTH;
    }
    *count = answer;
    return 0;
}

// Claims the first free change slot under the pool mutex, also after an abandoned wait. With every
// slot busy it returns kNoState, so at most kChangeRecords waits run at once.
int cVspApi::TakeChangeSlot(int& slot) {
    const DWORD wait = WaitForSingleObject(state_->poolMutex, INFINITE);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED_0) {
        return ERROR_TIMEOUT;
    }
    for (slot = 0; slot < vsp::kChangeRecords; ++slot) {
        if (state_->changeSlotFree[slot] != 0) {
            state_->changeSlotFree[slot] = 0;
            ReleaseMutex(state_->poolMutex);
            return 0;
        }
    }
    ReleaseMutex(state_->poolMutex);
    return kNoState;
}

void cVspApi::GiveChangeSlot(int slot) {
    const DWORD wait = WaitForSingleObject(state_->poolMutex, INFINITE);
    state_->changeSlotFree[slot] = 1;
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED_0) {
        ReleaseMutex(state_->poolMutex);
    }
}

// *changes is both input and output. On NT its value is sent and the driver's answer overwrites
// it; on 9x the port id is sent instead. Each waiter uses its own slot's overlapped record, so
// concurrent waits do not share an event.
int cVspApi::WaitForChanges(DWORD* changes) {
    if (const int result = ControlFirstChecks(); result != 0) {
        return result;
    }
    if (changes == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    int slot = 0;
    if (const int result = TakeChangeSlot(slot); result != 0) {
        return result;
    }
    const std::vector<BYTE> input =
        state_->ntFamily != 0 ? Words({*changes}) : Words({state_->portId});
    DWORD returned = 0;
    const int result =
        Send(state_->port, &state_->changes[slot], vsp::kIoctlWaitForChanges, input.data(),
             static_cast<DWORD>(input.size()), changes, sizeof *changes, &returned);
    // The slot is given back before the result is examined, so it returns on every path.
    GiveChangeSlot(slot);
    if (result != 0) {
        return result;
    }
    return returned == sizeof *changes ? 0 : ERROR_BAD_LENGTH;
}

int cVspApi::GetDcb(DCB* dcb) {
    if (state_ == nullptr) {
        return kNoState;
    }
    if (dcb == nullptr) {
        MessageBoxA(0, "", "1", MB_OK);
        return ERROR_INVALID_PARAMETER;
    }
    if (const int result = EnsureControl(); result != 0) {
        return result;
    }
    if (!PortOpen()) {
        return kNoPort;
    }
    // The reply is zeroed and copied out only on success. DCBlength is then set to this build's
    // DCB size, whatever the driver wrote.
    const std::vector<BYTE> input = PortIdInput();
    DCB reply;
    std::memset(static_cast<void*>(&reply), 0, sizeof reply);
    const int result = SendOn(vsp::kRecGetDcb, vsp::kIoctlGetDcb, input.data(),
                              static_cast<DWORD>(input.size()), &reply, sizeof reply, nullptr);
    if (result != 0) {
        return result;
    }
    std::memcpy(static_cast<void*>(dcb), &reply, sizeof reply);
    dcb->DCBlength = sizeof(DCB);
    return 0;
}

// The reply must be exactly 16 bytes, and it is decoded into four words in order.
int cVspApi::GetBufferStatus(VSP_BUFFER_STATUS* status) {
    if (const int result = PortFirstChecks(status == nullptr); result != 0) {
        return result;
    }
    const std::vector<BYTE> input = PortIdInput();
    BYTE reply[16] = {};
    DWORD returned = 0;
    const int result = SendOn(vsp::kRecBufferStatus, vsp::kIoctlBufferStatus, input.data(),
                              static_cast<DWORD>(input.size()), reply, sizeof reply, &returned);
    if (result != 0) {
        return result;
    }
    if (returned != sizeof reply) {
        return ERROR_BAD_LENGTH;
    }
    for (int i = 0; i < 4; ++i) {
        status->Words[i] = WordAt(reply + 4 * i);
    }
    return 0;
}

int cVspApi::SetTimeouts(VSP_TIMEOUTS* timeouts) {
    if (const int result = PortFirstChecks(timeouts == nullptr); result != 0) {
        return result;
    }
    // Five timeout words make 20 bytes, and on 9x the appended port id makes 24.
    std::vector<BYTE> input =
        Words({timeouts->ReadIntervalTimeout, timeouts->ReadTotalTimeoutMultiplier,
               timeouts->ReadTotalTimeoutConstant, timeouts->WriteTotalTimeoutMultiplier,
               timeouts->WriteTotalTimeoutConstant});
    if (state_->ntFamily == 0) {
        const std::vector<BYTE> id = Words({state_->portId});
        input.insert(input.end(), id.begin(), id.end());
    }
    return SendOn(vsp::kRecSetTimeouts, vsp::kIoctlSetTimeouts, input.data(),
                  static_cast<DWORD>(input.size()), nullptr, 0, nullptr);
}

int cVspApi::SetDebugMode(int mode) {
    if (state_ == nullptr) {
        return kNoState;
    }
    // Only modes 1 and 2 are stored; the constructor starts the mode at 0.
    if (mode != 1 && mode != 2) {
        return ERROR_INVALID_PARAMETER;
    }
    state_->debugMode = mode;
    return 0;
}

// Shared by both timing setters. NT sends the multiplier and constant, and 9x puts the port id
// before them.
int cVspApi::SetTiming(int record, DWORD code, VSP_RW_FILE_TIMING timing) {
    if (const int result = PortFirstChecks(false); result != 0) {
        return result;
    }
    const std::vector<BYTE> input =
        state_->ntFamily != 0 ? Words({timing.Multiplier, timing.Constant})
                              : Words({state_->portId, timing.Multiplier, timing.Constant});
    return SendOn(record, code, input.data(), static_cast<DWORD>(input.size()), nullptr, 0,
                  nullptr);
}

// On 9x the input is the port id plus two zero words, 12 bytes. The 8-byte reply must be complete
// before the multiplier and constant are decoded.
int cVspApi::GetTiming(int record, DWORD code, VSP_RW_FILE_TIMING* timing) {
    if (const int result = PortFirstChecks(timing == nullptr); result != 0) {
        return result;
    }
    const std::vector<BYTE> input =
        state_->ntFamily != 0 ? std::vector<BYTE>() : Words({state_->portId, 0, 0});
    BYTE reply[8] = {};
    DWORD returned = 0;
    const int result = SendOn(record, code, input.data(), static_cast<DWORD>(input.size()), reply,
                              sizeof reply, &returned);
    if (result != 0) {
        return result;
    }
    if (returned != sizeof reply) {
        return ERROR_BAD_LENGTH;
    }
    timing->Multiplier = WordAt(reply);
    timing->Constant = WordAt(reply + 4);
    return 0;
}

// Each public timing call only picks its record and control code.
int cVspApi::SetReadFileTiming(VSP_RW_FILE_TIMING timing) {
    return SetTiming(vsp::kRecSetReadTiming, vsp::kIoctlSetReadTiming, timing);
}
int cVspApi::SetWriteFileTiming(VSP_RW_FILE_TIMING timing) {
    return SetTiming(vsp::kRecSetWriteTiming, vsp::kIoctlSetWriteTiming, timing);
}
int cVspApi::GetReadFileTiming(VSP_RW_FILE_TIMING* timing) {
    return GetTiming(vsp::kRecGetReadTiming, vsp::kIoctlGetReadTiming, timing);
}
int cVspApi::GetWriteFileTiming(VSP_RW_FILE_TIMING* timing) {
    return GetTiming(vsp::kRecGetWriteTiming, vsp::kIoctlGetWriteTiming, timing);
}
