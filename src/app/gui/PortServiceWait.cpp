/*
 * Starts and awaits the port driver daemon without freezing the user interface. If the daemon does
 * not already answer, a thread of its own starts it and then writes one byte to a pipe. Meanwhile
 * the user-interface thread runs a modal loop, and a socket notifier on the pipe's read end ends
 * that loop. A single-shot timer shows the Cancel window once the quiet time passes, and Cancel
 * ends the same loop.
 */
#include "app/gui/PortServiceWait.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <string>
#include <thread>

#include "afx/AFX_ModalLoop.h"
#include "app/ProgramInfo.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_Log.h"
#include "pal/PAL_PortDaemon.h"
#include "vsp/VSP_Exception.h"
#include "win/WIN_Exception.h"
#include "win/WIN_ResourceString.h"

namespace app {
namespace {

constexpr int kStartingMessage = 130;

}  // namespace

// Shared by the user-interface thread and the starting thread: a cancelled
// wait leaves the start to finish on its own, and whichever lets go last
// closes the pipe.
struct PortServiceWait_t::Start_t {
    // Non-blocking on both ends, so the read after the loop returns at once when the starter has
    // not yet written.
    int pipe[2] = {-1, -1};  // the starting thread writes one byte when done
    std::atomic<pal::DWORD> status{0};

    Start_t() {
        if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw win::Error_t(__FILE__, __LINE__, pal::ERROR_NOT_ENOUGH_MEMORY);
        }
    }
    ~Start_t() {
        ::close(pipe[0]);
        ::close(pipe[1]);
    }
    Start_t(const Start_t&) = delete;
    Start_t& operator=(const Start_t&) = delete;
};

PortServiceWait_t::PortServiceWait_t(PortServiceTiming_t timing) : timing_(timing) {}

PortServiceWait_t::~PortServiceWait_t() = default;

bool PortServiceWait_t::Run() {
    if (cancelled_) {
        return false;
    }
    if (pal::PortDaemonAnswers()) {
        return true;
    }
    pal::Log(pal::LogLevel_t::Info, "starting the port driver daemon");
    auto start = std::make_shared<Start_t>();
    // The lambda holds its own copy of the shared pointer, so a detached starter can still write
    // to the pipe after Run has returned.
    std::thread starter([start, timeout = timing_.startTimeoutMs] {
        start->status.store(pal::StartPortDaemon(timeout));
        const char done = 1;
        [[maybe_unused]] const ssize_t written = ::write(start->pipe[1], &done, 1);
    });

    afx::ModalLoop_t loop;
    QSocketNotifier finished(start->pipe[0], QSocketNotifier::Read);
    QObject::connect(&finished, &QSocketNotifier::activated, [&loop] { loop.Exit(0); });
    QTimer quiet;
    quiet.setSingleShot(true);
    QObject::connect(&quiet, &QTimer::timeout,
                     [this] { afx::GuardedDispatch([this] { ShowWindow(); }); });
    quiet.start(static_cast<int>(timing_.quietMs));
    // Published so that Cancel can end the loop. It is cleared on every way out, so a later Cancel
    // never reaches a dead loop.
    loop_ = &loop;
    try {
        // Checked again so that a Cancel made before the loop starts skips the loop.
        if (!cancelled_) {
            loop.Run();
        }
    } catch (...) {
        loop_ = nullptr;
        window_.reset();
        // A std::thread destroyed while joinable calls std::terminate, so the thread is detached
        // before the exception leaves.
        starter.detach();
        throw;
    }
    loop_ = nullptr;
    window_.reset();

    char done = 0;
    // No byte means the loop was ended by Cancel, not by the starter.
    if (::read(start->pipe[0], &done, 1) != 1) {
        // Cancelled while starting: the daemon detaches anyway, so the
        // start is left to end by itself.
        starter.detach();
        return false;
    }
    // The byte is the starter's last act, so this join waits only for the thread to return.
    starter.join();
    if (cancelled_) {
        return false;
    }
    const pal::DWORD status = start->status.load();
    if (status != 0) {
        std::string reason = win::SystemMessageText(status, 0);
        // Trims the trailing spaces and line breaks. If the text is all whitespace, npos + 1 wraps
        // to 0 and the whole text is erased.
        reason.erase(reason.find_last_not_of(" \r\n") + 1);
        pal::Log(pal::LogLevel_t::Error, "the port driver daemon did not start: " + reason);
        throw vsp::StartupError_t(status, __FILE__, __LINE__);
    }
    return true;
}

void PortServiceWait_t::Cancel() {
    cancelled_ = true;
    if (loop_ != nullptr) {
        loop_->Exit(0);
    }
}

void PortServiceWait_t::ShowWindow() {
    pal::Log(pal::LogLevel_t::Info, "the port service is slow to start: its wait window shows");
    window_ = std::make_unique<QDialog>();
    window_->setObjectName("PortServiceWait");
    window_->setWindowTitle(QString::fromStdString(ProgramInfo_t::Get().ProductName()));
    window_->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(window_.get());
    const win::ResourceString_t text(kStartingMessage, __FILE__, __LINE__);
    layout->addWidget(new QLabel(QString::fromStdString(text.Text()), window_.get()));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, window_.get());
    layout->addWidget(buttons);
    // Cancel, Esc and the close box all reject.
    QObject::connect(buttons, &QDialogButtonBox::rejected, window_.get(), &QDialog::reject);
    // Cancel sets the flag and exits the loop, and Run then destroys this window.
    QObject::connect(window_.get(), &QDialog::rejected, window_.get(), [this] { Cancel(); });
    window_->show();
}

}  // namespace app
