// vsp::Port_t: the program's hold on one virtual COM port. While the object
// lives the application side of the port is open, so every sentence written
// becomes readable to the program that has the COM port open. Driver-client
// codes become vsp::Exception_t.
//
// Threads: the receive thread writes (WriteIfInUse) while the user-interface
// thread may close and reopen the port to delete it (CloseUnlessInUse, Open).
// Each object has a mutex that serialises its requests, so two requests of
// one kind never overlap on its client; it is held for one driver request
// (or the check and the request that follows it), never across a wait for
// the user. The destructor runs on whichever thread drops the last owner.
#pragma once

#include <mutex>
#include <string>

#include "glo/GLO_NonCopyable.h"
#include "thr/THR_Event.h"
#include "vsp/VSP_Api.h"

namespace vsp {

class Port_t : public glo::NonCopyable_t {
public:
    // Opens the port; throws as Open does.
    explicit Port_t(std::string name);
    // Closes the port; never throws.
    virtual ~Port_t();

    void Open();
    void Close();
    // Another program has the COM port open.
    bool IsInUse();
    // The bytes the driver took. glo::Terminate_t when the stop event is
    // already signalled (nothing is sent), win::Error_t when it cannot be
    // looked at, vsp::Exception_t when the write fails.
    int Write(const void* data, int size, const thr::Event_t& stopEvent);

    // The receive thread's step, under one hold of the lock: nothing for a
    // port closed for deletion or not in use, otherwise Write. True when
    // written.
    bool WriteIfInUse(const void* data, int size, const thr::Event_t& stopEvent);
    // The delete's first step, under one hold of the lock: false (nothing
    // done) when the port is in use, otherwise Close.
    bool CloseUnlessInUse();

    const std::string& Name() const { return name_; }

private:
    void OpenLocked();
    void CloseLocked();
    bool IsInUseLocked();
    int WriteLocked(const void* data, int size, const thr::Event_t& stopEvent);

    std::mutex mutex_;  // guards client_ and open_
    cVspApi client_;
    const std::string name_;
    bool open_ = false;
};

}  // namespace vsp
