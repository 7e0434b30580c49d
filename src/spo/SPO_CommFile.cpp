/*
 * Opens a serial port by name, puts it into a known state, and tells whether a port exists. The
 * constructor opens the port, applies the line settings, zero timeouts and queue sizes, and then
 * purges and clears errors. Any failed step goes through Fail, which closes the handle and throws
 * CommFileError_t. PortExists first asks the port driver daemon and only then tries a real open
 * with default settings.
 */
#include "spo/SPO_CommFile.h"

#include "pal/PAL_Device.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_Sync.h"
#include "pal/PAL_VspProtocol.h"
#include "spo/SPO_Exception.h"

namespace spo {
namespace {

constexpr pal::DWORD kReadWrite = pal::GENERIC_READ | pal::GENERIC_WRITE;

// Clamps to the 16-bit field: 70000 becomes 65535, and 2048 stays 2048.
pal::WORD Limit(pal::DWORD value) {
    return value > 0xFFFF ? pal::WORD{0xFFFF} : static_cast<pal::WORD>(value);
}

// Copies the caller's settings over the state read from the port. Binary mode is always forced on.
// Parity checking, DSR sensitivity, null stripping and abort-on-error are always forced off,
// whatever the settings say.
void ApplySettings(pal::DCB& state, const LineSettings_t& settings) {
    state.BaudRate = settings.baudRate;
    state.Parity = static_cast<pal::BYTE>(settings.parity);
    state.ByteSize = static_cast<pal::BYTE>(settings.dataBits);
    state.StopBits = static_cast<pal::BYTE>(settings.stopBits);
    state.XonChar = settings.xonChar;
    state.XoffChar = settings.xoffChar;
    state.XonLim = Limit(settings.xonLimit);
    state.XoffLim = Limit(settings.xoffLimit);
    state.fBinary = 1;
    state.fParity = 0;
    state.fDsrSensitivity = 0;
    state.fNull = 0;
    state.fAbortOnError = 0;
    // With a handshake off, DTR or RTS gets its ENABLE control rather than the handshake one.
    state.fOutxDsrFlow = settings.dsrDtrHandshake ? 1 : 0;
    state.fDtrControl =
        settings.dsrDtrHandshake ? pal::DTR_CONTROL_HANDSHAKE : pal::DTR_CONTROL_ENABLE;
    state.fOutxCtsFlow = settings.ctsRtsHandshake ? 1 : 0;
    state.fRtsControl =
        settings.ctsRtsHandshake ? pal::RTS_CONTROL_HANDSHAKE : pal::RTS_CONTROL_ENABLE;
    state.fOutX = settings.xonXoff ? 1 : 0;
    state.fInX = settings.xonXoff ? 1 : 0;
}

}  // namespace

CommFile_t::CommFile_t(const std::string& portName, const LineSettings_t& settings) {
    handle_ = pal::CreateCommFileA(portName.c_str(), kReadWrite, 0);
    // Only a file-not-found error leads to a second try with the prefix, so "COM12" becomes
    // "//./COM12". Any other error fails at once.
    if (!handle_.IsValid() && pal::GetLastError() == pal::ERROR_FILE_NOT_FOUND) {
        handle_ = pal::CreateCommFileA(("//./" + portName).c_str(), kReadWrite, 0);
    }
    if (!handle_.IsValid()) {
        Fail(60);
    }
    const pal::HANDLE port = handle_.GetHandle();
    pal::DCB state;
    if (!pal::GetCommState(port, &state)) {
        Fail(147);
    }
    ApplySettings(state, settings);
    if (!pal::SetCommState(port, &state)) {
        Fail(270);
    }
    pal::COMMTIMEOUTS timeouts;
    if (!pal::GetCommTimeouts(port, &timeouts)) {
        Fail(161);
    }
    // The values read are discarded: every timeout field is set to zero.
    timeouts = pal::COMMTIMEOUTS{};
    if (!pal::SetCommTimeouts(port, &timeouts)) {
        Fail(284);
    }
    if (!pal::SetupComm(port, settings.inputQueue, settings.outputQueue)) {
        Fail(299);
    }
    // Aborts pending transfers and clears both buffers, and the error clear that follows drops any
    // error the port had recorded.
    if (!pal::PurgeComm(port, pal::PURGE_TXABORT | pal::PURGE_RXABORT | pal::PURGE_TXCLEAR |
                                  pal::PURGE_RXCLEAR)) {
        Fail(198);
    }
    pal::DWORD errors = 0;
    pal::COMSTAT status;
    if (!pal::ClearCommError(port, &errors, &status)) {
        Fail(91);
    }
}

// The error takes the last-error value before closing can change it.
void CommFile_t::Fail(unsigned line) {
    const CommFileError_t error(__FILE__, line);
    handle_.Close();
    throw error;
}

namespace {

// Whether the port driver daemon serves a port of this name. Asking it
// leaves the port alone: opening a served port to probe it would reset the
// line settings of the program that holds it.
bool IsServedVirtualPort(std::string name) {
    // Both prefixes are four characters long: "//./COM7" and "\\.\COM7" both become "COM7".
    if (name.rfind("//./", 0) == 0 || name.rfind("\\\\.\\", 0) == 0) {
        name = name.substr(4);
    }
    if (pal::vspwire::CheckPortName(name) != pal::ERROR_SUCCESS) {
        return false;
    }
    // The caller's last error is saved and restored before returning, so the probe leaves it as it
    // was found.
    const pal::DWORD saved = pal::GetLastError();
    const pal::HANDLE control = pal::CreateFileA("\\\\.\\VSP-CONTROL", kReadWrite,
                                                 pal::FILE_SHARE_READ | pal::FILE_SHARE_WRITE,
                                                 nullptr, pal::OPEN_EXISTING, 0, 0);
    bool served = false;
    if (control != pal::INVALID_HANDLE_VALUE) {
        std::string upper = name;
        for (char& c : upper) {
            c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
        // The name is asked as given and then in upper case; once one answer is yes, || skips the
        // other request. An answer counts only when a whole DWORD came back and it is nonzero.
        for (const std::string& candidate : {name, upper}) {
            pal::DWORD answer = 0;
            pal::DWORD returned = 0;
            served = served || (pal::DeviceIoControl(control, pal::vspwire::kIsVirtualPortCode,
                                                     candidate.data(),
                                                     static_cast<pal::DWORD>(candidate.size()),
                                                     &answer, sizeof answer, &returned, nullptr) &&
                                returned == sizeof answer && answer != 0);
        }
        pal::CloseHandle(control);
    }
    pal::SetLastError(saved);
    return served;
}

}  // namespace

bool PortExists(const std::string& portName) {
    if (IsServedVirtualPort(portName)) {
        return true;
    }
    try {
        const CommFile_t port(portName, LineSettings_t{});
        return true;
    } catch (const CommFileError_t& error) {
        // An access-denied open still counts as present. Any other CommFileError_t means the port
        // is absent, and exceptions of other types pass through.
        return error.code == pal::ERROR_ACCESS_DENIED;
    }
}

}  // namespace spo
