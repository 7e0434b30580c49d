// Modal loops and the way out of a failing message handler. Qt must not be
// unwound through: whatever a handler lets escape (a translated hardware
// fault too) is caught where Qt called us, every running modal loop is told
// to end, and each modal run rethrows it as its loop returns, so the caller
// of the outermost run gets the exception with its type, module and line.
// User-interface thread only.
#pragma once

#include <functional>

class QEventLoop;

namespace afx {

// Runs a call made from Qt's event dispatch (a signal, an event, a posted
// message). Never throws.
void GuardedDispatch(const std::function<void()>& call) noexcept;

// True while a failure caught by GuardedDispatch waits for its modal run.
bool FailurePending();

// One modal loop: Run processes events until Exit is called or a handler
// fails.
class ModalLoop_t {
public:
    ModalLoop_t();
    ~ModalLoop_t();
    ModalLoop_t(const ModalLoop_t&) = delete;
    ModalLoop_t& operator=(const ModalLoop_t&) = delete;

    // Returns the code given to Exit; rethrows a handler's failure (at once
    // when one is already pending). Exit before Run makes Run return at once.
    int Run();
    void Exit(int code);
    bool IsRunning() const { return running_; }
    bool HasExited() const { return exited_; }

private:
    QEventLoop* loop_;
    bool running_ = false;
    bool exited_ = false;
    int code_ = 0;
};

}  // namespace afx
