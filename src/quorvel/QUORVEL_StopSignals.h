// SIGINT and SIGTERM for the GUI program: the handler only writes the signal
// to a pipe, whose reading end the user-interface thread's event loop
// watches; the stop call runs there, between events. User-interface thread.
#pragma once

#include <functional>
#include <memory>

#include "glo/GLO_NonCopyable.h"

class QSocketNotifier;

namespace quorvel {

class StopSignals_t : private glo::NonCopyable_t {
public:
    // After the QApplication exists; one at a time.
    explicit StopSignals_t(std::function<void(int signo)> onStop);
    // The default actions come back.
    ~StopSignals_t();

private:
    std::function<void(int signo)> onStop_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quorvel
