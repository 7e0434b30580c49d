// quorvel-ports: lists, adds and deletes the virtual serial ports that the
// port driver daemon serves. Starts the daemon when it does not answer.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "app/ProgramInfo.h"
#include "pal/PAL_Device.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_File.h"
#include "pal/PAL_Locations.h"
#include "pal/PAL_Log.h"
#include "pal/PAL_PortDaemon.h"
#include "pal/PAL_Sync.h"
#include "pal/PAL_VspProtocol.h"
#include "vsp/quorvel_vspapi.h"
#include "win/WIN_Exception.h"

namespace {

// Shown on stderr for bad arguments and on stdout for --help.
constexpr const char* kUsage =
    "usage: quorvel-ports list\n"
    "       quorvel-ports add NAME\n"
    "       quorvel-ports delete [--force] NAME\n"
    "       quorvel-ports --help | --version\n"
    "Virtual serial ports appear as links in the ports directory; any program\n"
    "opens them like a serial port (socat, minicom -D, gpsd).\n";

// How long StartPortDaemon may take to get the daemon answering.
constexpr pal::DWORD kDaemonStartMs = 10000;

// Always returns 1, so callers can return it as the exit status.
int Fail(const std::string& what, pal::DWORD code) {
    std::cerr << "quorvel-ports: " << what << ": " << win::DescribeError(code) << "\n";
    return 1;
}

bool DaemonReady() {
    const pal::DWORD status = pal::StartPortDaemon(kDaemonStartMs);
    if (status != pal::ERROR_SUCCESS) {
        Fail("the port driver daemon quorvel-vspd does not answer", status);
        return false;
    }
    return true;
}

bool ListPorts(std::vector<pal::vspwire::PortInfo_t>& ports, pal::DWORD& error) {
    // With no daemon the control device does not exist and the open fails, leaving the reason in
    // error.
    const pal::HANDLE control = pal::CreateFileA(
        "\\\\.\\VSP-CONTROL", pal::GENERIC_READ | pal::GENERIC_WRITE,
        pal::FILE_SHARE_READ | pal::FILE_SHARE_WRITE, nullptr, pal::OPEN_EXISTING, 0, 0);
    if (control == pal::INVALID_HANDLE_VALUE) {
        error = pal::GetLastError();
        return false;
    }
    // Sized for the largest reply the wire protocol allows.
    std::vector<pal::BYTE> reply(pal::vspwire::kMaxPayload);
    pal::DWORD returned = 0;
    const bool ok =
        pal::DeviceIoControl(control, pal::vspwire::kListPortsCode, nullptr, 0, reply.data(),
                             static_cast<pal::DWORD>(reply.size()), &returned, nullptr) != 0;
    // Read before CloseHandle, which could replace the last-error value.
    error = ok ? pal::ERROR_SUCCESS : pal::GetLastError();
    pal::CloseHandle(control);
    // Trimmed to the bytes actually returned so the decoder sees only the reply.
    reply.resize(ok ? returned : 0);
    // A reply that was delivered but does not decode is reported as ERROR_INVALID_DATA.
    if (ok && !pal::vspwire::DecodePortList(reply, ports)) {
        error = pal::ERROR_INVALID_DATA;
        return false;
    }
    return ok;
}

int List() {
    std::vector<pal::vspwire::PortInfo_t> ports;
    pal::DWORD error = 0;
    if (!DaemonReady()) {
        return 1;
    }
    if (!ListPorts(ports, error)) {
        return Fail("cannot list the ports", error);
    }
    const std::string directory = pal::PortsDirectory();
    // Columns as wide as their longest entry, with two spaces between.
    std::size_t nameWidth = 4;
    std::size_t pathWidth = 4;
    std::vector<std::string> paths;
    for (const auto& port : ports) {
        // Each path entry shows the link in the ports directory and the device it points to.
        paths.push_back(directory + "/" + port.name + " -> " + port.slave);
        nameWidth = std::max(nameWidth, port.name.size());
        pathWidth = std::max(pathWidth, paths.back().size());
    }
    const auto name = static_cast<int>(nameWidth + 2);
    const auto path = static_cast<int>(pathWidth + 2);
    // The numeric columns are right-aligned with fixed widths; the text columns are left-aligned.
    std::cout << std::left << std::setw(name) << "NAME" << std::setw(path) << "PATH" << std::right
              << std::setw(4) << "OPEN" << std::setw(12) << "WRITTEN" << std::setw(10) << "DROPPED"
              << "\n";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const auto& port = ports[i];
        std::cout << std::left << std::setw(name) << port.name << std::setw(path) << paths[i]
                  << std::right << std::setw(4) << port.openCount << std::setw(12)
                  << port.sentencesWritten << std::setw(10) << port.sentencesDropped << "\n";
    }
    return 0;
}

