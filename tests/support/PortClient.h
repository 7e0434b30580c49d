// A client of a served virtual port, as any other program holds one: the
// pty slave behind <ports dir>/<NAME>, opened raw. Also a bounded wait for
// the daemon's open count of a port, which has no event a test could wait on
// without opening the port itself (and so changing the count).
#pragma once

#include <string>
#include <vector>

#include "pal/PAL_Types.h"
#include "pal/PAL_VspProtocol.h"

namespace testsupport {

class PortClient_t {
public:
    explicit PortClient_t(const std::string& path);
    ~PortClient_t();
    PortClient_t(const PortClient_t&) = delete;
    PortClient_t& operator=(const PortClient_t&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Reads until size bytes came or the bound ran out; what came.
    std::string Read(std::size_t size, int boundMs = 10000);
    // Bytes that arrive within waitMs (for checking that nothing comes).
    std::string ReadAvailable(int waitMs);
    void Close();

private:
    int fd_ = -1;
};

// The daemon's port list with its counts, through the control device.
std::vector<pal::vspwire::PortInfo_t> ListPorts();

// True once GetOpenCount of the port reports count, within boundMs.
bool AwaitOpenCount(const std::string& name, pal::DWORD count, int boundMs = 10000);

}  // namespace testsupport
