// cVspApi: the program's client of the virtual serial port driver. One object
// serves the application side of at most one port at a time and registers
// and removes ports. Members return 0 or a Windows error code and never
// throw; a few failures also show a fixed English message box
// (pal::MessageBoxA).
//
// Threads: each request kind has its own overlapped record, so requests of
// different kinds may run at once on different threads; two requests of one
// kind must not overlap, except WaitForChanges (up to 20 at once, its slots
// guarded by the pool mutex). Open, Close and destruction must not run
// concurrently with anything else on the object.
//
// On Linux the driver is the port driver daemon behind the pal devices
// \\.\VSP-CONTROL, \\.\VSPW32IF.VXD and \\.\backdoor.NAME. Where the driver
// took the address of a name or of data, the devices take the bytes
// themselves (another process cannot follow a 4-byte address).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pal/PAL_CommSettings.h"
#include "pal/PAL_Device.h"
#include "pal/PAL_Types.h"
#include "vsp/quorvel_vspapi.h"

namespace vsp {

constexpr pal::DWORD kVspApiVersion = VSP_API_VERSION;

// The driver's request codes: device type 1234, buffered, write access.
constexpr pal::DWORD VspIoctl(pal::DWORD function) {
    return (1234u << 16) | (2u << 14) | (function << 2);
}
constexpr pal::DWORD kIoctlDriverVersion = VspIoctl(0x801);
constexpr pal::DWORD kIoctlRead = VspIoctl(0x802);
constexpr pal::DWORD kIoctlWrite = VspIoctl(0x803);
constexpr pal::DWORD kIoctlSetTimeouts = VspIoctl(0x804);
constexpr pal::DWORD kIoctlSetModemStatus = VspIoctl(0x808);
constexpr pal::DWORD kIoctlGetModemControl = VspIoctl(0x809);
constexpr pal::DWORD kIoctlWaitForChanges = VspIoctl(0x80A);
constexpr pal::DWORD kIoctlOpenPort9x = VspIoctl(0x80B);
constexpr pal::DWORD kIoctlClosePort9x = VspIoctl(0x80C);
constexpr pal::DWORD kIoctlBufferStatus = VspIoctl(0x80D);
constexpr pal::DWORD kIoctlGetDcb = VspIoctl(0x80E);
constexpr pal::DWORD kIoctlOpenCount = VspIoctl(0x80F);
constexpr pal::DWORD kIoctlAddPort = VspIoctl(0x810);
constexpr pal::DWORD kIoctlDeletePort = VspIoctl(0x811);
constexpr pal::DWORD kIoctlIsVirtualPort = VspIoctl(0x812);
constexpr pal::DWORD kIoctlGetReadTiming = VspIoctl(0x814);
constexpr pal::DWORD kIoctlSetReadTiming = VspIoctl(0x815);
constexpr pal::DWORD kIoctlGetWriteTiming = VspIoctl(0x816);
constexpr pal::DWORD kIoctlSetWriteTiming = VspIoctl(0x817);
static_assert(kIoctlDriverVersion == 0x4D2A004 && kIoctlGetWriteTiming == 0x4D2A058);

constexpr const char* kControlDeviceNt = "\\\\.\\VSP-CONTROL";
constexpr const char* kControlDevice9x = "\\\\.\\VSPW32IF.VXD";
// The vendor key of the port registrations, below HKEY_LOCAL_MACHINE.
constexpr const char* kVendorEnumKey = "SOFTWARE\\Tessaline\\Virtual Serial Port\\Enum\\";

// Open and the registry members take names of at most these many characters.
constexpr std::size_t kMaxOpenNameLength = 81;
constexpr std::size_t kMaxRegisteredNameLength = 80;

constexpr int kRequestRecords = 16;
constexpr int kChangeRecords = 20;

// The request records, one per kind, in this order.
enum Record_t : int {
    kRecRead,
    kRecWrite,
    kRecDriverVersion,
    kRecSetTimeouts,
    kRecSetModemStatus,
    kRecGetModemControl,
    kRecOpenCount,
    kRecBufferStatus,
    kRecGetDcb,
    kRecIsVirtualPort,
    kRecAddPort,
    kRecDeletePort,
    kRecSetReadTiming,
    kRecGetReadTiming,
    kRecSetWriteTiming,
    kRecGetWriteTiming,
};

// Records whose events the constructor makes; Open makes the others.
constexpr bool IsConstructorRecord(int record) {
    return record == kRecOpenCount || record == kRecIsVirtualPort || record == kRecAddPort ||
           record == kRecDeletePort;
}

namespace testhooks {
// The step of the control device's wait (1000 ms); 0 restores it. Other
// processes set QUORVEL_VSP_WAIT_STEP_MS (1 to 1000) instead.
void SetControlWaitStep(pal::DWORD milliseconds);
// The next state allocations fail.
void FailStateAllocations(unsigned count);
}  // namespace testhooks

}  // namespace vsp

