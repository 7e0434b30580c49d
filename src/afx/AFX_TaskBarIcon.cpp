/*
 * Keeps tray icons for TaskBarIcon_t records through a replaceable shell. The default shell maps
 * each (window, icon ID) pair to one QSystemTrayIcon: it creates the icon on the first add or
 * modify, applies the record's flagged fields, and removes the icon on delete. Clicks on an icon
 * come back as messages posted to the record's window. TaskBarIcon_t stores one record and sends
 * it to whichever shell is current at each call.
 */
#include "afx/AFX_TaskBarIcon.h"

#include <QSystemTrayIcon>
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "afx/AFX_Icon.h"
#include "pal/PAL_Error.h"
#include "win/WIN_Exception.h"

namespace afx {
namespace {

// Copies at most limit bytes, and never more than the field can hold besides its terminator. A
// 100-character tip into the 128-byte szTip with limit 63 keeps 63 bytes and puts the terminator
// at index 63.
template <std::size_t N>
void CopyCut(char (&field)[N], const std::string& text, std::size_t limit) {
    const std::size_t length = std::min({text.size(), limit, N - 1});
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

template <std::size_t N>
QString FieldText(const char (&field)[N]) {
    // strnlen stops at the field's size, so a field without a terminator still reads only its own
    // bytes.
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, N)));
}

// The shell over QSystemTrayIcon: one tray icon per (window, icon ID).
class QtShell_t : public Shell_t {
public:
    bool NotifyIcon(std::uint32_t message, const NOTIFYICONDATAA& data) override {
        const std::pair<HWND, UINT> key{data.hWnd, data.uID};
        if (message == NIM_DELETE) {
            const auto found = icons_.find(key);
            if (found == icons_.end()) {
                pal::SetLastError(pal::ERROR_INVALID_PARAMETER);
                return false;
            }
            icons_.erase(found);
            return true;
        }
        // Delete works without a tray, but add and modify both fail when there is none.
        if (!HasTray()) {
            pal::SetLastError(pal::ERROR_NOT_SUPPORTED);
            return false;
        }
        // Add and modify are handled alike: either one creates the icon if the key is new and then
        // applies the record.
        std::unique_ptr<QSystemTrayIcon>& icon = icons_[key];
        if (!icon) {
            icon = std::make_unique<QSystemTrayIcon>();
            // The click connection captures the record as it was at creation. Later modifies
            // change the icon but not where clicks are posted.
            Connect(*icon, data);
        }
        Apply(*icon, data);
        return true;
    }

    bool HasTray() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

private:
    static void Connect(QSystemTrayIcon& icon, const NOTIFYICONDATAA& data) {
        QObject::connect(&icon, &QSystemTrayIcon::activated,
                         [data](QSystemTrayIcon::ActivationReason reason) {
                             ReportTrayActivation(data, reason);
                         });
    }

    static void Apply(QSystemTrayIcon& icon, const NOTIFYICONDATAA& data) {
        if ((data.uFlags & NIF_ICON) != 0) {
            if (const QIcon* image = IconFromHandle(data.hIcon)) {
                icon.setIcon(*image);
            }
        }
        if ((data.uFlags & NIF_TIP) != 0) {
            icon.setToolTip(FieldText(data.szTip));
        }
        // The icon is shown on every apply, before any balloon, so each add or modify leaves it
        // visible.
        icon.show();
        if ((data.uFlags & NIF_INFO) != 0) {
            icon.showMessage(FieldText(data.szInfoTitle), FieldText(data.szInfo),
                             QSystemTrayIcon::Information, static_cast<int>(data.uTimeout));
        }
    }

    std::map<std::pair<HWND, UINT>, std::unique_ptr<QSystemTrayIcon>> icons_;
};

std::unique_ptr<Shell_t>& InstalledShell() {
    // Created on first use; it lives until SetShell replaces it.
    static std::unique_ptr<Shell_t> shell = std::make_unique<QtShell_t>();
    return shell;
}

}  // namespace

void ReportTrayActivation(const NOTIFYICONDATAA& data, int reason) {
    if (reason == QSystemTrayIcon::DoubleClick) {
        pal::PostMessageA(data.hWnd, data.uCallbackMessage, data.uID, WM_LBUTTONDBLCLK);
    } else if (reason == QSystemTrayIcon::Context) {
        pal::PostMessageA(data.hWnd, data.uCallbackMessage, data.uID, WM_RBUTTONDOWN);
    }
}

void SetTip(NOTIFYICONDATAA& data, const std::string& tip) {
    CopyCut(data.szTip, tip, 63);
}

void SetBalloon(NOTIFYICONDATAA& data, const std::string& title, const std::string& text) {
    CopyCut(data.szInfoTitle, title, 63);
    CopyCut(data.szInfo, text, 255);
}

Shell_t& CurrentShell() {
    return *InstalledShell();
}

std::unique_ptr<Shell_t> SetShell(std::unique_ptr<Shell_t> shell) {
    if (!shell) {
        // A null argument installs a fresh real shell, so the current shell is never null. Icons
        // of the replaced shell go with it when the caller drops the returned pointer.
        shell = std::make_unique<QtShell_t>();
    }
    return std::exchange(InstalledShell(), std::move(shell));
}

// The record starts zeroed except for its size, so a delete before any Add looks up window 0, icon
// 0.
TaskBarIcon_t::TaskBarIcon_t() : data_{} {
    data_.cbSize = sizeof(NOTIFYICONDATAA);
}

TaskBarIcon_t::~TaskBarIcon_t() {
    try {
        if (!CurrentShell().NotifyIcon(NIM_DELETE, data_)) {
            throw win::Error_t(__FILE__, 73);
        }
    } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor never throws
    }
}

void TaskBarIcon_t::Add(const NOTIFYICONDATAA& data) {
    data_ = data;
    if (!CurrentShell().NotifyIcon(NIM_ADD, data_)) {
        throw win::Error_t(__FILE__, 60);
    }
}

void TaskBarIcon_t::Readd() {
    CurrentShell().NotifyIcon(NIM_ADD, data_);
}

void TaskBarIcon_t::ShowBalloon(const std::string& title, const std::string& text, UINT timeoutMs) {
    // The balloon goes on a copy, so the stored record keeps its flags and Readd never shows the
    // balloon again.
    NOTIFYICONDATAA balloon = data_;
    balloon.uFlags |= NIF_INFO;
    balloon.uTimeout = timeoutMs;
    balloon.dwInfoFlags = NIIF_INFO;
    SetBalloon(balloon, title, text);
    CurrentShell().NotifyIcon(NIM_MODIFY, balloon);
}

}  // namespace afx
