/*
 * Gives each Wnd_t object a pal message-window handle and a Qt widget, and routes between them.
 * Attach creates the handle, whose procedure calls SendMessage, and installs a WndEvents_t filter.
 * The filter turns close, minimise, list keys and edit focus into messages. SendMessage looks up a
 * WM_COMMAND in the command table by control ID and notification code, then looks up any message
 * in the handler table, and falls back to DefWindowProc. DefWindowProc maps system commands onto
 * hiding, minimising and restoring the widget. A global list of every object backs handle lookup,
 * FindWindowA and the idle update.
 */
#include "afx/AFX_Wnd.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>
#include <QWidget>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <optional>
#include <vector>

#include "afx/AFX_ModalLoop.h"
#include "glo/GLO_Exception.h"
#include "pal/PAL_Error.h"
#include "win/WIN_Exception.h"

namespace afx {
namespace {

// Every Wnd_t object, attached or not. User-interface thread only.
std::vector<Wnd_t*>& AllWindows() {
    // Function-local, so the list exists before the first Wnd_t is constructed. The constructor
    // adds each object and the destructor removes it, so each live object appears once.
    static std::vector<Wnd_t*> windows;
    return windows;
}

// A control's ID is its object name read as a decimal integer, so a widget named 1001 has ID 1001.
// A non-numeric name yields no ID, and that widget is not treated as a control.
std::optional<int> IdOf(const QObject* object) {
    bool ok = false;
    const int id = object->objectName().toInt(&ok);
    return ok ? std::optional<int>(id) : std::nullopt;
}

// The virtual key of a Qt key; 0 for keys the program never asks about.
int VirtualKeyOf(int key) {
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) {
        return key;  // the same numbers as the system's
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        // F1 maps to 0x70 and each later function key to one more, so F5 gives 0x74; Qt numbers F1
        // to F12 consecutively.
        return 0x70 + (key - Qt::Key_F1);
    }
    // Searched linearly. A key outside both ranges and this table gives 0, which ListKey treats as
    // nothing to report.
    static const std::pair<int, int> keys[] = {
        {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},       {Qt::Key_Return, VK_RETURN},
        {Qt::Key_Enter, VK_RETURN},   {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
        {Qt::Key_PageUp, 0x21},       {Qt::Key_PageDown, 0x22},    {Qt::Key_End, 0x23},
        {Qt::Key_Home, 0x24},         {Qt::Key_Left, 0x25},        {Qt::Key_Up, 0x26},
        {Qt::Key_Right, 0x27},        {Qt::Key_Down, 0x28},        {Qt::Key_Insert, 0x2D},
        {Qt::Key_Delete, VK_DELETE}};
    for (const auto& [qt, vk] : keys) {
        if (qt == key) {
            return vk;
        }
    }
    return 0;
}

// Walks the parent chain up from the widget's parent, so a widget never counts as owned by itself.
// The walk ends when parentWidget returns null.
bool IsOwnedBy(const QWidget* widget, const QWidget* owner) {
    for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (up == owner) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Turns the Qt events of a window and its controls into messages. A child
// of the window's widget, so it goes with it.
class WndEvents_t : public QObject {
public:
    // Parented to the window's widget, so Qt deletes the filter with the widget unless Detach has
    // deleted it first.
    WndEvents_t(Wnd_t* owner, QWidget* widget) : QObject(widget), owner_(owner) {}

    // One filter watches both the window's own widget and the controls WireControls registered.
    // The window gets close and state-change handling, lists get key translation, and edits get
    // focus notifications. Returning true swallows the event.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == owner_->widget_) {
            return WindowEvent(event);
        }
        if (event->type() == QEvent::KeyPress) {
            if (auto* list = qobject_cast<QListWidget*>(watched)) {
                return ListKey(list, static_cast<QKeyEvent*>(event));
            }
        }
        if (event->type() == QEvent::FocusIn) {
            EditFocus(watched);
        }
        return false;
    }

