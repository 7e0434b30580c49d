// The start-up's wait for the port driver daemon: when its control socket
// does not answer, quorvel-vspd is started detached (the ports outlive the
// program) and awaited. A start that takes longer than a moment shows a
// small window saying the port service is starting, with Cancel, so the
// user never sits in the driver client's long wait without a word.
// User-interface thread; the daemon is started on a thread of its own.
#pragma once

#include <memory>

#include "glo/GLO_NonCopyable.h"
#include "pal/PAL_Types.h"

class QDialog;
namespace afx {
class ModalLoop_t;
}

namespace app {

struct PortServiceTiming_t {
    pal::DWORD quietMs = 1000;          // before the window shows
    pal::DWORD startTimeoutMs = 20000;  // until the daemon must answer
};

class PortServiceWait_t : private glo::NonCopyable_t {
public:
    explicit PortServiceWait_t(PortServiceTiming_t timing = {});
    ~PortServiceWait_t();

    // True once the daemon answers; false when cancelled. A daemon that
    // cannot start throws vsp::StartupError_t with its Windows error; the
    // reason goes to the log.
    bool Run();
    // Ends a running wait as the Cancel button does; before Run, Run
    // returns false at once.
    void Cancel();

    // The window while it is shown (object name "PortServiceWait"), else null.
    QDialog* Window() const { return window_.get(); }

private:
    struct Start_t;
    void ShowWindow();

    PortServiceTiming_t timing_;
    bool cancelled_ = false;
    afx::ModalLoop_t* loop_ = nullptr;  // during Run
    std::unique_ptr<QDialog> window_;
};

}  // namespace app
