/*
 * Tests the two conversions between DCB records and termios settings. TermiosFromDcb writes a
 * record into an existing termios and returns ERROR_SUCCESS or ERROR_INVALID_PARAMETER, and
 * DcbFromTermios builds a record back from a termios. Most tests start from CookedSettings, which
 * has many flags switched on, so any flag the conversion fails to clear shows up. Record supplies
 * a record with a chosen baud rate. The tests check the speed table, each field's flags, the
 * raw-mode flags, refusal of out-of-range values, and a round trip of every record termios can
 * represent.
 */
#include "pal/PAL_CommSettings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pal/PAL_Error.h"

namespace {

// Settings as a fresh terminal has them: line editing, echo, signals and
// translation on, so raw mode has something to clear.
termios CookedSettings() {
    // Value-initialised so every flag and character not set below is zero.
    termios settings{};
    settings.c_iflag = BRKINT | ICRNL | IXON | IXANY | INLCR | IGNCR | ISTRIP | PARMRK | IGNBRK;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_lflag = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
    settings.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
    // VMIN 0 and VTIME 5 differ from the 1 and 0 that raw mode must leave, so the test sees that
    // they were overwritten.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 5;
    // These start and stop characters are expected to be replaced by the record's XonChar and
    // XoffChar.
    settings.c_cc[VSTART] = 0x11;
    settings.c_cc[VSTOP] = 0x13;
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    return settings;
}

// Only BaudRate is assigned here; the rest comes from DCB's own default initialisation. The field
// cases that do not set ByteSize or Parity expect CS8 without PARENB, so that default reads as 8
// bits, no parity and one stop bit.
pal::DCB Record(pal::DWORD baud) {
    pal::DCB state;
    state.BaudRate = baud;
    return state;
}

struct SpeedCase {
    pal::DWORD baud;
    speed_t speed;
};
// Baud numbers paired with termios speed constants, used both by the per-speed test and by the
// round trip.
constexpr SpeedCase kSpeeds[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

TEST(CommSettingsTest, EveryBaudOfTheTableBothWays) {
    for (const SpeedCase& c : kSpeeds) {
        termios settings = CookedSettings();
        // One conversion must set both the input and the output speed.
        ASSERT_EQ(pal::TermiosFromDcb(Record(c.baud), settings), pal::ERROR_SUCCESS) << c.baud;
        EXPECT_EQ(::cfgetospeed(&settings), c.speed) << c.baud;
        EXPECT_EQ(::cfgetispeed(&settings), c.speed) << c.baud;
        EXPECT_EQ(pal::DcbFromTermios(settings).BaudRate, c.baud);
    }
}

TEST(CommSettingsTest, SpeedOutsideTheTableReadsAsZero) {
    termios settings = CookedSettings();
    ::cfsetospeed(&settings, B50);
    EXPECT_EQ(pal::DcbFromTermios(settings).BaudRate, 0u);
}

struct FieldCase {
    const char* what;
    void (*set)(pal::DCB&);
    tcflag_t cflag;  // of kCflagBits, exactly these are set
    tcflag_t iflag;  // of kIflagBits, exactly these are set
};
// Only the bits the conversion owns are compared, so flags such as CREAD or HUPCL do not affect
// these expectations.
constexpr tcflag_t kCflagBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
constexpr tcflag_t kIflagBits = IXON | IXOFF | INPCK;

// CookedSettings starts with CS7|PARENB|PARODD|CSTOPB|CRTSCTS, so a case like "8 bits" shows the
// leftover bits being cleared. Mark parity is CMSPAR with PARODD and space is CMSPAR without it.
// 1.5 stop bits sets CSTOPB, the same as 2, and DSR flow sets none of these bits.
const FieldCase kFields[] = {
    {"5 bits", [](pal::DCB& s) { s.ByteSize = 5; }, CS5, 0},
    {"6 bits", [](pal::DCB& s) { s.ByteSize = 6; }, CS6, 0},
    {"7 bits", [](pal::DCB& s) { s.ByteSize = 7; }, CS7, 0},
    {"8 bits", [](pal::DCB& s) { s.ByteSize = 8; }, CS8, 0},
    {"odd", [](pal::DCB& s) { s.Parity = pal::ODDPARITY; }, CS8 | PARENB | PARODD, 0},
    {"even", [](pal::DCB& s) { s.Parity = pal::EVENPARITY; }, CS8 | PARENB, 0},
    {"mark", [](pal::DCB& s) { s.Parity = pal::MARKPARITY; }, CS8 | PARENB | PARODD | CMSPAR, 0},
    {"space", [](pal::DCB& s) { s.Parity = pal::SPACEPARITY; }, CS8 | PARENB | CMSPAR, 0},
    {"parity check", [](pal::DCB& s) { s.fParity = 1; }, CS8, INPCK},
    {"1.5 stop bits", [](pal::DCB& s) { s.StopBits = pal::ONE5STOPBITS; }, CS8 | CSTOPB, 0},
    {"2 stop bits", [](pal::DCB& s) { s.StopBits = pal::TWOSTOPBITS; }, CS8 | CSTOPB, 0},
    {"CTS out", [](pal::DCB& s) { s.fOutxCtsFlow = 1; }, CS8 | CRTSCTS, 0},
    {"RTS handshake", [](pal::DCB& s) { s.fRtsControl = pal::RTS_CONTROL_HANDSHAKE; },
     CS8 | CRTSCTS, 0},
    {"XON/XOFF out", [](pal::DCB& s) { s.fOutX = 1; }, CS8, IXON},
    {"XON/XOFF in", [](pal::DCB& s) { s.fInX = 1; }, CS8, IXOFF},
    {"DSR flow", [](pal::DCB& s) { s.fOutxDsrFlow = 1; }, CS8, 0},
};

// Each field sets exactly its own flags, whatever the terminal had before.
TEST(CommSettingsTest, EachFieldSetsItsFlagsOnly) {
    for (const FieldCase& c : kFields) {
        pal::DCB state = Record(4800);
        c.set(state);
        termios settings = CookedSettings();
        ASSERT_EQ(pal::TermiosFromDcb(state, settings), pal::ERROR_SUCCESS) << c.what;
        // Masking and then comparing exactly means no extra flag of the masked set may be on.
        EXPECT_EQ(settings.c_cflag & kCflagBits, c.cflag) << c.what;
        EXPECT_EQ(settings.c_iflag & kIflagBits, c.iflag) << c.what;
    }
}

// The same flags read back as the record GetCommState reports.
TEST(CommSettingsTest, FlagsReadBackAsTheRecord) {
    struct Case {
        const char* what;
        tcflag_t cflag;
        tcflag_t iflag;
        pal::BYTE size, parity, stopBits;
        unsigned cts, rts, outX, inX, checked;
    };
    // "CMSPAR without parity" reads back as NOPARITY because PARENB is clear. "7O2" carries INPCK,
    // so fParity comes back as 1.
    const Case cases[] = {
        {"8N1", CS8, 0, 8, pal::NOPARITY, pal::ONESTOPBIT, 0, pal::RTS_CONTROL_ENABLE, 0, 0, 0},
        {"5 bits", CS5, 0, 5, pal::NOPARITY, pal::ONESTOPBIT, 0, pal::RTS_CONTROL_ENABLE, 0, 0, 0},
        {"6 bits", CS6, 0, 6, pal::NOPARITY, pal::ONESTOPBIT, 0, pal::RTS_CONTROL_ENABLE, 0, 0, 0},
        {"7O2", CS7 | PARENB | PARODD | CSTOPB, INPCK, 7, pal::ODDPARITY, pal::TWOSTOPBITS, 0,
         pal::RTS_CONTROL_ENABLE, 0, 0, 1},
        {"even", CS8 | PARENB, 0, 8, pal::EVENPARITY, pal::ONESTOPBIT, 0, pal::RTS_CONTROL_ENABLE,
         0, 0, 0},
        {"mark", CS8 | PARENB | PARODD | CMSPAR, 0, 8, pal::MARKPARITY, pal::ONESTOPBIT, 0,
         pal::RTS_CONTROL_ENABLE, 0, 0, 0},
        {"space", CS8 | PARENB | CMSPAR, 0, 8, pal::SPACEPARITY, pal::ONESTOPBIT, 0,
         pal::RTS_CONTROL_ENABLE, 0, 0, 0},
        {"CMSPAR without parity", CS8 | CMSPAR | PARODD, 0, 8, pal::NOPARITY, pal::ONESTOPBIT, 0,
         pal::RTS_CONTROL_ENABLE, 0, 0, 0},
        {"RTS/CTS", CS8 | CRTSCTS, 0, 8, pal::NOPARITY, pal::ONESTOPBIT, 1,
         pal::RTS_CONTROL_HANDSHAKE, 0, 0, 0},
        {"XON/XOFF", CS8, IXON | IXOFF, 8, pal::NOPARITY, pal::ONESTOPBIT, 0,
         pal::RTS_CONTROL_ENABLE, 1, 1, 0},
    };
    for (const Case& c : cases) {
        termios settings{};
        settings.c_cflag = c.cflag;
        settings.c_iflag = c.iflag;
        settings.c_cc[VSTART] = 'Q';
        settings.c_cc[VSTOP] = 'S';
        ::cfsetospeed(&settings, B19200);
        const pal::DCB state = pal::DcbFromTermios(settings);
        // DCBlength, fBinary and fDtrControl are expected to be the same whatever flags the
        // termios has.
        EXPECT_EQ(state.DCBlength, 28u) << c.what;
        EXPECT_EQ(state.BaudRate, 19200u) << c.what;
        EXPECT_EQ(state.fBinary, 1u) << c.what;
        EXPECT_EQ(state.ByteSize, c.size) << c.what;
        EXPECT_EQ(state.Parity, c.parity) << c.what;
        EXPECT_EQ(state.StopBits, c.stopBits) << c.what;
        EXPECT_EQ(state.fParity, c.checked) << c.what;
        EXPECT_EQ(state.fOutxCtsFlow, c.cts) << c.what;
        EXPECT_EQ(state.fRtsControl, c.rts) << c.what;
        EXPECT_EQ(state.fDtrControl, pal::DTR_CONTROL_ENABLE) << c.what;
        EXPECT_EQ(state.fOutX, c.outX) << c.what;
        EXPECT_EQ(state.fInX, c.inX) << c.what;
        // The flow characters come from VSTART and VSTOP, which were set to 'Q' and 'S' above.
        EXPECT_EQ(state.XonChar, 'Q') << c.what;
        EXPECT_EQ(state.XoffChar, 'S') << c.what;
    }
}

// Raw binary mode clears input translation, output processing, echo, canonical mode and signals.
// It sets CLOCAL and CREAD. VMIN 1 and VTIME 0 make a read wait for at least one byte with no
// inter-byte timer.
TEST(CommSettingsTest, RawBinaryModeWhateverTheTerminalHad) {
    termios settings = CookedSettings();
    pal::DCB state = Record(4800);
    state.XonChar = 'A';
    state.XoffChar = 'B';
    ASSERT_EQ(pal::TermiosFromDcb(state, settings), pal::ERROR_SUCCESS);
    EXPECT_EQ(settings.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                  IXOFF | IXANY | INPCK),
              0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    // HUPCL lies outside what the conversion touches, so it stays as CookedSettings set it.
    EXPECT_EQ(settings.c_cflag & HUPCL, static_cast<tcflag_t>(HUPCL)) << "left as it was";
    EXPECT_EQ(settings.c_cc[VMIN], 1);
    EXPECT_EQ(settings.c_cc[VTIME], 0);
    EXPECT_EQ(settings.c_cc[VSTART], 'A');
    EXPECT_EQ(settings.c_cc[VSTOP], 'B');
}

// Each case must return ERROR_INVALID_PARAMETER and leave the termios byte for byte unchanged, so
// validation has to finish before anything is written. Baud 4801 shows that a rate must match the
// table exactly and is not rounded.
TEST(CommSettingsTest, OutOfRangeGives87AndLeavesTheSettings) {
    struct Case {
        const char* what;
        void (*set)(pal::DCB&);
    };
    const Case cases[] = {
        {"baud 0", [](pal::DCB& s) { s.BaudRate = 0; }},
        {"baud 4801", [](pal::DCB& s) { s.BaudRate = 4801; }},
        {"baud 128000", [](pal::DCB& s) { s.BaudRate = 128000; }},
        {"4 bits", [](pal::DCB& s) { s.ByteSize = 4; }},
        {"9 bits", [](pal::DCB& s) { s.ByteSize = 9; }},
        {"parity 5", [](pal::DCB& s) { s.Parity = 5; }},
        {"stop bits 3", [](pal::DCB& s) { s.StopBits = 3; }},
    };
    for (const Case& c : cases) {
        pal::DCB state = Record(4800);
        c.set(state);
        const termios before = CookedSettings();
        termios settings = before;
        EXPECT_EQ(pal::TermiosFromDcb(state, settings), pal::ERROR_INVALID_PARAMETER) << c.what;
        // Both values are copies of the same CookedSettings result, so even padding bytes compare
        // equal unless the call wrote to them.
        EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0) << c.what;
    }
}

// A record of the round trip: flow is a bit set (1 RTS/CTS, 2 XON/XOFF out,
// 4 XON/XOFF in) that also varies the flow characters.
pal::DCB LineRecord(pal::DWORD baud, pal::BYTE size, pal::BYTE parity, pal::BYTE stop,
                    unsigned flow) {
    pal::DCB state = Record(baud);
    state.ByteSize = size;
    state.Parity = parity;
    state.StopBits = stop;
    // fParity is on exactly when a parity is chosen, matching the INPCK that the field cases
    // expect.
    state.fParity = parity != pal::NOPARITY ? 1 : 0;
    state.fOutxCtsFlow = flow & 1;
    state.fRtsControl = (flow & 1) != 0 ? pal::RTS_CONTROL_HANDSHAKE : pal::RTS_CONTROL_ENABLE;
    state.fOutX = (flow >> 1) & 1;
    state.fInX = (flow >> 2) & 1;
    // Each flow value shifts both characters. For example, flow 5 means RTS/CTS plus XON/XOFF in,
    // and gives 0x16 and 0x18, so a mix-up between flow settings shows as a character mismatch.
    state.XonChar = static_cast<char>(0x11 + flow);
    state.XoffChar = static_cast<char>(0x13 + flow);
    return state;
}

::testing::AssertionResult SameLine(const pal::DCB& in, const pal::DCB& out) {
    // Compares only the fields that should survive the trip; DCBlength, fBinary and fDtrControl
    // are fixed by DcbFromTermios and are left out.
    const bool same = out.BaudRate == in.BaudRate && out.ByteSize == in.ByteSize &&
                      out.Parity == in.Parity && out.fParity == in.fParity &&
                      out.StopBits == in.StopBits && out.fOutxCtsFlow == in.fOutxCtsFlow &&
                      out.fRtsControl == in.fRtsControl && out.fOutX == in.fOutX &&
                      out.fInX == in.fInX && out.XonChar == in.XonChar &&
                      out.XoffChar == in.XoffChar;
    if (same) {
        return ::testing::AssertionSuccess();
    }
    // Flow is printed as three digits in the order CTS, XON/XOFF out, XON/XOFF in.
    return ::testing::AssertionFailure()
           << in.BaudRate << " baud, " << int{in.ByteSize} << " bits, parity " << int{in.Parity}
           << ", stop " << int{in.StopBits} << ", flow " << in.fOutxCtsFlow << in.fOutX << in.fInX
           << " came back as " << out.BaudRate << " baud, " << int{out.ByteSize} << " bits, parity "
           << int{out.Parity} << ", stop " << int{out.StopBits} << ", flow " << out.fOutxCtsFlow
           << out.fOutX << out.fInX;
}

// Every record the terminal can hold comes back as it went in. 1.5 stop bits
// cannot (termios has one or two) and so are left out.
TEST(CommSettingsTest, RoundTripOfEveryRepresentableRecord) {
    const pal::BYTE parities[] = {pal::NOPARITY, pal::ODDPARITY, pal::EVENPARITY, pal::MARKPARITY,
                                  pal::SPACEPARITY};
    const pal::BYTE stopBits[] = {pal::ONESTOPBIT, pal::TWOSTOPBITS};
    // 14 speeds × 4 sizes × 5 parities × 2 stop settings × 8 flows gives 4480 records, each
    // converted both ways.
    for (const SpeedCase& speed : kSpeeds) {
        for (pal::BYTE size = 5; size <= 8; ++size) {
            for (const pal::BYTE parity : parities) {
                for (const pal::BYTE stop : stopBits) {
                    for (unsigned flow = 0; flow < 8; ++flow) {
                        const pal::DCB in = LineRecord(speed.baud, size, parity, stop, flow);
                        termios settings = CookedSettings();
                        // ASSERT stops at the first failing record instead of reporting thousands
                        // of failures.
                        ASSERT_EQ(pal::TermiosFromDcb(in, settings), pal::ERROR_SUCCESS);
                        ASSERT_TRUE(SameLine(in, pal::DcbFromTermios(settings)));
                    }
                }
            }
        }
    }
}

}  // namespace