    // The owned windows ShowOwnedPopups(false) hid.
    std::vector<QWidget*> hiddenPopups;

private:
    bool WindowEvent(QEvent* event) {
        if (event->type() == QEvent::Close) {
            // The close box asks; the handlers decide what happens.
            event->ignore();
            // Sent as SC_CLOSE so DefWindowProc turns it into WM_CLOSE, whose default only hides
            // the widget; a WM_SYSCOMMAND or WM_CLOSE handler can replace that.
            owner_->SendFromQt(WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        }
        if (event->type() == QEvent::WindowStateChange) {
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            // Only the minimised flag matters. The old state comes from the event, and
            // HandleStateChange reads the new one from the widget.
            owner_->HandleStateChange(change->oldState().testFlag(Qt::WindowMinimized));
        }
        return false;
    }

    bool ListKey(QListWidget* list, QKeyEvent* key) {
        const int virtualKey = VirtualKeyOf(key->key());
        const std::optional<int> id = IdOf(list);
        if (virtualKey == 0 || !id) {
            return false;
        }
        // With no current row (-1) the caret is sent as 0, so the high word of wParam never
        // carries a negative row.
        const int caret = std::max(list->currentRow(), 0);
        // The reply decides the key's fate. -2 means the handler dealt with it and the list never
        // sees it. A row in range moves the selection there and also consumes the key. -1, the
        // default from DefWindowProc, or anything else out of range lets the list handle the key
        // itself.
        LRESULT result = -1;
        GuardedDispatch([&] {
            result = owner_->SendMessage(WM_VKEYTOITEM, MAKEWPARAM(virtualKey, caret), *id);
        });
        if (result == -2) {
            return true;
        }
        if (result >= 0 && result < list->count()) {
            list->setCurrentRow(static_cast<int>(result));
            return true;
        }
        return false;
    }

    void EditFocus(QObject* watched) {
        const std::optional<int> id = IdOf(watched);
        if (!id) {
            return;
        }
        // After the edit has taken the focus, as the system notifies: a
        // handler may move the focus on.
        std::weak_ptr<bool> alive = owner_->alive_;
        // The weak pointer makes the queued call do nothing once the Wnd_t is destroyed, because
        // the destructor frees alive_. With the filter as the context object, Qt also drops the
        // call if the filter is deleted first.
        Wnd_t* owner = owner_;
        QMetaObject::invokeMethod(
            this,
            [alive, owner, id] {
                if (!alive.expired()) {
                    owner->SendFromQt(WM_COMMAND, MAKEWPARAM(*id, EN_SETFOCUS), 0);
                }
            },
            Qt::QueuedConnection);
    }

    Wnd_t* owner_;
};

// alive_ exists to expire. Callbacks that can outlive the object hold weak pointers to it and
// check expired() before touching this object.
Wnd_t::Wnd_t() : alive_(std::make_shared<bool>(true)) {
    AllWindows().push_back(this);
}

// Detach runs first, so the filter, the destroyed connection and the message window are gone
// before the object leaves the list.
Wnd_t::~Wnd_t() {
    Detach();
    std::erase(AllWindows(), this);
}

void Wnd_t::Attach(QWidget* widget) {
    // A Wnd_t carries at most one widget at a time; attaching again needs a Detach in between.
    glo::Check(widget != nullptr && widget_ == nullptr, __FILE__, __LINE__);
    std::weak_ptr<bool> alive = alive_;
    // Messages delivered to the handle reach this object's SendMessage. Once the object is gone,
    // the procedure answers 0.
    const HWND handle = pal::CreateMessageWindow(
        [this, alive](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            return alive.expired() ? 0 : SendMessage(message, wParam, lParam);
        });
    // Zero is the failure value for the handle. Nothing has been stored yet, so the object stays
    // detached.
    if (handle == 0) {
        throw win::Error_t(__FILE__, __LINE__);
    }
    handle_ = handle;
    widget_ = widget;
    events_ = new WndEvents_t(this, widget);
    widget->installEventFilter(events_);
    // No context object: the filter is gone by the time a widget says it dies.
    QObject::connect(widget, &QObject::destroyed, [this, alive] {
        // When Qt deletes the widget first, the filter has already died as its child. The pointers
        // are therefore cleared before Detach, which then only destroys the message window.
        if (!alive.expired()) {
            widget_ = nullptr;
            events_ = nullptr;
            Detach();
        }
    });
}

void Wnd_t::Detach() {
    if (widget_ != nullptr) {
        // Removes every receiver of destroyed, including the lambda from Attach, so a later death
        // of the widget cannot call back into this object.
        QObject::disconnect(widget_, &QObject::destroyed, nullptr, nullptr);
        widget_->removeEventFilter(events_);
        // Only the filter is deleted; the widget itself stays with whoever owns it.
        delete events_;
    }
    widget_ = nullptr;
    events_ = nullptr;
    // Each step checks its own field, so calling Detach on a detached object does nothing.
    if (handle_ != 0) {
        pal::DestroyWindow(handle_);
        handle_ = 0;
    }
}

// A linear search over every Wnd_t. Zero never matches, and the handle of a destroyed window finds
// nothing because Detach reset that object's handle to 0.
Wnd_t* Wnd_t::FromHandle(HWND handle) {
    if (handle == 0) {
        return nullptr;
    }
    for (Wnd_t* window : AllWindows()) {
        if (window->handle_ == handle) {
            return window;
        }
    }
    return nullptr;
}

// A later registration for the same message replaces the earlier one, so there is one handler per
// message.
void Wnd_t::OnMessage(UINT message, MessageHandler_t handler) {
    handlers_[message] = std::move(handler);
}

void Wnd_t::OnCommand(UINT id, std::function<void()> handler, UINT notification) {
    // Keyed by control ID and notification code together, so different codes from the same control
    // can have separate handlers.
    commands_[{id, notification}] = std::move(handler);
}

// A WM_COMMAND first tries the command table, splitting wParam into the ID (low word) and the code
// (high word). MAKEWPARAM(1001, BN_CLICKED) finds the entry {1001, BN_CLICKED}, and a match
// returns 0 without reaching the handler table.
LRESULT Wnd_t::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        const auto command = commands_.find({LOWORD(wParam), HIWORD(wParam)});
        if (command != commands_.end()) {
            const std::function<void()> handler = command->second;  // may replace itself
            handler();
            return 0;
        }
    }
    const auto entry = handlers_.find(message);
    if (entry != handlers_.end()) {
        // Copied out of the map for the same reason as the command above: the handler may register
        // handlers while it runs and so replace the stored one.
        const MessageHandler_t handler = entry->second;
        return handler(wParam, lParam);
    }
    return DefWindowProc(message, wParam, lParam);
}

