// The window base of the class-library layer: a Qt widget seen as a window
// with a handle, a message table and the window calls the program makes.
// Each attached window is registered in pal's window table, so any thread
// may post to it; posted messages arrive on the user-interface thread as Qt
// events (AFX_WinApp). Everything else here is user-interface thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "afx/AFX_Messages.h"
#include "glo/GLO_NonCopyable.h"

class QIcon;
class QObject;
class QWidget;

namespace afx {

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// GetSystemMetrics indexes.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;

class Wnd_t : public glo::NonCopyable_t {
public:
    using MessageHandler_t = std::function<LRESULT(WPARAM, LPARAM)>;

    Wnd_t();
    virtual ~Wnd_t();

    // Makes the widget this window (the widget is not owned) and registers
    // it in the window table; it is detached when the widget dies.
    void Attach(QWidget* widget);
    void Detach();
    QWidget* Widget() const { return widget_; }
    // 0 while no widget is attached.
    HWND GetSafeHwnd() const { return handle_; }
    // The live window of a handle, or null.
    static Wnd_t* FromHandle(HWND handle);

    // The message table: a handler per message, a handler per command
    // (control ID and notification code). A later entry replaces an earlier.
    void OnMessage(UINT message, MessageHandler_t handler);
    void OnCommand(UINT id, std::function<void()> handler, UINT notification = BN_CLICKED);

    // Runs the message through the table, else the default processing.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Any thread. FALSE with 1400 when the window is gone.
    pal::BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // The control ID: the object name of a child widget when it is a
    // number; 0 for a top-level window.
    int GetDlgCtrlID() const;

    // The window class, for FindWindowA.
    void SetClassName(std::string name) { className_ = std::move(name); }
    const std::string& ClassName() const { return className_; }

    // Shows go through WM_WINDOWPOSCHANGING first: a handler that clears
    // SWP_SHOWWINDOW keeps the window hidden.
    pal::BOOL ShowWindow(int command);
    pal::BOOL SetWindowPos(int x, int y, int cx, int cy, UINT flags);
    bool IsIconic() const;
    bool IsWindowVisible() const;
    // Hides or shows again the visible top-level windows this one owns.
    void ShowOwnedPopups(bool show);
    // The owned window that is active (a modal box or dialog over this
    // one), else this window's widget; null without a widget.
    QWidget* GetLastActivePopup();
    pal::BOOL SetForegroundWindow();
    void SetIcon(const QIcon& icon, bool big);
    void SetWindowTextA(const std::string& text);
    std::string GetWindowTextA() const;
    // Linux has no system menu: the items go to the window's context menu
    // and arrive as WM_SYSCOMMAND with their ID.
    void AppendSystemMenuItem(UINT id, const std::string& text);

    // Every live window that handles WM_IDLEUPDATECMDUI gets it.
    static void SendIdleUpdates();

protected:
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Connects the child controls whose object names are IDs: clicks,
    // selections, focus and edits arrive as WM_COMMAND, keys in list boxes
    // as WM_VKEYTOITEM.
    void WireControls();
    // Sends a message on behalf of Qt: a failure goes the way of
    // GuardedDispatch (AFX_ModalLoop).
    void SendFromQt(UINT message, WPARAM wParam, LPARAM lParam);

private:
    friend class WndEvents_t;
    bool AllowShow();
    void HandleStateChange(bool wasMinimised);

    QWidget* widget_ = nullptr;
    HWND handle_ = 0;
    QObject* events_ = nullptr;  // the event filter, owned by the widget
    std::string className_;
    std::map<UINT, MessageHandler_t> handlers_;
    std::map<std::pair<UINT, UINT>, std::function<void()>> commands_;
    std::shared_ptr<bool> alive_;  // lets queued Qt calls see that this object died
};

// The first live window of the class (compared exactly) whose caption
// matches when one is given; 0 when none.
HWND FindWindowA(const char* className, const char* windowName);
int GetSystemMetrics(int index);
// Raises and activates a window's widget; FALSE for null.
pal::BOOL SetForegroundWidget(QWidget* widget);

// The text of a control or a window's caption, and the setter.
std::string WidgetText(const QWidget* widget);
void SetWidgetText(QWidget* widget, const std::string& text);

}  // namespace afx
