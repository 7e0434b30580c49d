/*
 * Connects to the virtual-port driver through one client object and keeps a name-keyed map of
 * shared port objects. Construction reads the client's and the driver's versions, refuses to
 * continue unless both equal the compiled API version, and then adopts each existing virtual port.
 * AddPort and DeletePort talk to the driver while holding registrationMutex_, and change the map
 * only in short sections under setMutex_. GetPortNames and Snapshot copy the map under its lock,
 * so callers then work on their own list.
 */
#include "app/VspManager.h"

#include <utility>
#include <vector>

#include "glo/GLO_Exception.h"
#include "spo/SPO_CommFile.h"
#include "spo/SPO_Enumerate.h"
#include "vsp/VSP_Exception.h"

namespace app {
namespace {

// The client's calls take a writable text.
std::vector<char> Writable(const std::string& name) {
    // Copies the characters plus the terminating NUL (size() + 1), so the client gets a C string
    // it may also write back into; "com3" gives a 5-byte buffer.
    return std::vector<char>(name.c_str(), name.c_str() + name.size() + 1);
}

}  // namespace

VspManager_t::VspManager_t() {
    pal::DWORD clientVersion = 0;
    // A nonzero result from either version query becomes a StartupError_t carrying that result as
    // its code.
    if (const int result = client_.DllVersion(&clientVersion); result != 0) {
        throw vsp::StartupError_t(static_cast<std::uint32_t>(result), __FILE__, 29);
    }
    pal::DWORD driverVersion = 0;
    if (const int result = client_.DriverVersion(&driverVersion); result != 0) {
        throw vsp::StartupError_t(static_cast<std::uint32_t>(result), __FILE__, 36);
    }
    // A mismatch on either side ends construction before any port is adopted.
    if (clientVersion != vsp::kVspApiVersion || driverVersion != vsp::kVspApiVersion) {
        throw vsp::VersionMismatch_t(__FILE__, 42);
    }
    TakeOverExistingPorts();
}

void VspManager_t::TakeOverExistingPorts() {
    for (const std::string& name : spo::EnumerateSerialPorts()) {
        std::vector<char> text = Writable(name);
        pal::DWORD answer = 0;
        // A failed query and any answer other than 1 both skip the name, so physical ports and
        // unreadable ones stay out of the set.
        if (client_.IsVirtualPort(text.data(), &answer) != 0 || answer != 1) {
            continue;
        }
        try {
            // The port is built before the lock is taken, so opening it never holds setMutex_. A
            // port failure is rethrown as StartupError_t with the same code, which ends
            // construction.
            auto port = std::make_shared<vsp::Port_t>(name);
            const std::lock_guard<std::mutex> lock(setMutex_);
            ports_[name] = std::move(port);
        } catch (const vsp::Exception_t& error) {
            throw vsp::StartupError_t(error.code, __FILE__, 62);
        }
    }
}

VspManager_t::~VspManager_t() {
    // Swapping under the lock and erasing outside it runs every port's destructor without
    // setMutex_ held. A port still held by a receive-thread snapshot outlives this loop.
    Ports_t ports;
    {
        const std::lock_guard<std::mutex> lock(setMutex_);
        ports.swap(ports_);
    }
    // In set order; each port closes itself and swallows its errors.
    while (!ports.empty()) {
        ports.erase(ports.begin());
    }
}

std::shared_ptr<vsp::Port_t> VspManager_t::AddPort(std::string& name) {
    const std::lock_guard<std::mutex> registration(registrationMutex_);
    // Records whether the name was already a machine port or in the set. Only a name that was free
    // gets the cleanup delete after a failed add, so a failure never removes a port that existed
    // before.
    bool inUseBefore = spo::PortExists(name);
    if (!inUseBefore) {
        const std::lock_guard<std::mutex> lock(setMutex_);
        inUseBefore = ports_.count(name) != 0;
    }
    std::vector<char> text = Writable(name);
    const int result = client_.AddSerialPort(text.data());
    // Reassigned before the result is checked, so even a throwing call leaves the caller holding
    // the client's form of the name.
    name.assign(text.data());  // upper case, as the client made it
    if (result != 0) {
        if (!inUseBefore) {
            std::vector<char> again = Writable(name);
            // The delete's own result is ignored; the exception below reports the addition's code.
            client_.DeleteSerialPort(again.data());  // what the failed addition left
        }
        throw vsp::Exception_t(static_cast<std::uint32_t>(result), __FILE__, 125);
    }
    auto port = std::make_shared<vsp::Port_t>(name);
    const std::lock_guard<std::mutex> lock(setMutex_);
    // Assigning by key replaces any entry already stored under the same name.
    ports_[name] = port;
    return port;
}

void VspManager_t::DeletePort(const std::string& name) {
    const std::lock_guard<std::mutex> registration(registrationMutex_);
    std::shared_ptr<vsp::Port_t> port;
    {
        const std::lock_guard<std::mutex> lock(setMutex_);
        const auto it = ports_.find(name);
        // The lookup needs the exact key, so the name must be in the form AddPort returned.
        glo::Check(it != ports_.end(), __FILE__, 140);
        port = it->second;
    }
    if (!port->CloseUnlessInUse()) {
        throw vsp::PortIsInUse_t(__FILE__, 144);
    }
    std::vector<char> text = Writable(name);
    if (const int result = client_.DeleteSerialPort(text.data()); result != 0) {
        // The driver kept the port, so it is reopened and the set is left unchanged.
        port->Open();
        throw vsp::Exception_t(static_cast<std::uint32_t>(result), __FILE__, 155);
    }
    const std::lock_guard<std::mutex> lock(setMutex_);
    const auto it = ports_.find(name);
    // Erases only when the key still maps to the object closed above, so a replacement stored
    // meanwhile under the same name is kept.
    if (it != ports_.end() && it->second == port) {
        ports_.erase(it);
    }
}

std::vector<std::string> VspManager_t::GetPortNames() const {
    const std::lock_guard<std::mutex> lock(setMutex_);
    std::vector<std::string> names;
    names.reserve(ports_.size());
    for (const auto& entry : ports_) {
        names.push_back(entry.first);
    }
    return names;
}

// Copies the shared pointers under the lock; each copy keeps its port alive until the caller's
// walk ends, even if DeletePort erases it meanwhile.
std::vector<std::shared_ptr<vsp::Port_t>> VspManager_t::Snapshot() const {
    const std::lock_guard<std::mutex> lock(setMutex_);
    std::vector<std::shared_ptr<vsp::Port_t>> ports;
    ports.reserve(ports_.size());
    for (const auto& entry : ports_) {
        ports.push_back(entry.second);
    }
    return ports;
}

void VspManager_t::WriteToPortsInUse(const std::string& sentence, const thr::Event_t& stopEvent) {
    for (const std::shared_ptr<vsp::Port_t>& port : Snapshot()) {
        // Only the sentence's characters are written, with no terminating NUL.
        port->WriteIfInUse(sentence.data(), static_cast<int>(sentence.size()), stopEvent);
    }
}

}  // namespace app