pal::BOOL Wnd_t::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return pal::PostMessageA(handle_, message, wParam, lParam);
}

// For calls made from Qt signals and events. The message runs inside GuardedDispatch and its
// result is dropped.
void Wnd_t::SendFromQt(UINT message, WPARAM wParam, LPARAM lParam) {
    GuardedDispatch([&] { SendMessage(message, wParam, lParam); });
}

// Only system commands, WM_CLOSE and WM_VKEYTOITEM have defaults; every other message answers 0.
LRESULT Wnd_t::DefWindowProc(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
        case WM_SYSCOMMAND:
            // The low four bits of a system command are masked off before matching, so SC_CLOSE
            // with any of those bits set still closes.
            switch (wParam & 0xFFF0u) {
                case SC_CLOSE:
                    // Goes back through SendMessage, so a WM_CLOSE handler can override the
                    // default hide.
                    return SendMessage(WM_CLOSE);
                case SC_MINIMIZE:
                    if (!IsIconic()) {
                        ShowWindow(SW_MINIMIZE);
                    }
                    return 0;
                case SC_RESTORE:
                    if (IsIconic()) {
                        ShowWindow(SW_RESTORE);
                    }
                    return 0;
                default:
                    return 0;
            }
        case WM_CLOSE:
            ShowWindow(SW_HIDE);
            return 0;
        case WM_VKEYTOITEM:
            return -1;
        default:
            return 0;
    }
}