// The state record: heap-allocated, zero-filled as a whole.
struct VSP_STATE {
    pal::HANDLE control;  // INVALID_HANDLE_VALUE until opened
    pal::HANDLE port;     // 9x: a copy of control while a port is open
    pal::OVERLAPPED requests[vsp::kRequestRecords];
    pal::OVERLAPPED changes[vsp::kChangeRecords];
    pal::BYTE changeSlotFree[vsp::kChangeRecords];  // pool mutex
    pal::HANDLE poolMutex;
    pal::BYTE ntFamily;
    pal::DWORD portId;  // 9x only
    pal::DWORD ownerProcess;
    char portName[260];
    std::int32_t debugMode;
    pal::HKEY portKey;  // 0 when none
};

// A struct, as the C header declares it.
struct cVspApi {
public:
    cVspApi();
    ~cVspApi();
    cVspApi(const cVspApi&) = delete;
    // Copies the state pointer only: both objects then share one state, and
    // only one of them may be destroyed.
    cVspApi& operator=(const cVspApi& other);

    int Open(char* name);
    int Close();
    int Read(unsigned char* buffer, int size, pal::DWORD* read);
    int Write(unsigned char* data, int size, pal::DWORD* written);
    int DllVersion(pal::DWORD* version);
    int DriverVersion(pal::DWORD* version);
    int SetVirtualModemStatusLines(pal::DWORD lines);
    int GetVirtualModemControlLines(pal::DWORD* lines);
    int GetOpenCount(char* name, pal::DWORD* count);
    int WaitForChanges(pal::DWORD* changes);
    int GetDcb(pal::DCB* dcb);
    int GetBufferStatus(VSP_BUFFER_STATUS* status);
    int SetTimeouts(VSP_TIMEOUTS* timeouts);
    int SetDebugMode(int mode);
    int SetReadFileTiming(VSP_RW_FILE_TIMING timing);
    int SetWriteFileTiming(VSP_RW_FILE_TIMING timing);
    int GetReadFileTiming(VSP_RW_FILE_TIMING* timing);
    int GetWriteFileTiming(VSP_RW_FILE_TIMING* timing);

    // Registration (VSP_Registration).
    int AddSerialPort(char* name);
    int DeleteSerialPort(char* name);
    int IsVirtualPort(char* name, pal::DWORD* answer);
    int SetDeviceOptions(char* name, pal::DWORD options);
    int GetDeviceOptions(char* name, pal::DWORD* options);

private:
    int EnsureControl();
    int RegistrationChecks(char* name, bool nullResult = false);
    int PortFirstChecks(bool nullArgument);
    int ControlFirstChecks();
    // The input of a port request that carries only the port: none on the NT
    // family, the port id on the 9x family.
    std::vector<pal::BYTE> PortIdInput() const;
    int EnsureControlNt();
    int EnsureControl9x();
    bool PortOpen() const;
    // Sends one request with a record; without an event on the record the
    // request is sent synchronously. 0 or the Windows error.
    int Send(pal::HANDLE device, pal::OVERLAPPED* record, pal::DWORD code, const void* input,
             pal::DWORD inputSize, void* output, pal::DWORD outputSize, pal::DWORD* returned);
    int SendOn(int record, pal::DWORD code, const void* input, pal::DWORD inputSize, void* output,
               pal::DWORD outputSize, pal::DWORD* returned);
    int OpenApplicationSide(const char* name);
    void OpenPortKey();
    void CreatePortObjects(bool& complete);
    void ReleasePortObjects();
    int TakeChangeSlot(int& slot);
    void GiveChangeSlot(int slot);
    // A port request of the 9x family carries the port id; returns the
    // input with the id placed where the request wants it.
    int GetTiming(int record, pal::DWORD code, VSP_RW_FILE_TIMING* timing);
    int SetTiming(int record, pal::DWORD code, VSP_RW_FILE_TIMING timing);

    // Registration helpers (VSP_Registration).
    int RegisterNt(const char* name);
    int Register9x(const char* name);
    int RegisterCommon(const char* name);
    int UnregisterNt(const char* name);
    int Unregister9x(const char* name);

    VSP_STATE* state_;
};
