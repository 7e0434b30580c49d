/*
 * Translates serial settings between the DCB record and termios in both directions. Speeds and
 * byte sizes go through fixed tables and parity through PARODD/CMSPAR combinations. TermiosFromDcb
 * makes the settings raw first, so no bits from the earlier configuration survive. DcbFromTermios
 * reports an unlisted speed as 0, while TermiosFromDcb rejects out-of-range records before
 * changing anything.
 */
#include "pal/PAL_CommSettings.h"

#include "pal/PAL_Error.h"

namespace pal {
namespace {

struct Speed_t {
    DWORD baud;
    speed_t speed;
};
// Only these rates map both ways; any other baud is rejected.
constexpr Speed_t kSpeeds[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

struct Size_t {
    BYTE bits;
    tcflag_t flag;
};
// TermiosFromDcb indexes this by ByteSize - 5, so the entries must stay in order from 5 to 8.
constexpr Size_t kSizes[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};

const Speed_t* SpeedOfBaud(DWORD baud) {
    for (const Speed_t& entry : kSpeeds) {
        if (entry.baud == baud) {
            return &entry;
        }
    }
    return nullptr;
}

DWORD BaudOfSpeed(speed_t speed) {
    for (const Speed_t& entry : kSpeeds) {
        if (entry.speed == speed) {
            return entry.baud;
        }
    }
    return 0;
}

// With CMSPAR the parity bit is fixed: PARODD set means mark, clear means space.
BYTE ParityOf(tcflag_t cflag) {
    if ((cflag & PARENB) == 0) {
        return NOPARITY;
    }
    const bool odd = (cflag & PARODD) != 0;
    if ((cflag & CMSPAR) != 0) {
        return odd ? MARKPARITY : SPACEPARITY;
    }
    return odd ? ODDPARITY : EVENPARITY;
}

// Any unlisted value, including NOPARITY, adds no parity bits.
tcflag_t ParityFlags(BYTE parity) {
    switch (parity) {
        case ODDPARITY:
            return PARENB | PARODD;
        case EVENPARITY:
            return PARENB;
        case MARKPARITY:
            return PARENB | PARODD | CMSPAR;
        case SPACEPARITY:
            return PARENB | CMSPAR;
        default:
            return 0;
    }
}

// Clears translation, flow control, echo, signals and the size, parity, stop and hardware-flow
// bits, so the caller ORs in only what the record asks for. VMIN 1 with VTIME 0 makes a read wait
// for at least one byte.
void MakeRaw(termios& settings) {
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                               ICRNL | IXON | IXOFF | IXANY | INPCK);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
}

}  // namespace

DCB DcbFromTermios(const termios& settings) {
    DCB result;
    result.BaudRate = BaudOfSpeed(::cfgetospeed(&settings));
    for (const Size_t& size : kSizes) {
        if ((settings.c_cflag & CSIZE) == size.flag) {
            result.ByteSize = size.bits;
        }
    }
    result.Parity = ParityOf(settings.c_cflag);
    result.fParity = (settings.c_iflag & INPCK) != 0 ? 1 : 0;
    result.StopBits = (settings.c_cflag & CSTOPB) != 0 ? TWOSTOPBITS : ONESTOPBIT;
    const bool ctsRts = (settings.c_cflag & CRTSCTS) != 0;
    result.fOutxCtsFlow = ctsRts ? 1 : 0;
    result.fRtsControl = ctsRts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    // DTR is always reported as enabled, because termios keeps no DTR setting.
    result.fDtrControl = DTR_CONTROL_ENABLE;
    result.fOutX = (settings.c_iflag & IXON) != 0 ? 1 : 0;
    result.fInX = (settings.c_iflag & IXOFF) != 0 ? 1 : 0;
    result.XonChar = static_cast<char>(settings.c_cc[VSTART]);
    result.XoffChar = static_cast<char>(settings.c_cc[VSTOP]);
    return result;
}

DWORD TermiosFromDcb(const DCB& state, termios& settings) {
    const Speed_t* speed = SpeedOfBaud(state.BaudRate);
    // Checked before MakeRaw so that a rejected record leaves the settings untouched; for example,
    // 14400 baud or ByteSize 9 returns invalid-parameter.
    if (speed == nullptr || state.ByteSize < 5 || state.ByteSize > 8 ||
        state.Parity > SPACEPARITY || state.StopBits > TWOSTOPBITS) {
        return ERROR_INVALID_PARAMETER;
    }
    MakeRaw(settings);
    settings.c_cflag |= kSizes[state.ByteSize - 5].flag | ParityFlags(state.Parity);
    // Any in-range value other than ONESTOPBIT sets two stop bits.
    if (state.StopBits != ONESTOPBIT) {
        settings.c_cflag |= CSTOPB;
    }
    // Either CTS output flow or RTS handshake turns on CRTSCTS, which covers both directions.
    if (state.fOutxCtsFlow != 0 || state.fRtsControl == RTS_CONTROL_HANDSHAKE) {
        settings.c_cflag |= CRTSCTS;
    }
    if (state.fParity != 0) {
        settings.c_iflag |= INPCK;
    }
    if (state.fOutX != 0) {
        settings.c_iflag |= IXON;
    }
    if (state.fInX != 0) {
        settings.c_iflag |= IXOFF;
    }
    // The start and stop characters are written even when software flow control is off.
    settings.c_cc[VSTART] = static_cast<cc_t>(state.XonChar);
    settings.c_cc[VSTOP] = static_cast<cc_t>(state.XoffChar);
    ::cfsetispeed(&settings, speed->speed);
    ::cfsetospeed(&settings, speed->speed);
    return ERROR_SUCCESS;
}

}  // namespace pal