// Only a transition produces a message; staying minimised or staying normal sends nothing. With no
// WM_SYSCOMMAND handler, DefWindowProc finds the state already matching and does nothing.
void Wnd_t::HandleStateChange(bool wasMinimised) {
    if (widget_ == nullptr) {
        return;
    }
    const bool minimised = widget_->isMinimized();
    if (minimised && !wasMinimised) {
        SendFromQt(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (!minimised && wasMinimised) {
        SendFromQt(WM_SYSCOMMAND, SC_RESTORE, 0);
    }
}

int Wnd_t::GetDlgCtrlID() const {
    // Top-level windows have no control ID, and a child whose name is not a number also gives 0.
    if (widget_ == nullptr || widget_->isWindow()) {
        return 0;
    }
    return IdOf(widget_).value_or(0);
}

// Lets the WM_WINDOWPOSCHANGING handler veto showing: it receives a WINDOWPOS with SWP_SHOWWINDOW
// set and refuses by clearing that flag. Only hwnd and flags are given values here.
bool Wnd_t::AllowShow() {
    WINDOWPOS position;
    position.hwnd = handle_;
    position.flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW;
    SendMessage(WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
    return (position.flags & SWP_SHOWWINDOW) != 0;
}

// Returns whether the widget was visible before, not whether the call succeeded; with no widget it
// returns FALSE and sets ERROR_INVALID_WINDOW_HANDLE. Hiding is never vetoed, but every show
// command passes through AllowShow first, and a refusal leaves the widget as it was.
pal::BOOL Wnd_t::ShowWindow(int command) {
    if (widget_ == nullptr) {
        pal::SetLastError(pal::ERROR_INVALID_WINDOW_HANDLE);
        return pal::FALSE;
    }
    const pal::BOOL wasVisible = widget_->isVisible() ? pal::TRUE : pal::FALSE;
    if (command == SW_HIDE) {
        widget_->hide();
        return wasVisible;
    }
    if (!AllowShow()) {
        return wasVisible;
    }
    // Minimise commands minimise, normal and restore bring back the normal state, and any other
    // command shows the widget in its current state.
    switch (command) {
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            widget_->showMinimized();
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
            widget_->showNormal();
            break;
        default:
            widget_->show();
            break;
    }
    return wasVisible;
}

// Applies the flags in a fixed order: move, resize, hide or show (when AllowShow agrees), raise,
// then activate. Hide wins when SWP_HIDEWINDOW and SWP_SHOWWINDOW are both set, and a hidden
// widget is not activated. Returns TRUE whenever a widget exists.
pal::BOOL Wnd_t::SetWindowPos(int x, int y, int cx, int cy, UINT flags) {
    if (widget_ == nullptr) {
        pal::SetLastError(pal::ERROR_INVALID_WINDOW_HANDLE);
        return pal::FALSE;
    }
    if ((flags & SWP_NOMOVE) == 0) {
        widget_->move(x, y);
    }
    if ((flags & SWP_NOSIZE) == 0) {
        widget_->resize(cx, cy);
    }
    if ((flags & SWP_HIDEWINDOW) != 0) {
        widget_->hide();
    } else if ((flags & SWP_SHOWWINDOW) != 0 && AllowShow()) {
        widget_->show();
    }
    if ((flags & SWP_NOZORDER) == 0) {
        widget_->raise();
    }
    if ((flags & SWP_NOACTIVATE) == 0 && widget_->isVisible()) {
        widget_->activateWindow();
    }
    return pal::TRUE;
}

bool Wnd_t::IsIconic() const {
    return widget_ != nullptr && widget_->isMinimized();
}

bool Wnd_t::IsWindowVisible() const {
    return widget_ != nullptr && widget_->isVisible();
}

// Hiding records, in the filter's hiddenPopups, each visible top-level widget whose parent chain
// reaches this window. Showing shows those again and empties the list. A second hide before a show
// adds only popups that have become visible since.
void Wnd_t::ShowOwnedPopups(bool show) {
    if (widget_ == nullptr || events_ == nullptr) {
        return;
    }
    auto& hidden = static_cast<WndEvents_t*>(events_)->hiddenPopups;
    if (!show) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top != widget_ && top->isVisible() && IsOwnedBy(top, widget_)) {
                top->hide();
                hidden.push_back(top);
            }
        }
        return;
    }
    const std::vector<QWidget*> again = std::exchange(hidden, {});
    const QWidgetList live = QApplication::topLevelWidgets();
    for (QWidget* top : again) {
        if (live.contains(top)) {  // it may have died meanwhile
            top->show();
        }
    }
}

