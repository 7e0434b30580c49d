// The bridge's user-interface end without a display: a pal window of the
// main thread that serves the receive thread's calls while the main thread
// pumps. Message boxes become log lines; the fatal dialog writes the error
// report and logs its details. Main thread only.
#pragma once

#include "app/LoggedFatalDialog.h"
#include "dio/DIO_LocalAccessPoint.h"
#include "dio/DIO_UIServer.h"
#include "err/ERR_FatalDialogRef.h"
#include "glo/GLO_NonCopyable.h"
#include "pal/PAL_Window.h"
#include "tui/TUI_MessageBoxIntf.h"
#include "tui/TUI_MessageBoxRef.h"

namespace bridge {

// Logs the box's text as a warning and answers OK.
class LoggedMessageBox_t : public tui::MessageBoxIntf_t {
public:
    std::int32_t Show(const std::string& text, std::uint32_t type, std::uint32_t helpId) override;
    void ShowNoWait(const std::string& text, std::uint32_t type, std::uint32_t helpId) override;
};

class HeadlessUI_t : private glo::NonCopyable_t {
public:
    enum class Wake_t { RxEnded, Stopped, TimedOut };

    // win::Error_t when the window cannot be made.
    HeadlessUI_t();
    ~HeadlessUI_t();

    pal::HWND Window() const { return window_; }
    // Serves posted messages until the receive thread announces its end,
    // stop is signalled, or timeoutMs pass (pal::INFINITE: no limit).
    Wake_t Serve(pal::HANDLE stop, pal::DWORD timeoutMs);

private:
    pal::LRESULT Dispatch(pal::UINT message, pal::WPARAM wParam, pal::LPARAM lParam);

    LoggedMessageBox_t box_;
    app::LoggedFatalDialog_t fatalDialog_;
    tui::MessageBoxRef_t boxRef_{&box_};
    err::FatalDialogRef_t fatalDialogRef_{&fatalDialog_};
    dio::LocalAccessPoint_t local_;
    dio::UIServer_t server_{&local_};
    pal::HWND window_ = 0;
    bool rxEnded_ = false;  // set by the window procedure, taken by Serve
};

}  // namespace bridge
