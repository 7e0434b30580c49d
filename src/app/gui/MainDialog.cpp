#include "app/gui/MainDialog.h"

#include <QListWidget>
#include <QWidget>
#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "afx/AFX_GetDlgItem.h"
#include "afx/AFX_InitControlMember.h"
#include "afx/AFX_InstanceChecker.h"
#include "afx/AFX_Menu.h"
#include "afx/AFX_MessageBox.h"
#include "afx/AFX_ModalLoop.h"
#include "afx/AFX_WinApp.h"
#include "app/FirstFreePort.h"
#include "app/ProgramInfo.h"
#include "app/RxThread.h"
#include "app/UnitFilter.h"
#include "app/VspManager.h"
#include "app/gui/AboutDialog.h"
#include "app/gui/AddPortDialog.h"
#include "app/gui/PortServiceWait.h"
#include "glo/GLO_Exception.h"
#include "glo/GLO_NoCase.h"
#include "iou/IOU_Exception.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_PortDaemon.h"
#include "pal/PAL_Sync.h"
#include "spo/SPO_CommFile.h"
#include "vsp/VSP_Exception.h"
#include "win/WIN_Exception.h"
#include "win/WIN_ResourceString.h"
#include "win/WIN_Utilities.h"

namespace app {
namespace {

constexpr unsigned kTemplateId = 101;
constexpr std::uint16_t kProgramIcon = 100;

// Controls and commands.
constexpr int kOkButton = afx::IDOK;
constexpr int kUnitList = 1001;
constexpr int kPortList = 1002;
constexpr afx::UINT kAddPortCommand = 1003;
constexpr int kDeletePortCommand = 1004;
constexpr afx::UINT kExitCommand = 1005;
constexpr afx::UINT kSearchCommand = 1006;
constexpr afx::WPARAM kAboutSysCommand = 16;
constexpr afx::UINT kRestoreMenuCommand = 32772;
constexpr afx::UINT kAboutMenuCommand = 32774;
constexpr afx::UINT kExitMenuCommand = 32775;

constexpr afx::UINT kTrayNotifyMessage = 0x8018;
constexpr afx::UINT kBalloonTimeoutMs = 10000;

// Texts.
constexpr int kRestoreText = 102;
constexpr int kAboutText = 104;
constexpr int kExitText = 105;
constexpr int kAddFailedText = 110;
constexpr int kDeleteFailedText = 111;
constexpr int kPortServiceFailedText = 113;
constexpr int kNotReadyText = 114;
constexpr int kPortInUseText = 115;
constexpr int kBalloonText = 118;
constexpr int kBalloonTitle = 119;
constexpr int kNoUsableUnitText = 121;
constexpr int kNoRightToAddText = 124;
constexpr int kNoRightToDeleteText = 125;
constexpr int kDriverTooNewText = 5831;

// The probe's port name; the numbered forms stand in when a user has a port
// of that name, which the probe must never delete.
constexpr const char* kProbePortName = "HTestPort";
constexpr int kProbeNameVariants = 16;

// The operations running now, by call site: a guarded operation asked for
// again while it runs does nothing. User-interface thread only.
class ReentryGuard_t {
public:
    ReentryGuard_t(const char* file, unsigned line) : site_(file, line) {
        entered_ = Running().insert(site_).second;
    }
    ~ReentryGuard_t() {
        if (entered_) {
            Running().erase(site_);
        }
    }
    ReentryGuard_t(const ReentryGuard_t&) = delete;
    ReentryGuard_t& operator=(const ReentryGuard_t&) = delete;

    bool Entered() const { return entered_; }

private:
    static std::set<std::pair<std::string, unsigned>>& Running() {
        static std::set<std::pair<std::string, unsigned>> running;
        return running;
    }

