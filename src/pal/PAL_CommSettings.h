// The serial-port control record and its translation to and from the
// terminal settings of Linux. Pure functions: the comm calls apply them to
// a port, the port driver daemon reads a client's settings back through
// them.
#pragma once

#include <termios.h>

#include "pal/PAL_Types.h"

namespace pal {

constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE MARKPARITY = 3;
constexpr BYTE SPACEPARITY = 4;
constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE ONE5STOPBITS = 1;
constexpr BYTE TWOSTOPBITS = 2;
constexpr DWORD DTR_CONTROL_DISABLE = 0;
constexpr DWORD DTR_CONTROL_ENABLE = 1;
constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_DISABLE = 0;
constexpr DWORD RTS_CONTROL_ENABLE = 1;
constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;

// The serial-port control record, in the layout of the system's.
struct DCB {
    DWORD DCBlength = sizeof(DCB);
    DWORD BaudRate = 0;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved = 0;
    WORD XonLim = 0;
    WORD XoffLim = 0;
    BYTE ByteSize = 8;
    BYTE Parity = NOPARITY;
    BYTE StopBits = ONESTOPBIT;
    char XonChar = 0x11;
    char XoffChar = 0x13;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
    WORD wReserved1 = 0;

    DCB()
        : fBinary(1),
          fParity(0),
          fOutxCtsFlow(0),
          fOutxDsrFlow(0),
          fDtrControl(0),
          fDsrSensitivity(0),
          fTXContinueOnXoff(0),
          fOutX(0),
          fInX(0),
          fErrorChar(0),
          fNull(0),
          fRtsControl(0),
          fAbortOnError(0),
          fDummy2(0) {}
};
static_assert(sizeof(DCB) == 28, "DCB must keep the system's layout");

// What GetCommState reports for these settings: baud (0 for a speed outside
// the table), data bits, parity (mark and space from CMSPAR), stop bits,
// RTS/CTS and XON/XOFF flow and their characters. DTR is reported enabled
// and RTS enabled or handshaking: termios keeps no modem-line state.
DCB DcbFromTermios(const termios& settings);

// Applies state to settings as SetCommState does: raw binary mode (no line
// editing, echo, signals or translation; reads return at the first byte),
// the receiver on, modem status ignored, then the record's line settings.
// 1.5 stop bits become two. DSR flow and the modem lines are not terminal
// settings and are left to the caller. Returns 0, or 87 with settings
// untouched for a baud outside the table, a size outside 5..8, or a parity
// or stop-bits value out of range.
DWORD TermiosFromDcb(const DCB& state, termios& settings);

}  // namespace pal