// The exported functions take a writable name: they upper-case it in place.
std::vector<char> NameBuffer(const std::string& name) {
    // Copies the name and adds the terminator the C functions need; the caller keeps the buffer to
    // print the name as the call changed it.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    return buffer;
}

class Client {
public:
    Client() { status_ = cVspApiConstruct(&api_); }
    ~Client() {
        if (api_ != nullptr) {
            cVspApiDestruct(api_);
        }
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    cVspApi* Api() const { return api_; }
    // A construct that reported success but gave no object still counts as a failure, as 8.
    int Status() const { return api_ == nullptr && status_ == 0 ? 8 : status_; }

private:
    cVspApi* api_ = nullptr;
    int status_ = 0;
};

// Runs change with a driver client once the daemon answers; 1 when either
// is missing.
template <typename Change>
int WithClient(Change change) {
    if (!DaemonReady()) {
        return 1;
    }
    Client client;
    if (client.Status() != 0) {
        return Fail("cannot reach the driver client", static_cast<pal::DWORD>(client.Status()));
    }
    // The client lives only for this call, so the API object is destructed once change returns.
    return change(client.Api());
}

int Add(const std::string& name) {
    return WithClient([&](cVspApi* api) {
        std::vector<char> buffer = NameBuffer(name);
        const int status = cVspApiAddSerialPort(api, buffer.data());
        if (status != 0) {
            return Fail("cannot add " + name, static_cast<pal::DWORD>(status));
        }
        // Prints the buffer, not name, so the output shows the name as the driver stored it.
        std::cout << "added " << buffer.data() << " at " << pal::PortsDirectory() << "/"
                  << buffer.data() << "\n";
        return 0;
    });
}

int Delete(const std::string& name, bool force) {
    return WithClient([&](cVspApi* api) {
        std::vector<char> buffer = NameBuffer(name);
        uint32_t opens = 0;
        // Checked only without --force; if the count cannot be read, the delete goes ahead.
        if (!force && cVspApiGetOpenCount(api, buffer.data(), &opens) == 0 && opens > 0) {
            std::cerr << "quorvel-ports: " << name << " is in use (" << opens
                      << " open); close it first or use --force\n";
            return 1;
        }
        const int status = cVspApiDeleteSerialPort(api, buffer.data());
        if (status != 0) {
            return Fail("cannot delete " + name, static_cast<pal::DWORD>(status));
        }
        std::cout << "deleted " << buffer.data() << "\n";
        return 0;
    });
}

// Exit status 2 separates usage errors from failed operations, which return 1.
int Usage() {
    std::cerr << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    pal::SetLogTag("quorvel-ports");
    // Commands are matched by the exact number of arguments and exact words, so extra arguments
    // fall through to Usage.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        // Reading the version block may throw; the error is reported and the exit status is 1.
        try {
            std::cout << "quorvel-ports " << app::ProgramInfo_t::Get().VersionText() << "\n";
        } catch (const std::exception& error) {
            std::cerr << "quorvel-ports: cannot read the version block: " << error.what() << "\n";
            return 1;
        }
        return 0;
    }
    if (args.size() == 1 && args[0] == "list") {
        return List();
    }
    if (args.size() == 2 && args[0] == "add") {
        return Add(args[1]);
    }
    if (args.size() == 2 && args[0] == "delete") {
        return Delete(args[1], false);
    }
    // --force is accepted only between delete and the name.
    if (args.size() == 3 && args[0] == "delete" && args[1] == "--force") {
        return Delete(args[2], true);
    }
    return Usage();
}
