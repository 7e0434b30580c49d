// app::VspManager_t: the set of virtual COM ports the program serves. At
// start it checks the versions of the driver client and the driver and takes
// over every virtual port that exists; afterwards it adds and removes ports
// on the user's command and hands each received sentence to every port that
// another program has open.
//
// Threads: the user-interface thread constructs and destroys the manager and
// calls AddPort, DeletePort and GetPortNames; the receive thread calls
// WriteToPortsInUse.
// - setMutex_ guards the set and is held only to take a snapshot, insert or
//   erase, never across a driver request (ensuring the control device alone
//   may wait up to 60 s).
// - The set holds shared ownership: a port deleted while the receive thread
//   writes to it dies after that write, on the thread that lets go last.
// - Each port object serialises its own requests (vsp::Port_t), so the
//   walk's in-use check and write never overlap the delete's check and close
//   on one port; a port closed for deletion is skipped by the walk.
// - registrationMutex_ serialises AddPort and DeletePort on the manager's own
//   client; the receive thread never takes it, so WriteToPortsInUse waits on
//   no user action, only on a port's request in progress.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "glo/GLO_NonCopyable.h"
#include "thr/THR_Event.h"
#include "vsp/VSP_Api.h"
#include "vsp/VSP_Port.h"

namespace app {

class VspManager_t : public glo::NonCopyable_t {
public:
    // vsp::StartupError_t, vsp::VersionMismatch_t.
    VspManager_t();
    // Deletes every port object; registrations stay. Never throws.
    virtual ~VspManager_t();

    // Registers and opens a port. The name is upper-cased in place, and the
    // set and the port use that form. vsp::Exception_t.
    std::shared_ptr<vsp::Port_t> AddPort(std::string& name);
    // glo::Assert_t for a name not served, vsp::PortIsInUse_t when another
    // program has the port open (nothing changes), vsp::Exception_t.
    void DeletePort(const std::string& name);
    // In set order: byte-wise, so COM10 comes before COM2.
    std::vector<std::string> GetPortNames() const;
    // Writes the sentence's characters to every port in use, in set order;
    // the first exception ends the walk.
    void WriteToPortsInUse(const std::string& sentence, const thr::Event_t& stopEvent);

private:
    using Ports_t = std::map<std::string, std::shared_ptr<vsp::Port_t>>;

    void TakeOverExistingPorts();
    std::vector<std::shared_ptr<vsp::Port_t>> Snapshot() const;

    std::mutex registrationMutex_;  // guards client_ after construction
    cVspApi client_;
    mutable std::mutex setMutex_;
    Ports_t ports_;  // setMutex_
};

}  // namespace app
