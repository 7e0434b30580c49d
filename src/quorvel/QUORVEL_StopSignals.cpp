/*
 * Carries SIGINT and SIGTERM into the Qt event loop through a pipe. The handler writes the signal
 * number as one byte, and a socket notifier on the reading end wakes the loop, which runs the
 * callback between events. The pipe ends are file-scope state, so only one StopSignals_t may exist
 * at a time, and the constructor checks this. The destructor restores the default actions before
 * it closes the pipe.
 */
#include "quorvel/QUORVEL_StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "afx/AFX_ModalLoop.h"
#include "glo/GLO_Exception.h"

namespace quorvel {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
int signalPipe[2] = {-1, -1};  // written by the handler, read by the loop

extern "C" void OnStopSignal(int signo) {
    const int saved = errno;
    const char byte = static_cast<char>(signo);
    // write is allowed inside a signal handler. If the non-blocking pipe is full, the byte is
    // dropped. errno is restored so the interrupted code sees no change.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void SetHandlers(void (*handler)(int)) {
    for (const int signo : kSignals) {
        struct sigaction action {};
        action.sa_handler = handler;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(signo, &action, nullptr);
    }
}

}  // namespace

StopSignals_t::StopSignals_t(std::function<void(int signo)> onStop) : onStop_(std::move(onStop)) {
    glo::Check(signalPipe[0] < 0, __FILE__, __LINE__);
    glo::Check(::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0, __FILE__, __LINE__);
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char signo = 0;
        // The reading end is non-blocking, so this loop drains every queued signal and stops once
        // read finds nothing left.
        while (::read(signalPipe[0], &signo, 1) > 0) {
            afx::GuardedDispatch([this, signo] { onStop_(signo); });
        }
    });
    SetHandlers(&OnStopSignal);
}

StopSignals_t::~StopSignals_t() {
    SetHandlers(SIG_DFL);
    notifier_.reset();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

}  // namespace quorvel
