// A worker thread wired to the user interface: its procedure gets the user
// parameter and an access point to the main window that shares the
// thread's stop event. The owner (the user-interface thread) stops it in
// the destructor: stop event, then at most 3000 ms.
#pragma once

#include <cstdint>
#include <memory>

#include "dio/DIO_UIAccessPoint.h"
#include "glo/GLO_NonCopyable.h"
#include "thr/THR_Event.h"
#include "thr/THR_OsThread.h"

namespace dio {

// What the procedure receives. It stays valid for as long as the procedure
// runs, even past the Thread_t (a worker that did not stop in time).
struct ThreadStart_t {
    void* user;
    UIAccessPoint_t accessPoint;
};
using ThreadProc_t = unsigned (*)(ThreadStart_t* start);

class Thread_t : private glo::NonCopyable_t {
public:
    // Throws win::Error_t: THR_Event 40, WIN_Handle 144, the thread start,
    // or DIO_Thread 129 when resuming fails.
    Thread_t(ThreadProc_t procedure, pal::HWND window, std::uint32_t message, void* user,
             bool startSuspended);
    // Stops and waits at most 3000 ms; a thread that does not end is left to
    // end on its own. Failures are dropped.
    virtual ~Thread_t();

    static constexpr pal::DWORD kStopLimit = 3000;

private:
    thr::Event_t stopEvent_;
    std::shared_ptr<ThreadStart_t> start_;
    std::unique_ptr<thr::OsThread_t> thread_;
    bool suspended_;
};

}  // namespace dio
