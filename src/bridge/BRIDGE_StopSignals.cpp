/*
 * Turns SIGINT and SIGTERM into a manual-reset event. The constructor blocks them, and SIGUSR1, in
 * the calling thread, then starts a watcher that takes them with sigwait and sets the event.
 */
#include "bridge/BRIDGE_StopSignals.h"

#include <pthread.h>
#include <signal.h>

#include "pal/PAL_Log.h"

namespace bridge {
namespace {

// SIGUSR1 only ends the watcher.
sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

}  // namespace

StopSignals_t::StopSignals_t() {
    const sigset_t set = WatchedSignals();
    // sigwait only works for blocked signals. The mask is set before the watcher starts, so the
    // watcher inherits it too.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    watcher_ = std::thread([this] { Watch(); });
}

StopSignals_t::~StopSignals_t() {
    // SIGUSR1 is blocked like the others, so it wakes the watcher's sigwait, which returns and
    // lets join finish.
    pthread_kill(watcher_.native_handle(), SIGUSR1);
    watcher_.join();
}

void StopSignals_t::Watch() {
    const sigset_t set = WatchedSignals();
    for (;;) {
        int signal = 0;
        // A failed sigwait also ends the watcher, after which no further signal sets the event.
        if (sigwait(&set, &signal) != 0 || signal == SIGUSR1) {
            return;
        }
        pal::Log(pal::LogLevel_t::Info,
                 std::string(signal == SIGINT ? "SIGINT" : "SIGTERM") + ": stopping");
        stop_.Set();
    }
}

}  // namespace bridge
