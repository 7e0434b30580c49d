/* The virtual serial port driver client as other programs call it: an
 * opaque client object and flat functions over it. Every function returns 0
 * or a Windows error code (87 for a null object); none of them throws.
 *
 * Link with libquorvel_vspapi.so. Word fields are 32-bit, as the driver's
 * words are; a port name is a NUL-terminated narrow text such as "COM5". */
#ifndef QUORVEL_VSPAPI_H
#define QUORVEL_VSPAPI_H

#include <stdint.h>

/* The client: a structure with members in C++, opaque in C, named without a
 * tag in the prototypes so both languages read them alike. */
#ifdef __cplusplus
struct cVspApi;
extern "C" {
#else
typedef struct cVspApi cVspApi;
#endif

/* Five words the driver takes in order and unchanged. */
typedef struct VSP_TIMEOUTS {
    uint32_t ReadIntervalTimeout;
    uint32_t ReadTotalTimeoutMultiplier;
    uint32_t ReadTotalTimeoutConstant;
    uint32_t WriteTotalTimeoutMultiplier;
    uint32_t WriteTotalTimeoutConstant;
} VSP_TIMEOUTS;

/* Four words as the driver reports them. */
typedef struct VSP_BUFFER_STATUS {
    uint32_t Words[4];
} VSP_BUFFER_STATUS;

typedef struct VSP_RW_FILE_TIMING {
    uint32_t Multiplier;
    uint32_t Constant;
} VSP_RW_FILE_TIMING;

/* The system's 28-byte serial-port control record. */
typedef struct VSP_DCB {
    uint32_t DCBlength;
    uint32_t BaudRate;
    uint32_t fBinary : 1;
    uint32_t fParity : 1;
    uint32_t fOutxCtsFlow : 1;
    uint32_t fOutxDsrFlow : 1;
    uint32_t fDtrControl : 2;
    uint32_t fDsrSensitivity : 1;
    uint32_t fTXContinueOnXoff : 1;
    uint32_t fOutX : 1;
    uint32_t fInX : 1;
    uint32_t fErrorChar : 1;
    uint32_t fNull : 1;
    uint32_t fRtsControl : 2;
    uint32_t fAbortOnError : 1;
    uint32_t fDummy2 : 17;
    uint16_t wReserved;
    uint16_t XonLim;
    uint16_t XoffLim;
    uint8_t ByteSize;
    uint8_t Parity;
    uint8_t StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    uint16_t wReserved1;
} VSP_DCB;

#ifdef __cplusplus
static_assert(sizeof(VSP_DCB) == 28, "the DCB is 28 bytes");
#else
_Static_assert(sizeof(VSP_DCB) == 28, "the DCB is 28 bytes");
#endif

/* This client's version; the driver must report the same. */
#define VSP_API_VERSION 234

int cVspApiConstruct(cVspApi** object);
int cVspApiDestruct(cVspApi* object);

int cVspApiOpen(cVspApi* object, char* name);
int cVspApiClose(cVspApi* object);
int cVspApiRead(cVspApi* object, unsigned char* buffer, int size, uint32_t* read);
int cVspApiWrite(cVspApi* object, unsigned char* data, int size, uint32_t* written);

/* Both give the client's own version, 234. */
int cVspApiDllVersion(cVspApi* object, uint32_t* version);
int cVspApiDriverVersion(cVspApi* object, uint32_t* version);

int cVspApiSetVirtualMsl(cVspApi* object, uint32_t lines);
int cVspApiGetVirtualMcl(cVspApi* object, uint32_t* lines);
int cVspApiGetOpenCount(cVspApi* object, char* name, uint32_t* count);
int cVspApiWaitForChanges(cVspApi* object, uint32_t* changes);
int cVspApiGetDcb(cVspApi* object, VSP_DCB* dcb);
int cVspApiGetBufferStatus(cVspApi* object, VSP_BUFFER_STATUS* status);
int cVspApiSetTimeouts(cVspApi* object, VSP_TIMEOUTS* timeouts);
int cVspApiSetDebugMode(cVspApi* object, int mode);

/* These four convert the name to upper case in the caller's buffer. */
int cVspApiAddSerialPort(cVspApi* object, char* name);
int cVspApiDeleteSerialPort(cVspApi* object, char* name);
int cVspApiSetDeviceOptions(cVspApi* object, char* name, uint32_t options);
int cVspApiGetDeviceOptions(cVspApi* object, char* name, uint32_t* options);
int cVspApiIsVirtualPort(cVspApi* object, char* name, uint32_t* answer);

int cVspApiSetReadFileTiming(cVspApi* object, uint32_t multiplier, uint32_t constant);
int cVspApiGetReadFileTiming(cVspApi* object, VSP_RW_FILE_TIMING* timing);
int cVspApiSetWriteFileTiming(cVspApi* object, uint32_t multiplier, uint32_t constant);
int cVspApiGetWriteFileTiming(cVspApi* object, VSP_RW_FILE_TIMING* timing);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_VSPAPI_H */
