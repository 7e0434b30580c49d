// SIGINT and SIGTERM as an event: the signals are blocked in every thread
// and taken by a watcher thread of their own, which sets the event.
#pragma once

#include <thread>

#include "glo/GLO_NonCopyable.h"
#include "thr/THR_Event.h"

namespace bridge {

class StopSignals_t : private glo::NonCopyable_t {
public:
    // Before any other thread starts, so that every thread inherits the mask.
    StopSignals_t();
    ~StopSignals_t();

    // Manual reset: stays set once a signal came.
    pal::HANDLE Event() const { return stop_.GetHandle(); }
    bool Stopped() const { return stop_.IsSet(); }

private:
    void Watch();

    thr::Event_t stop_{nullptr, true, false, nullptr};
    std::thread watcher_;
};

}  // namespace bridge
