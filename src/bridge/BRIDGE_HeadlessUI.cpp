/*
 * Implements the bridge's UI end without a display. Message boxes become warning log lines
 * answered with OK. The constructor creates a message window whose procedure serves the receive
 * thread's posted calls and records its end notice. Serve pumps that window's queue on the main
 * thread until that notice is seen, the stop event is signalled or the deadline passes. rxEnded_
 * is set by Dispatch and cleared only by Serve, so a recorded end wakes the next Serve call even
 * when it arrived during an earlier one.
 */
#include "bridge/BRIDGE_HeadlessUI.h"

#include <algorithm>
#include <chrono>

#include "app/RxThread.h"
#include "pal/PAL_Log.h"
#include "pal/PAL_MessageBox.h"
#include "pal/PAL_Sync.h"
#include "win/WIN_Exception.h"

namespace bridge {

// The caller always gets IDOK, whatever buttons the type asks for, so code waiting on an answer
// carries on as if the box had been accepted.
std::int32_t LoggedMessageBox_t::Show(const std::string& text, std::uint32_t, std::uint32_t) {
    std::string line = text;
    // Line breaks become spaces so that one box stays one log line.
    std::replace(line.begin(), line.end(), '\n', ' ');
    pal::Log(pal::LogLevel_t::Warning, line);
    return pal::IDOK;
}

void LoggedMessageBox_t::ShowNoWait(const std::string& text, std::uint32_t type,
                                    std::uint32_t helpId) {
    Show(text, type, helpId);
}

HeadlessUI_t::HeadlessUI_t() {
    // These registrations let calls addressed to the message-box and fatal-dialog keys reach box_
    // and fatalDialog_ through their references; a key registered twice fails the check in
    // Register.
    local_.Register({tui::kMessageBoxObject, tui::kMessageBoxInstance}, &boxRef_);
    local_.Register({err::kFatalDialogObject, err::kFatalDialogInstance}, &fatalDialogRef_);
    window_ = pal::CreateMessageWindow(
        [this](pal::HWND, pal::UINT message, pal::WPARAM wParam, pal::LPARAM lParam) {
            return Dispatch(message, wParam, lParam);
        });
    if (window_ == 0) {
        throw win::Error_t(__FILE__, __LINE__);
    }
}

HeadlessUI_t::~HeadlessUI_t() {
    pal::DestroyWindow(window_);
}

pal::LRESULT HeadlessUI_t::Dispatch(pal::UINT message, pal::WPARAM wParam, pal::LPARAM lParam) {
    try {
        if (message == app::kDioCallMessage) {
            server_.Serve(wParam, lParam);
        } else if (message == app::kRxEndedMessage) {
            rxEnded_ = true;
        }
    } catch (const glo::Exception_t& failure) {
        // A call that failed here leaves its worker to its stop event.
        app::LoggedFatalDialog_t().Show(failure.SourceFile(), failure.SourceLine(), failure.message,
                                        failure.subId, {}, failure.stackTrace);
    }
    return 0;
}

HeadlessUI_t::Wake_t HeadlessUI_t::Serve(pal::HANDLE stop, pal::DWORD timeoutMs) {
    using Clock_t = std::chrono::steady_clock;
    // The deadline is fixed once, so each pass after dispatching messages waits only for what is
    // left: with 3000 ms and messages served after 1200 ms, the next wait is about 1800 ms.
    const auto deadline = Clock_t::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Checked before every wait, because a message dispatched in the previous pass may have
        // set the flag.
        if (rxEnded_) {
            rxEnded_ = false;
            return Wake_t::RxEnded;
        }
        pal::DWORD wait = pal::INFINITE;
        if (timeoutMs != pal::INFINITE) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock_t::now());
            // A deadline already passed gives a wait of 0, which polls once and then reports the
            // timeout.
            wait = static_cast<pal::DWORD>(std::max<std::int64_t>(left.count(), 0));
        }
        const pal::DWORD result = pal::MsgWaitForMultipleObjects(1, &stop, wait);
        if (result == pal::WAIT_OBJECT_0) {
            return Wake_t::Stopped;
        }
        // The index just past the one handle means input arrived in the queue.
        if (result == pal::WAIT_OBJECT_0 + 1) {
            pal::DispatchPostedMessages();
            continue;
        }
        if (result == pal::WAIT_TIMEOUT) {
            return Wake_t::TimedOut;
        }
        // Any other result is a failed wait, reported with the system error.
        throw win::Error_t(__FILE__, __LINE__);
    }
}

}  // namespace bridge