    std::pair<std::string, unsigned> site_;
    bool entered_ = false;
};

std::string Text(int id, unsigned line) {
    return win::ResourceString_t(id, __FILE__, line).Text();
}

std::string Formatted(int id, const std::string& argument, unsigned line) {
    return win::ResourceString_t(id, __FILE__, line).Format(argument, __FILE__, line);
}

std::string ProductName() {
    return ProgramInfo_t::Get().ProductName();
}

void ShowMessage(const std::string& text) {
    afx::AfxMessageBox(text, 0);
}

std::string SystemText(std::uint32_t code) {
    return win::SystemMessageText(code, win::ResourceLanguage());
}

// A probe name that is no port yet; empty when the user has them all.
std::string ProbeName(const VspManager_t& manager) {
    const std::vector<std::string> served = manager.GetPortNames();
    for (int n = 1; n <= kProbeNameVariants; ++n) {
        const std::string name =
            n == 1 ? std::string(kProbePortName) : kProbePortName + std::to_string(n);
        const bool listed = std::any_of(served.begin(), served.end(), [&](const std::string& port) {
            return glo::EqualNoCase(port, name);
        });
        if (!listed && !spo::PortExists(name)) {
            return name;
        }
    }
    return {};
}

}  // namespace

MainDialog_t::MainDialog_t()
    : afx::Dialog_t(kTemplateId, nullptr), manager_(std::make_shared<VspManager_t>()) {
    trayIconHandle_ = afx::LoadIconA(kProgramIcon);
    accessPoint_.Register({err::kFatalDialogObject, err::kFatalDialogInstance}, &fatalDialogRef_);
    accessPoint_.Register({tui::kMessageBoxObject, tui::kMessageBoxInstance}, &messageBoxRef_);
    ProbePortRights();
    SetClassName(ProgramInfo_t::Get().WindowClassName());
    WireMessages();
}

MainDialog_t::~MainDialog_t() {
    // First the thread, which may still call the objects below; a thread
    // past its stop may still write to the ports: the manager goes here once
    // every thread has let go, else with the last of them. The members then
    // go in reverse order: registrations, manager, controls, icon.
    StopReceiveThread();
    rxThreads_.AwaitLateEnds();
}

void MainDialog_t::ProbePortRights() {
    std::string name = ProbeName(*manager_);
    if (name.empty()) {
        return;  // the commands find out themselves
    }
    try {
        manager_->AddPort(name);
        manager_->DeletePort(name);
    } catch (const vsp::Exception_t& failure) {
        if (failure.code == pal::ERROR_ACCESS_DENIED) {
            mayManagePorts_ = false;
        }
    } catch (const vsp::PortIsInUse_t&) {
        // Someone opened the new port at once; the right was shown.
    }
}

void MainDialog_t::WireMessages() {
    OnMessage(afx::WM_SYSCOMMAND, [this](afx::WPARAM command, afx::LPARAM lParam) {
        const afx::WPARAM base = command & 0xFFF0u;
        if (base == afx::SC_MINIMIZE) {
            SendAway();
            return afx::LRESULT{0};
        }
        if (base == kAboutSysCommand) {
            ShowAbout();
            return afx::LRESULT{0};
        }
        if (base == afx::SC_RESTORE && state_.UnminimiseRestores()) {
            Restore();
            return afx::LRESULT{0};
        }
        return DefWindowProc(afx::WM_SYSCOMMAND, command, lParam);
    });
    OnCommand(kExitCommand, [this] { Exit(); });
    OnCommand(kExitMenuCommand, [this] { Exit(); });
    OnCommand(kSearchCommand, [this] { SearchUnits(); });
    OnCommand(kAddPortCommand, [this] { AddPort(); });
    OnCommand(kDeletePortCommand, [this] { DeletePort(); });
    OnCommand(kRestoreMenuCommand, [this] { Restore(); });
    OnCommand(kAboutMenuCommand, [this] { ShowAbout(); });
    OnMessage(kRxEndedMessage, [this](afx::WPARAM, afx::LPARAM) {
        Restore();
        return afx::LRESULT{0};
    });
    OnMessage(afx::WM_VKEYTOITEM, [this](afx::WPARAM wParam, afx::LPARAM lParam) {
        return OnDeleteKey(wParam, lParam);
    });
    OnMessage(kTrayNotifyMessage, [this](afx::WPARAM, afx::LPARAM mouseMessage) {
        OnTrayNotify(mouseMessage);
        return afx::LRESULT{0};
    });
    OnMessage(kDioCallMessage, [this](afx::WPARAM wParam, afx::LPARAM lParam) {
        uiServer_.Serve(wParam, lParam);
        return afx::LRESULT{0};
    });
    OnMessage(afx::WM_IDLEUPDATECMDUI, [this](afx::WPARAM, afx::LPARAM) {
        UpdateControls();
        return afx::LRESULT{0};
    });
    OnMessage(afx::RegisterWindowMessageA("TaskbarCreated"), [this](afx::WPARAM, afx::LPARAM) {
        if (trayIconAdded_) {
            trayIcon_.Readd();
        }
        return afx::LRESULT{0};
    });
    OnMessage(afx::RegisterWindowMessageA(afx::kAnotherStartMessage),
              [this](afx::WPARAM, afx::LPARAM) {
                  OnAnotherStart();
                  return afx::LRESULT{0};
              });
    OnMessage(afx::WM_WINDOWPOSCHANGING, [this](afx::WPARAM, afx::LPARAM lParam) {
        if (auto* position = reinterpret_cast<afx::WINDOWPOS*>(lParam)) {
            position->flags = state_.FilterWindowPosFlags(position->flags);
        }
        return afx::LRESULT{0};
    });
    OnMessage(afx::WM_CLOSE, [this](afx::WPARAM, afx::LPARAM) { return OnClose(); });
}

bool MainDialog_t::OnInitDialog() {
    afx::Dialog_t::OnInitDialog();
    afx::InitControlMember(*this, kOkButton, okButton_);
    afx::InitControlMember(*this, kUnitList, unitList_);
    afx::InitControlMember(*this, kPortList, portList_);
    AppendSystemMenuItem(static_cast<afx::UINT>(kAboutSysCommand), Text(kAboutText, __LINE__));
    if (const QIcon* icon = afx::IconFromHandle(afx::LoadIconA(kProgramIcon))) {
        SetIcon(*icon, true);
        SetIcon(*icon, false);
    }
    RefreshUnits();
    ListPorts();
    const bool noPort = portList_->count() == 0;
    SetUpTrayIcon();
    if (noPort) {
        CreateFirstPort();
    }
    return true;
}

void MainDialog_t::ListPorts() {
    for (const std::string& name : manager_->GetPortNames()) {
        portList_->addItem(QString::fromStdString(name));
    }
}

void MainDialog_t::CreateFirstPort() {
    if (!mayManagePorts_) {
        throw vsp::AdminInitNeeded_t(__FILE__, 236);
    }
    std::string name = FirstFreePortName({});
    if (name.empty()) {
        return;  // COM1 to COM16 are all ports of the machine
    }
    try {
        manager_->AddPort(name);
        portList_->addItem(QString::fromStdString(name));
    } catch (const vsp::Exception_t&) {
        // The user adds one later, or learns why then.
    }
}

iou::UnitMap_t MainDialog_t::RefreshUnits() {
    glo::Check(unitList_.IsAttached(), __FILE__, 645);
    unitList_.ReleaseItemData();
    iou::UnitMap_t units;
    try {
        units = iou::EnumerateUnits();
    } catch (const iou::FutureApi_t&) {
        ShowMessage(Formatted(kDriverTooNewText, ProductName(), __LINE__));
    }
    for (const auto& [unitId, unit] : UsableUnits(units)) {
        unitList_.AddItem(unit.displayName, unit.devicePath);
    }
    if (unitList_->count() > 0) {
        unitList_->setCurrentIndex(0);
    }
    unitList_.AdjustDroppedWidth();
    return units;
}

DialogContents_t MainDialog_t::Contents() const {
    DialogContents_t contents;
    if (unitList_.IsAttached()) {
        contents.units = unitList_->count();
        contents.unitSelected = unitList_->currentIndex() >= 0;
    }
    if (portList_.IsAttached()) {
        contents.ports = portList_->count();
    }
    return contents;
}

void MainDialog_t::SearchUnits() {
    const iou::UnitMap_t units = RefreshUnits();
    if (unitList_->count() == 0 && !units.empty()) {
        ShowMessage(Text(kNoUsableUnitText, __LINE__));
    }
}

void MainDialog_t::AddPort() {
    if (!mayManagePorts_) {
        ShowMessage(Text(kNoRightToAddText, __LINE__));
        return;
    }
    if (!EnsurePortService()) {
        return;
    }
    AddPortDialog_t dialog(manager_->GetPortNames());
    if (dialog.DoModal() != afx::IDOK) {
        return;
    }
    // The manager serves the name in upper case: the list shows that form,
    // so that deleting the entry names a port the manager knows.
    std::string name = dialog.PortName();
    try {
        manager_->AddPort(name);
        portList_->addItem(QString::fromStdString(name));
    } catch (const vsp::Exception_t& failure) {
        ShowMessage(Formatted(kAddFailedText, SystemText(failure.code), __LINE__));
    }
}

void MainDialog_t::DeletePort() {
    if (!mayManagePorts_) {
        ShowMessage(Text(kNoRightToDeleteText, __LINE__));
        return;
    }
    const int row = portList_->currentRow();
    QListWidgetItem* entry = row >= 0 ? portList_->item(row) : nullptr;
    if (entry == nullptr || !entry->isSelected() || !EnsurePortService()) {
        return;
    }
    try {
        manager_->DeletePort(entry->text().toStdString());
        delete portList_->takeItem(row);
    } catch (const vsp::PortIsInUse_t&) {
        ShowMessage(Text(kPortInUseText, __LINE__));
    } catch (const vsp::Exception_t& failure) {
        ShowMessage(Formatted(kDeleteFailedText, SystemText(failure.code), __LINE__));
    }
}

// A port daemon that went away since the start is started again, as at
// the start (its window when that takes a moment, 113 when it cannot), and
// the manager is built anew on it: the old one's connection is dead, and a
// command must neither fail on it nor sit in the driver client's long wait.
// No receive thread runs while the window takes commands; a late one keeps
// its lease on the old manager. False: nothing more to do.
bool MainDialog_t::EnsurePortService() {
    if (pal::PortDaemonAnswers()) {
        return true;
    }
    try {
        PortServiceWait_t wait;
        if (!wait.Run()) {
            return false;
        }
        manager_ = std::make_shared<VspManager_t>();
    } catch (const vsp::Exception_t&) {
        ShowMessage(Formatted(kPortServiceFailedText, ProductName(), __LINE__));
        return false;
    }
    return true;
}

afx::LRESULT MainDialog_t::OnDeleteKey(afx::WPARAM wParam, afx::LPARAM lParam) {
    if (lParam != kPortList) {
        return -1;
    }
    const bool modifier =
        afx::GetKeyState(afx::VK_SHIFT) < 0 || afx::GetKeyState(afx::VK_CONTROL) < 0;
    if (!modifier && afx::LOWORD(wParam) == static_cast<unsigned>(afx::VK_DELETE)) {
        DeletePort();
        return -2;
    }
    return -1;
}

void MainDialog_t::ShowAbout() {
    const ReentryGuard_t guard(__FILE__, 506);
    if (!guard.Entered()) {
        return;
    }
    AboutDialog_t about;
    about.DoModal();
}

void MainDialog_t::Exit() {
    ending_ = true;
    EndDialog(1);
}

afx::LRESULT MainDialog_t::OnClose() {
    // After an error the application closes a dialog whose run is over: no
    // cancel command then (it would start the bridge or show 114).
    if (ending_ || Widget() == nullptr || afx::FailurePending()) {
        return 0;
    }
    return SendMessage(afx::WM_COMMAND, afx::MAKEWPARAM(afx::IDCANCEL, afx::BN_CLICKED), 0);
}

void MainDialog_t::UpdateControls() {
    if (!okButton_.IsAttached() || !unitList_.IsAttached() || !portList_.IsAttached()) {
        return;
    }
    okButton_->setEnabled(IsReady(Contents()));
    unitList_->setEnabled(unitList_->count() > 0);
    if (QWidget* deleteButton = afx::FindDlgItem(*this, kDeletePortCommand)) {
        deleteButton->setEnabled(!portList_->selectedItems().isEmpty());
    }
}

void MainDialog_t::OnOK() {
    SendAway();
}

void MainDialog_t::OnCancel() {
    SendAway();
}

afx::NOTIFYICONDATAA MainDialog_t::TrayRecord() const {
    afx::NOTIFYICONDATAA record{};
    record.cbSize = sizeof(record);
    record.hWnd = GetSafeHwnd();
    record.uID = 0;
    record.uFlags = afx::NIF_MESSAGE | afx::NIF_ICON | afx::NIF_TIP;
    record.uCallbackMessage = kTrayNotifyMessage;
    record.hIcon = trayIconHandle_;
    afx::SetTip(record, ProductName());
    return record;
}

void MainDialog_t::SetUpTrayIcon() {
    afx::NOTIFYICONDATAA record = TrayRecord();
    const bool hasTray = afx::CurrentShell().HasTray();
    if (SendsAwayAtStart(Contents())) {
        SendAway();
        record.uFlags |= afx::NIF_INFO;
        record.uTimeout = kBalloonTimeoutMs;
        record.dwInfoFlags = afx::NIIF_INFO;
        afx::SetBalloon(record, Formatted(kBalloonTitle, ProductName(), __LINE__),
                        Formatted(kBalloonText, ProductName(), __LINE__));
    }
    if (hasTray) {  // without a tray the task bar stands in for the icon
        trayIcon_.Add(record);
        trayIconAdded_ = true;
    }
}

void MainDialog_t::SendAway() {
    switch (state_.Send(IsReady(Contents()), afx::CurrentShell().HasTray())) {
        case SendAction_t::None:
            return;
        case SendAction_t::RefuseNotReady:
            if (IsIconic()) {
                ShowWindow(afx::SW_RESTORE);  // the window manager minimised it already
            }
            ShowMessage(Text(kNotReadyText, __LINE__));
            return;
        case SendAction_t::HideToTray:
            ShowOwnedPopups(false);
            ShowWindow(afx::SW_HIDE);
            break;
        case SendAction_t::Minimise:
            if (!IsIconic()) {
                ShowWindow(afx::SW_MINIMIZE);
            }
            break;
    }
    StartReceiveThread();
}

void MainDialog_t::StartReceiveThread() {
    StopReceiveThread();
    const int selected = unitList_->currentIndex();
    glo::Check(selected >= 0, __FILE__, 753);
    rxThreads_.Start(GetSafeHwnd(), manager_, unitList_.GetItemValue(selected));
}

void MainDialog_t::StopReceiveThread() {
    rxThreads_.Stop();  // the stop event, then at most 3000 ms; never throws
}

void MainDialog_t::Restore() {
    if (state_.Restore() == RestoreAction_t::BringToFront) {
        BringToFront();
        return;
    }
    StopReceiveThread();
    RefreshUnits();
    CentreAndShow();
    BringToFront();
}

void MainDialog_t::CentreAndShow() {
    QWidget* widget = Widget();
    if (widget == nullptr) {
        return;
    }
    ShowOwnedPopups(true);
    if (IsIconic()) {
        ShowWindow(afx::SW_RESTORE);
    }
    // Shown first: a window that was never shown has no frame yet, and the
    // centring needs the whole window's size.
    const afx::UINT showFlags = afx::SWP_SHOWWINDOW | afx::SWP_NOACTIVATE;
    SetWindowPos(0, 0, 0, 0, showFlags | afx::SWP_NOMOVE | afx::SWP_NOSIZE | afx::SWP_NOZORDER);
    const QRect frame = widget->frameGeometry();
    const Rect_t window{frame.left(), frame.top(), frame.left() + frame.width(),
                        frame.top() + frame.height()};
    const Rect_t desktop{0, 0, afx::GetSystemMetrics(afx::SM_CXSCREEN),
                         afx::GetSystemMetrics(afx::SM_CYSCREEN)};
    const Position_t position = CentredPosition(window, desktop);
    SetWindowPos(position.x, position.y, widget->width(), widget->height(), showFlags);
}

void MainDialog_t::BringToFront() {
    QWidget* popup = GetLastActivePopup();
    if (popup == nullptr) {
        throw win::Error_t(__FILE__, 632, pal::ERROR_INVALID_WINDOW_HANDLE);
    }
    afx::SetForegroundWidget(popup);
}

void MainDialog_t::OnTrayNotify(afx::LPARAM mouseMessage) {
    if (mouseMessage == afx::WM_LBUTTONDBLCLK) {
        Restore();
    } else if (mouseMessage == afx::WM_RBUTTONDOWN) {
        ShowTrayMenu();
    }
}

void MainDialog_t::ShowTrayMenu() {
    // Loaded once per process and kept.
    static const std::array<std::string, 3> texts{
        Text(kRestoreText, __LINE__), Text(kAboutText, __LINE__), Text(kExitText, __LINE__)};
    afx::Wnd_t* owner = afx::AfxGetMainWnd() != nullptr ? afx::AfxGetMainWnd() : this;
    glo::Check(owner->Widget() != nullptr, __FILE__, 442);
    afx::PopupMenu_t menu;
    menu.AppendItem(kRestoreMenuCommand, texts[0]);
    menu.AppendItem(kAboutMenuCommand, texts[1]);
    menu.AppendSeparator();
    menu.AppendItem(kExitMenuCommand, texts[2]);
    menu.SetDefaultItem(kRestoreMenuCommand);
    BringToFront();
    menu.Track(*owner);
}

void MainDialog_t::OnAnotherStart() {
    // A second start found this window hidden: it stays in the notification
    // area, bridging, and says so.
    if (state_.Hidden() && trayIconAdded_) {
        trayIcon_.ShowBalloon(Formatted(kBalloonTitle, ProductName(), __LINE__),
                              Formatted(kBalloonText, ProductName(), __LINE__), kBalloonTimeoutMs);
    }
}

}  // namespace app