// Returns the active modal widget when this window owns it, otherwise the window's own widget.
QWidget* Wnd_t::GetLastActivePopup() {
    if (widget_ == nullptr) {
        return nullptr;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != widget_ && IsOwnedBy(modal, widget_)) {
        return modal;
    }
    return widget_;
}

pal::BOOL Wnd_t::SetForegroundWindow() {
    return SetForegroundWidget(widget_);
}

void Wnd_t::SetIcon(const QIcon& icon, bool /*big*/) {
    // Qt picks the size it needs from one icon; big and small both set it.
    if (widget_ != nullptr) {
        widget_->setWindowIcon(icon);
    }
}

void Wnd_t::SetWindowTextA(const std::string& text) {
    if (widget_ != nullptr) {
        SetWidgetText(widget_, text);
    }
}

std::string Wnd_t::GetWindowTextA() const {
    return widget_ != nullptr ? WidgetText(widget_) : std::string();
}

// Each call adds one QAction to the widget's context menu, which ActionsContextMenu turns on.
// Choosing the action sends WM_SYSCOMMAND with the ID as wParam, so unless a handler takes it, the
// ID goes through DefWindowProc's system-command switch. The filter is the connection's context,
// so the connection ends with Detach.
void Wnd_t::AppendSystemMenuItem(UINT id, const std::string& text) {
    glo::Check(widget_ != nullptr, __FILE__, __LINE__);
    auto* action = new QAction(QString::fromUtf8(text.c_str()), widget_);
    widget_->addAction(action);
    widget_->setContextMenuPolicy(Qt::ActionsContextMenu);
    QObject::connect(action, &QAction::triggered, events_,
                     [this, id] { SendFromQt(WM_SYSCOMMAND, id, 0); });
}

// Call this after the widget's children exist: only children present now are wired, each found by
// its numeric object name. Each call makes new connections, so calling it twice delivers every
// notification twice.
void Wnd_t::WireControls() {
    glo::Check(widget_ != nullptr, __FILE__, __LINE__);
    for (QWidget* child : widget_->findChildren<QWidget*>()) {
        const std::optional<int> found = IdOf(child);
        if (!found) {
            continue;
        }
        const UINT id = static_cast<UINT>(*found);
        // Builds one slot per notification code. Each slot captures this, so with the filter as
        // context the connection ends when Detach deletes the filter.
        const auto command = [this, id](UINT code) {
            return [this, id, code] { SendFromQt(WM_COMMAND, MAKEWPARAM(id, code), 0); };
        };
        if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            QObject::connect(button, &QAbstractButton::clicked, events_, command(BN_CLICKED));
        } else if (auto* combo = qobject_cast<QComboBox*>(child)) {
            // activated fires only on a user's choice, so programmatic changes send no
            // CBN_SELCHANGE. The list's currentRowChanged does fire on programmatic changes,
            // including ListKey's setCurrentRow.
            QObject::connect(combo, &QComboBox::activated, events_, command(CBN_SELCHANGE));
        } else if (auto* list = qobject_cast<QListWidget*>(child)) {
            QObject::connect(list, &QListWidget::currentRowChanged, events_,
                             command(LBN_SELCHANGE));
            QObject::connect(list, &QListWidget::itemDoubleClicked, events_, command(LBN_DBLCLK));
            list->installEventFilter(events_);
        } else if (auto* line = qobject_cast<QLineEdit*>(child)) {
            // textEdited fires only for the user's typing, so SetWidgetText on the edit sends no
            // EN_CHANGE.
            QObject::connect(line, &QLineEdit::textEdited, events_, command(EN_CHANGE));
            line->installEventFilter(events_);
        } else if (qobject_cast<QTextEdit*>(child) != nullptr ||
                   qobject_cast<QPlainTextEdit*>(child) != nullptr) {
            child->installEventFilter(events_);
        }
    }
}

