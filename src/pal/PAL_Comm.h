// Serial ports by their Windows-style names, with the comm calls the program
// makes. A name resolves to <ports dir>/<NAME> when the port driver daemon
// publishes it (as given, then upper case), else to /dev/<name> when that
// is a serial device of the machine (a tty with a device behind it in
// sysfs), else to nothing (2). A "//./" or "\\.\" prefix resolves the same.
// Names that could leave those directories are invalid (123).
//
// An open port is an object of the handle table: CloseHandle closes it, and
// DuplicateHandle shares it. Failing calls return FALSE (or
// INVALID_HANDLE_VALUE) with the last-error value set.
#pragma once

#include <string>

#include "pal/PAL_CommSettings.h"
#include "pal/PAL_File.h"
#include "pal/PAL_Types.h"

namespace pal {

constexpr DWORD PURGE_TXABORT = 0x1;
constexpr DWORD PURGE_RXABORT = 0x2;
constexpr DWORD PURGE_TXCLEAR = 0x4;
constexpr DWORD PURGE_RXCLEAR = 0x8;

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout = 0;
    DWORD ReadTotalTimeoutMultiplier = 0;
    DWORD ReadTotalTimeoutConstant = 0;
    DWORD WriteTotalTimeoutMultiplier = 0;
    DWORD WriteTotalTimeoutConstant = 0;
};

struct COMSTAT {
    DWORD cbInQue = 0;
    DWORD cbOutQue = 0;
};

// The path a port name resolves to; 2 when there is none, 123 for an
// invalid name.
DWORD ResolvePortName(const std::string& name, std::string& path);

// Opens a port for reading and writing, non-blocking. Share mode 0 opens it
// exclusively: while held, other exclusive opens fail with 5, as a port in
// use does on the system we stand in for.
// Reads and writes of the handle are not served (1): the program only
// configures and probes ports.
HANDLE CreateCommFileA(const char* name, DWORD access, DWORD shareMode);

// The record maps to termios as PAL_CommSettings.h describes; SetCommState
// also sets DTR and RTS. DSR flow control has no Linux counterpart.
BOOL GetCommState(HANDLE port, DCB* state);
BOOL SetCommState(HANDLE port, const DCB* state);
BOOL GetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts);
BOOL SetCommTimeouts(HANDLE port, const COMMTIMEOUTS* timeouts);
// The kernel's queues have fixed sizes; sizes of 0 give 87.
BOOL SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue);
BOOL PurgeComm(HANDLE port, DWORD flags);
BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status);

}  // namespace pal
