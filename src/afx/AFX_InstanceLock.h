// The claim of the first instance: an exclusive lock on a file named by the
// instance name in the runtime directory. The kernel drops it when its
// process dies, SIGKILL included, so a claim never outlives its holder.
// Without Qt: the GUI and the headless bridge take the same lock.
#pragma once

#include <string>

#include "glo/GLO_NonCopyable.h"

namespace afx {

class InstanceLock_t : public glo::NonCopyable_t {
public:
    // Takes the lock when it is free. A failure to create or lock the file
    // for any other reason counts as "not running".
    explicit InstanceLock_t(const std::string& name);
    virtual ~InstanceLock_t();

    // True when a live process held the lock at construction.
    bool IsAlreadyRunning() const { return alreadyRunning_; }

    // <runtime>/<name><suffix>, the name's slashes replaced.
    static std::string PathFor(const std::string& name, const std::string& suffix);

private:
    int descriptor_ = -1;
    bool alreadyRunning_ = false;
};

}  // namespace afx
