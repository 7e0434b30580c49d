/*
 * Claims the single instance with a non-blocking exclusive flock on a file in the runtime
 * directory, held by keeping the descriptor open until destruction. PathFor builds the names of
 * both the lock file and the instance checker's socket, so both derive from the same instance
 * name.
 */
#include "afx/AFX_InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pal/PAL_Locations.h"
#include "win/WIN_Utilities.h"

namespace afx {

std::string InstanceLock_t::PathFor(const std::string& name, const std::string& suffix) {
    std::string file = name;
    // Slashes would make subdirectories, so "a/b" becomes "a_b".
    std::replace(file.begin(), file.end(), '/', '_');
    std::string directory = pal::CurrentLocations().runtimeDirectory;
    if (!directory.empty() && directory.back() != '/') {
        directory += '/';
    }
    return directory + file + suffix;
}

InstanceLock_t::InstanceLock_t(const std::string& name) {
    const std::string path = PathFor(name, ".lock");
    try {
        win::EnsureDirectory(path.substr(0, path.rfind('/') + 1));
    } catch (...) {  // the open below reports the problem
    }
    descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor_ < 0) {
        return;
    }
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another holder; any other lock error counts as not running, and
        // the descriptor is dropped either way.
        alreadyRunning_ = errno == EWOULDBLOCK;
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

InstanceLock_t::~InstanceLock_t() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);  // releases the lock
    }
}

}  // namespace afx
