/*
 * Counts, for each slave path, the descriptors of other processes that resolve to it. It walks
 * /proc/<pid>/fd once for all paths. It then combines that count with the master's hang-up state
 * to give the client count the service publishes. A process whose fd directory or links cannot be
 * read contributes nothing.
 */
#include "vspd/VSPD_OpenCount.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <memory>

namespace vspd {
namespace {

struct DirCloser_t {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir_t = std::unique_ptr<DIR, DirCloser_t>;

// Empty text is not a number; with the digit test this skips ".", ".." and every entry that is not
// a process or a descriptor.
bool IsNumber(const char* text) {
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (!std::isdigit(static_cast<unsigned char>(*text))) {
            return false;
        }
    }
    return true;
}

void CountProcess(const std::string& fdDirectory, const std::vector<std::string>& paths,
                  std::vector<DWORD>& counts) {
    const Dir_t dir(::opendir(fdDirectory.c_str()));
    if (!dir) {
        return;
    }
    char target[256];
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!IsNumber(entry->d_name)) {
            continue;
        }
        const std::string link = fdDirectory + "/" + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
        // readlink does not terminate its result, and a length that fills the whole buffer may
        // have been cut short, so such a link is skipped rather than matched on a prefix.
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
            continue;
        }
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (paths[i].size() == static_cast<std::size_t>(length) &&
                std::memcmp(paths[i].data(), target, paths[i].size()) == 0) {
                ++counts[i];
            }
        }
    }
}

}  // namespace

std::vector<DWORD> CountSlaveOpens(const std::vector<std::string>& slavePaths) {
    std::vector<DWORD> counts(slavePaths.size(), 0);
    if (slavePaths.empty()) {
        return counts;
    }
    const Dir_t proc(::opendir("/proc"));
    if (!proc) {
        return counts;
    }
    const std::string self = std::to_string(::getpid());
    while (const dirent* entry = ::readdir(proc.get())) {
        // The daemon's own descriptors are left out, such as the slave it opens briefly to flush.
        if (IsNumber(entry->d_name) && self != entry->d_name) {
            CountProcess(std::string("/proc/") + entry->d_name + "/fd", slavePaths, counts);
        }
    }
    return counts;
}

DWORD ClientOpens(bool masterHungUp, DWORD visibleOpens) {
    if (masterHungUp) {
        return 0;
    }
    // Example: not hung up with nothing visible gives 1; hung up gives 0 whatever /proc shows.
    return visibleOpens > 0 ? visibleOpens : 1;
}

}  // namespace vspd