// Runs each window's WM_IDLEUPDATECMDUI handler with wParam TRUE, skipping detached windows and
// windows with no such handler.
void Wnd_t::SendIdleUpdates() {
    const std::vector<Wnd_t*> windows = AllWindows();  // a handler may make or end windows
    for (Wnd_t* window : windows) {
        // A window ended by an earlier handler is gone from the live list and is skipped. A window
        // made meanwhile is not in the copy and waits for the next idle pass.
        if (std::find(AllWindows().begin(), AllWindows().end(), window) == AllWindows().end()) {
            continue;
        }
        if (window->widget_ != nullptr && window->handlers_.count(WM_IDLEUPDATECMDUI) != 0) {
            window->SendMessage(WM_IDLEUPDATECMDUI, pal::TRUE, 0);
        }
    }
}

// A null name matches any window. Returns the first attached window, in creation order, that
// matches both names, or 0.
HWND FindWindowA(const char* className, const char* windowName) {
    for (Wnd_t* window : AllWindows()) {
        if (window->GetSafeHwnd() == 0) {
            continue;
        }
        if (className != nullptr && window->ClassName() != className) {
            continue;
        }
        if (windowName != nullptr && window->GetWindowTextA() != windowName) {
            continue;
        }
        return window->GetSafeHwnd();
    }
    return 0;
}

// Raises and activates without checking the outcome, so TRUE only means a widget was given; the
// window system may still refuse activation.
pal::BOOL SetForegroundWidget(QWidget* widget) {
    if (widget == nullptr) {
        return pal::FALSE;
    }
    widget->raise();
    widget->activateWindow();
    return pal::TRUE;
}

// Screen sizes come from the primary screen, or 0 without one. Icon sizes come from the style's
// large and small icon metrics, the same for width and height. Any other index gives 0.
int GetSystemMetrics(int index) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    switch (index) {
        case SM_CXSCREEN:
            return screen != nullptr ? screen->geometry().width() : 0;
        case SM_CYSCREEN:
            return screen != nullptr ? screen->geometry().height() : 0;
        case SM_CXICON:
        case SM_CYICON:
            return QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize);
        case SM_CXSMICON:
        case SM_CYSMICON:
            return QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
        default:
            return 0;
    }
}

// Picks the shown text by the widget's kind. The top-level test comes first, so a window gives its
// title whatever its class, and a widget of any unlisted kind gives an empty string.
std::string WidgetText(const QWidget* widget) {
    QString text;
    if (widget->isWindow()) {
        text = widget->windowTitle();
    } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        text = label->text();
    } else if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        text = line->text();
    } else if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) {
        text = edit->toPlainText();
    } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        text = plain->toPlainText();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        text = button->text();
    } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        text = combo->currentText();
    } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        text = group->title();
    }
    return text.toStdString();
}

// Mirrors WidgetText in the same order. A combo only has its edit text set, which shows on an
// editable combo, and a widget of any unlisted kind is left unchanged.
void SetWidgetText(QWidget* widget, const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (widget->isWindow()) {
        widget->setWindowTitle(value);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(value);
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setText(value);
    } else if (auto* edit = qobject_cast<QTextEdit*>(widget)) {
        edit->setPlainText(value);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        plain->setPlainText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        combo->setEditText(value);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(value);
    }
}

}  // namespace afx
