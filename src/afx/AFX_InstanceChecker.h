// The single-instance check: the first instance holds the instance lock and
// serves a local socket of the same name; a second start finds the lock
// taken and asks the first, over that socket, to bring its window to the
// front. The name is also the main window's class name. User-interface
// thread only.
#pragma once

#include <memory>
#include <string>

#include "afx/AFX_InstanceLock.h"
#include "glo/GLO_NonCopyable.h"

class QLocalServer;

namespace afx {

// Posted (a registered message of this name) to a first instance's window
// that a second start found hidden: it stays hidden and only tells the user
// that it runs.
constexpr const char* kAnotherStartMessage = "Quorvel.AnotherStart";

class InstanceChecker_t : public glo::NonCopyable_t {
public:
    explicit InstanceChecker_t(std::string name);
    virtual ~InstanceChecker_t();

    bool IsAlreadyRunning() const { return lock_.IsAlreadyRunning(); }
    // In a second instance: the first restores its main window when it is
    // minimised and activates its last active pop-up. Nothing happens when
    // the first has no window (yet) or cannot be reached; win::Error_t
    // (line 51) when it has a window but no pop-up to activate. False when
    // no first instance answered (one without a window, such as the
    // headless bridge, or one still starting).
    bool ActivateOther();

    // What the first instance does when asked: "activated", "hidden" (its
    // window was told kAnotherStartMessage), "no window" or "no popup".
    // Public for the tests.
    static std::string ActivateWindowOfClass(const std::string& className);

private:
    void Serve();

    std::string name_;
    InstanceLock_t lock_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace afx
