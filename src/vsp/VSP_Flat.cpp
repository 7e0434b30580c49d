// The flat functions over cVspApi that other programs call (the C header
// quorvel_vspapi.h). Each returns 87 for a null object.
#include <cstring>
#include <new>

#include "pal/PAL_Error.h"
#include "vsp/VSP_Api.h"
#include "vsp/quorvel_vspapi.h"

namespace {
constexpr int kNullObject = pal::ERROR_INVALID_PARAMETER;
}  // namespace

extern "C" {

// When the nothrow allocation fails, *object is left null and 0 is still returned, so a caller has
// to test the pointer. Every later flat call on that null pointer returns 87.
int cVspApiConstruct(cVspApi** object) {
    if (object == nullptr) {
        return kNullObject;
    }
    *object = new (std::nothrow) cVspApi();
    return 0;
}

// Runs ~cVspApi, which releases what the object opened; the pointer must not be used afterwards. A
// null object deletes nothing and returns 87.
int cVspApiDestruct(cVspApi* object) {
    if (object == nullptr) {
        return kNullObject;
    }
    delete object;
    return 0;
}

int cVspApiOpen(cVspApi* object, char* name) {
    return object == nullptr ? kNullObject : object->Open(name);
}

int cVspApiClose(cVspApi* object) {
    return object == nullptr ? kNullObject : object->Close();
}

int cVspApiRead(cVspApi* object, unsigned char* buffer, int size, uint32_t* read) {
    return object == nullptr ? kNullObject : object->Read(buffer, size, read);
}

int cVspApiWrite(cVspApi* object, unsigned char* data, int size, uint32_t* written) {
    return object == nullptr ? kNullObject : object->Write(data, size, written);
}

// One function under both names: the driver's own version is available
// through the member DriverVersion only.
int cVspApiDllVersion(cVspApi* object, uint32_t* version) {
    return object == nullptr ? kNullObject : object->DllVersion(version);
}

// The GCC alias attribute makes this symbol a second name for cVspApiDllVersion's definition, so
// both names share one address and both report the client's own version.
int cVspApiDriverVersion(cVspApi* object, uint32_t* version)
    __attribute__((alias("cVspApiDllVersion")));

int cVspApiSetVirtualMsl(cVspApi* object, uint32_t lines) {
    return object == nullptr ? kNullObject : object->SetVirtualModemStatusLines(lines);
}

int cVspApiGetVirtualMcl(cVspApi* object, uint32_t* lines) {
    return object == nullptr ? kNullObject : object->GetVirtualModemControlLines(lines);
}

int cVspApiGetOpenCount(cVspApi* object, char* name, uint32_t* count) {
    return object == nullptr ? kNullObject : object->GetOpenCount(name, count);
}

int cVspApiWaitForChanges(cVspApi* object, uint32_t* changes) {
    return object == nullptr ? kNullObject : object->WaitForChanges(changes);
}

// VSP_DCB and pal::DCB are distinct types of one size, so the record is moved between them byte
// for byte, both into the member call and out of it.
int cVspApiGetDcb(cVspApi* object, VSP_DCB* dcb) {
    if (object == nullptr) {
        return kNullObject;
    }
    // A null pointer is passed through so that the member itself chooses and returns its error for
    // a missing record.
    if (dcb == nullptr) {
        return object->GetDcb(nullptr);
    }
    static_assert(sizeof(VSP_DCB) == sizeof(pal::DCB));
    pal::DCB record;
    // The caller's record is copied in first, so the member starts from the caller's contents
    // rather than from an uninitialised record.
    std::memcpy(static_cast<void*>(&record), dcb, sizeof record);
    const int result = object->GetDcb(&record);
    // The caller's record is overwritten only on success; after any failure it keeps exactly what
    // the caller passed in.
    if (result == 0) {
        std::memcpy(static_cast<void*>(dcb), &record, sizeof record);
    }
    return result;
}

int cVspApiGetBufferStatus(cVspApi* object, VSP_BUFFER_STATUS* status) {
    return object == nullptr ? kNullObject : object->GetBufferStatus(status);
}

int cVspApiSetTimeouts(cVspApi* object, VSP_TIMEOUTS* timeouts) {
    return object == nullptr ? kNullObject : object->SetTimeouts(timeouts);
}

int cVspApiSetDebugMode(cVspApi* object, int mode) {
    return object == nullptr ? kNullObject : object->SetDebugMode(mode);
}

int cVspApiAddSerialPort(cVspApi* object, char* name) {
    return object == nullptr ? kNullObject : object->AddSerialPort(name);
}

int cVspApiDeleteSerialPort(cVspApi* object, char* name) {
    return object == nullptr ? kNullObject : object->DeleteSerialPort(name);
}

int cVspApiIsVirtualPort(cVspApi* object, char* name, uint32_t* answer) {
    return object == nullptr ? kNullObject : object->IsVirtualPort(name, answer);
}

int cVspApiSetDeviceOptions(cVspApi* object, char* name, uint32_t options) {
    return object == nullptr ? kNullObject : object->SetDeviceOptions(name, options);
}

int cVspApiGetDeviceOptions(cVspApi* object, char* name, uint32_t* options) {
    return object == nullptr ? kNullObject : object->GetDeviceOptions(name, options);
}

// The two words are packed into the timing record in declaration order, multiplier first and then
// constant, matching the order of the C signature.
int cVspApiSetReadFileTiming(cVspApi* object, uint32_t multiplier, uint32_t constant) {
    return object == nullptr ? kNullObject
                             : object->SetReadFileTiming(VSP_RW_FILE_TIMING{multiplier, constant});
}

int cVspApiGetReadFileTiming(cVspApi* object, VSP_RW_FILE_TIMING* timing) {
    return object == nullptr ? kNullObject : object->GetReadFileTiming(timing);
}

int cVspApiSetWriteFileTiming(cVspApi* object, uint32_t multiplier, uint32_t constant) {
    return object == nullptr ? kNullObject
                             : object->SetWriteFileTiming(VSP_RW_FILE_TIMING{multiplier, constant});
}

int cVspApiGetWriteFileTiming(cVspApi* object, VSP_RW_FILE_TIMING* timing) {
    return object == nullptr ? kNullObject : object->GetWriteFileTiming(timing);
}

}  // extern "C"
