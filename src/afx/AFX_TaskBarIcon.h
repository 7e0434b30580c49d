// The notification-area icon of a window, through a shell that tests
// replace (offscreen and Xvfb have no tray). User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "afx/AFX_Messages.h"
#include "glo/GLO_NonCopyable.h"

namespace afx {

using HICON = std::uint32_t;  // AFX_Icon

// The shell's icon record in its full 488-byte form.
struct NOTIFYICONDATAA {
    std::uint32_t cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    char szTip[128];
    std::uint32_t dwState;
    std::uint32_t dwStateMask;
    char szInfo[256];
    UINT uTimeout;
    char szInfoTitle[64];
    std::uint32_t dwInfoFlags;
};
static_assert(sizeof(NOTIFYICONDATAA) == 488);

constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;
constexpr UINT NIF_INFO = 0x10;
constexpr std::uint32_t NIIF_INFO = 0x1;
constexpr std::uint32_t NIM_ADD = 0;
constexpr std::uint32_t NIM_MODIFY = 1;
constexpr std::uint32_t NIM_DELETE = 2;

// The tip cut to 63 characters; the balloon's title to 63 and text to 255.
void SetTip(NOTIFYICONDATAA& data, const std::string& tip);
void SetBalloon(NOTIFYICONDATAA& data, const std::string& title, const std::string& text);

// What the icon talks to. The real one shows a QSystemTrayIcon and posts
// double and right clicks to the record's window as its callback message
// with lParam WM_LBUTTONDBLCLK or WM_RBUTTONDOWN.
class Shell_t {
public:
    virtual ~Shell_t() = default;
    // False with the last-error value set when the shell refuses.
    virtual bool NotifyIcon(std::uint32_t message, const NOTIFYICONDATAA& data) = 0;
    // Whether the desktop has a notification area at all.
    virtual bool HasTray() const = 0;
};

// What the real shell does with a click on its icon: a double click and a
// context click are posted to the record's window as its callback message
// (wParam the icon ID, lParam WM_LBUTTONDBLCLK or WM_RBUTTONDOWN); other
// activations are ignored. reason is a QSystemTrayIcon::ActivationReason.
void ReportTrayActivation(const NOTIFYICONDATAA& data, int reason);

Shell_t& CurrentShell();
// Replaces the shell (null restores the real one); returns the previous.
std::unique_ptr<Shell_t> SetShell(std::unique_ptr<Shell_t> shell);

class TaskBarIcon_t : public glo::NonCopyable_t {
public:
    TaskBarIcon_t();
    // Removes the icon; a failure is swallowed.
    virtual ~TaskBarIcon_t();

    // Stores the record and adds the icon; a refusal throws win::Error_t.
    void Add(const NOTIFYICONDATAA& data);
    // Adds the stored icon again (after the shell restarted); a failure is
    // ignored.
    void Readd();
    // Shows a balloon on the icon once, leaving the stored record as it is;
    // a failure is ignored.
    void ShowBalloon(const std::string& title, const std::string& text, UINT timeoutMs);
    const NOTIFYICONDATAA& Data() const { return data_; }

private:
    NOTIFYICONDATAA data_;
};

}  // namespace afx
