#include "dio/DIO_Thread.h"

#include "pal/PAL_Sync.h"
#include "win/WIN_Exception.h"

namespace dio {
namespace {

// Owned by the running thread; keeps the start block alive while the
// procedure runs.
struct Launch_t {
    std::shared_ptr<ThreadStart_t> start;
    ThreadProc_t procedure;
};

unsigned RunProcedure(void* raw) {
    const std::unique_ptr<Launch_t> launch(static_cast<Launch_t*>(raw));
    return launch->procedure(launch->start.get());
}

}  // namespace

Thread_t::Thread_t(ThreadProc_t procedure, pal::HWND window, std::uint32_t message, void* user,
                   bool startSuspended)
    : stopEvent_(nullptr, true, false, nullptr),
      start_(std::make_shared<ThreadStart_t>(
          ThreadStart_t{user, UIAccessPoint_t(window, message, stopEvent_)})),
      suspended_(startSuspended) {
    auto launch = std::make_unique<Launch_t>(Launch_t{start_, procedure});
    thread_ = std::make_unique<thr::OsThread_t>(nullptr, 0, &RunProcedure, launch.get(),
                                                pal::CREATE_SUSPENDED);
    launch.release();  // the thread owns it now
    if (!startSuspended) {
        if (pal::ResumeThread(thread_->GetHandle()) == 0xFFFFFFFFu) {
            throw win::Error_t(__FILE__, 129);
        }
    }
}

Thread_t::~Thread_t() {
    try {
        const pal::HANDLE thread = thread_->GetHandle();
        if (pal::WaitForSingleObject(thread, 0) == pal::WAIT_TIMEOUT) {
            stopEvent_.Set();
            if (suspended_) {
                pal::ResumeThread(thread);  // so that it can see the stop
            }
            pal::WaitForSingleObject(thread, kStopLimit);
        }
    } catch (...) {
    }
    // Ended or not, the thread object goes: a thread still running frees its
    // launch record and start block itself when it returns.
    thread_.reset();
}

}  // namespace dio
