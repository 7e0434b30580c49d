/*
 * Opens a port's device path as an ordinary client would and reads from it against deadlines, and
 * offers two queries of the daemon's view of the ports: a polled wait on a port's open count and a
 * port list fetched through the control device. PortClient_t owns one non-blocking descriptor from
 * construction until Close or destruction, and IsOpen tells whether the open worked. Read and
 * ReadAvailable poll before each read, so a read happens only after poll has reported data.
 */
#include "support/PortClient.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "pal/PAL_Device.h"
#include "pal/PAL_File.h"
#include "pal/PAL_Sync.h"
#include "vsp/VSP_Api.h"

namespace testsupport {

PortClient_t::PortClient_t(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ >= 0) {
        termios settings{};
        // Raw mode turns off echo and line editing, so bytes arrive unchanged and without waiting
        // for a newline; if tcgetattr fails the settings stay as they were.
        if (::tcgetattr(fd_, &settings) == 0) {
            ::cfmakeraw(&settings);
            ::tcsetattr(fd_, TCSANOW, &settings);
        }
    }
}

PortClient_t::~PortClient_t() {
    Close();
}

void PortClient_t::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Resetting to -1 makes a second Close, or the destructor after Close, do nothing.
        fd_ = -1;
    }
}

std::string PortClient_t::Read(std::size_t size, int boundMs) {
    // One deadline covers the whole call: with boundMs 1000 and a first chunk after 300 ms, the
    // next poll waits at most about 700 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    std::string bytes;
    while (bytes.size() < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd_, POLLIN, 0};
        // Ends on an expired deadline, a poll timeout or a poll error; the result may exceed size,
        // since each read takes up to 4096 bytes.
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        // Zero is end of file and negative an error; either ends the call with what came so far.
        if (n <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string PortClient_t::ReadAvailable(int waitMs) {
    pollfd entry{fd_, POLLIN, 0};
    // Only one read is made, so bytes arriving after the first chunk are left for a later call.
    if (::poll(&entry, 1, waitMs) <= 0) {
        return {};
    }
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

bool AwaitOpenCount(const std::string& name, pal::DWORD count, int boundMs) {
    cVspApi api;
    // GetOpenCount takes a mutable char pointer, so the name is copied into a terminated buffer of
    // its own.
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        pal::DWORD now = 0;
        // Both a zero status and the exact count are needed; a port the daemon does not know yet
        // just keeps the loop polling.
        if (api.GetOpenCount(text.data(), &now) == 0 && now == count) {
            return true;
        }
        // The deadline is checked after each query, so at least one query is made even with
        // boundMs 0.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        pal::Sleep(5);
    }
}

std::vector<pal::vspwire::PortInfo_t> ListPorts() {
    std::vector<pal::vspwire::PortInfo_t> ports;
    const pal::HANDLE control = pal::CreateFileA(
        "\\\\.\\VSP-CONTROL", pal::GENERIC_READ | pal::GENERIC_WRITE,
        pal::FILE_SHARE_READ | pal::FILE_SHARE_WRITE, nullptr, pal::OPEN_EXISTING, 0, 0);
    // EXPECT rather than ASSERT: a failure is recorded but the function goes on and returns
    // whatever decoded, possibly nothing.
    EXPECT_NE(control, pal::INVALID_HANDLE_VALUE);
    std::vector<pal::BYTE> reply(pal::vspwire::kMaxPayload);
    pal::DWORD returned = 0;
    EXPECT_TRUE(pal::DeviceIoControl(control, pal::vspwire::kListPortsCode, nullptr, 0,
                                     reply.data(), static_cast<pal::DWORD>(reply.size()), &returned,
                                     nullptr));
    pal::CloseHandle(control);
    // Trims the buffer to the bytes the driver returned, so DecodePortList sees only the reply.
    reply.resize(returned);
    EXPECT_TRUE(pal::vspwire::DecodePortList(reply, ports));
    return ports;
}

}  // namespace testsupport
