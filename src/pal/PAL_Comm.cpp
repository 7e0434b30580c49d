#include "pal/PAL_Comm.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "pal/PAL_Error.h"
#include "pal/PAL_Locations.h"
#include "pal/internal/PAL_FileObject.h"

namespace pal {
namespace {

constexpr const char* kTtyClass = "/sys/class/tty/";

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

bool ValidName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) {
        return false;
    }
    for (const char c : name) {
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// An open port. The descriptor is fixed for the object's life; the
// timeouts, which the kernel has no place for, are kept here under mutex.
class CommPort final : public IoObject {
public:
    CommPort(int fd, bool exclusive) : fd_(fd), exclusive_(exclusive) {}
    ~CommPort() override {
        if (exclusive_) {
            // Exclusivity would outlive us while another program holds the port.
            ::ioctl(fd_, TIOCNXCL);
        }
        ::close(fd_);
    }

    int Fd() const { return fd_; }
    COMMTIMEOUTS Timeouts() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return timeouts_;
    }
    void SetTimeouts(const COMMTIMEOUTS& timeouts) {
        const std::lock_guard<std::mutex> lock(mutex_);
        timeouts_ = timeouts;
    }

private:
    const int fd_;
    const bool exclusive_;
    mutable std::mutex mutex_;
    COMMTIMEOUTS timeouts_{};
};

// The port behind a handle and its terminal settings; null with the
// last-error value set when the handle is no port or the device no terminal.
std::shared_ptr<CommPort> OpenPort(HANDLE handle, termios& settings) {
    std::shared_ptr<CommPort> port = LookupHandle<CommPort>(handle);
    if (port && ::tcgetattr(port->Fd(), &settings) != 0) {
        SetLastError(WinErrorFromErrno(errno));
        port.reset();
    }
    return port;
}

// Runs call(port, settings) on the port behind handle with its current
// settings; FALSE with the last error set when there is no such port.
template <typename Call>
BOOL WithPort(HANDLE handle, Call call) {
    termios settings{};
    const std::shared_ptr<CommPort> port = OpenPort(handle, settings);
    return port ? call(*port, settings) : FALSE;
}

void SetModemLine(int port, int line, bool on) {
    // Pseudo-terminals have no modem lines; that is not an error here.
    ::ioctl(port, on ? TIOCMBIS : TIOCMBIC, &line);
}

}  // namespace

DWORD ResolvePortName(const std::string& name, std::string& path) {
    std::string bare = name;
    if (bare.rfind("//./", 0) == 0 || bare.rfind("\\\\.\\", 0) == 0) {
        bare = bare.substr(4);
    }
    if (!ValidName(bare)) {
        return ERROR_INVALID_NAME;
    }
    const std::string ports = PortsDirectory() + "/";
    for (const std::string& candidate : {ports + bare, ports + Upper(bare)}) {
        if (Exists(candidate)) {
            path = candidate;
            return ERROR_SUCCESS;
        }
    }
    // Only the machine's serial devices: opening just any device by a name a
    // user typed could harm (/dev/watchdog arms the watchdog, /dev/tty is the
    // caller's own terminal). Those are the ttys with hardware behind them.
    const std::string device = "/dev/" + bare;
    if (Exists(kTtyClass + bare + "/device") && Exists(device)) {
        path = device;
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

HANDLE CreateCommFileA(const char* name, DWORD access, DWORD shareMode) {
    std::string path;
    const DWORD resolved = name != nullptr ? ResolvePortName(name, path) : ERROR_INVALID_NAME;
    if (resolved != ERROR_SUCCESS) {
        SetLastError(resolved);
        return INVALID_HANDLE_VALUE;
    }
    int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    if ((access & GENERIC_READ) != 0 && (access & GENERIC_WRITE) != 0) {
        flags |= O_RDWR;
    } else {
        flags |= (access & GENERIC_WRITE) != 0 ? O_WRONLY : O_RDONLY;
    }
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        // A port another program holds exclusively (TIOCEXCL) is in use: 5.
        SetLastError(errno == EBUSY ? ERROR_ACCESS_DENIED : WinErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    bool exclusive = false;
    if (shareMode == 0) {
        // Advisory among cooperating openers, and TIOCEXCL against others.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        int alreadyExclusive = 0;
        exclusive = ::isatty(fd) == 1 && ::ioctl(fd, TIOCGEXCL, &alreadyExclusive) == 0 &&
                    alreadyExclusive == 0 && ::ioctl(fd, TIOCEXCL) == 0;
    }
    const HANDLE handle = InsertHandle(std::make_shared<CommPort>(fd, exclusive));
    return handle != 0 ? handle : INVALID_HANDLE_VALUE;
}

BOOL GetCommState(HANDLE handle, DCB* state) {
    if (state == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    return WithPort(handle, [&](CommPort&, const termios& settings) -> BOOL {
        *state = DcbFromTermios(settings);
        return TRUE;
    });
}

BOOL SetCommState(HANDLE handle, const DCB* state) {
    if (state == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    return WithPort(handle, [&](CommPort& port, termios& settings) -> BOOL {
        const DWORD translated = TermiosFromDcb(*state, settings);
        if (translated != ERROR_SUCCESS) {
            return Fail(translated);
        }
        if (::tcsetattr(port.Fd(), TCSANOW, &settings) != 0) {
            return Fail(WinErrorFromErrno(errno));
        }
        SetModemLine(port.Fd(), TIOCM_DTR, state->fDtrControl != DTR_CONTROL_DISABLE);
        SetModemLine(port.Fd(), TIOCM_RTS, state->fRtsControl != RTS_CONTROL_DISABLE);
        return TRUE;
    });
}

BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) {
    if (timeouts == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    return WithPort(handle, [&](CommPort& port, const termios&) -> BOOL {
        *timeouts = port.Timeouts();
        return TRUE;
    });
}

BOOL SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS* timeouts) {
    if (timeouts == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    return WithPort(handle, [&](CommPort& port, const termios&) -> BOOL {
        port.SetTimeouts(*timeouts);
        return TRUE;
    });
}

BOOL SetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue) {
    return WithPort(handle, [&](CommPort&, const termios&) -> BOOL {
        return inQueue == 0 || outQueue == 0 ? Fail(ERROR_INVALID_PARAMETER) : TRUE;
    });
}

BOOL PurgeComm(HANDLE handle, DWORD flags) {
    return WithPort(handle, [&](CommPort& port, const termios&) -> BOOL {
        const bool input = (flags & (PURGE_RXABORT | PURGE_RXCLEAR)) != 0;
        const bool output = (flags & (PURGE_TXABORT | PURGE_TXCLEAR)) != 0;
        if (!input && !output) {
            return TRUE;
        }
        const int queue = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
        return ::tcflush(port.Fd(), queue) == 0 ? TRUE : Fail(WinErrorFromErrno(errno));
    });
}

BOOL ClearCommError(HANDLE handle, DWORD* errors, COMSTAT* status) {
    return WithPort(handle, [&](CommPort& port, const termios&) -> BOOL {
        if (errors != nullptr) {
            *errors = 0;
        }
        if (status != nullptr) {
            int in = 0;
            int out = 0;
            ::ioctl(port.Fd(), FIONREAD, &in);
            ::ioctl(port.Fd(), TIOCOUTQ, &out);
            status->cbInQue = in > 0 ? static_cast<DWORD>(in) : 0;
            status->cbOutQue = out > 0 ? static_cast<DWORD>(out) : 0;
        }
        return TRUE;
    });
}

}  // namespace pal
