// The main window: the unit and port lists, the port commands, and the
// notification-area half (icon, menu, sending away, which starts the
// receive thread, and restoring, which stops it). The decisions about the
// window's place are WindowState_t's; the handlers here carry them out.
//
// Threads: everything runs on the user-interface thread. The receive thread
// reaches the dialog only through WM_DIO_CALL (served here) and
// WM_RX_ENDED. Each receive thread holds a lease on the port manager until
// it ends: a thread that outlives its owner's 3000 ms stop keeps the manager
// alive, and the destructor waits a while longer for the last lease before
// it destroys the manager itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "afx/AFX_ComboBox.h"
#include "afx/AFX_Ctrl.h"
#include "afx/AFX_Dialog.h"
#include "afx/AFX_Icon.h"
#include "afx/AFX_TaskBarIcon.h"
#include "app/RxThread.h"
#include "app/gui/WindowState.h"
#include "dio/DIO_LocalAccessPoint.h"
#include "dio/DIO_UIServer.h"
#include "err/ERR_FatalDialogRef.h"
#include "err/gui/ERR_FatalDialog.h"
#include "iou/IOU_Utilities.h"
#include "tui/TUI_MessageBoxRef.h"
#include "tui/gui/TUI_MessageBox.h"

namespace app {

class VspManager_t;

class MainDialog_t : public afx::Dialog_t {
public:
    // Opens the port driver (vsp::VersionMismatch_t, vsp::StartupError_t
    // reach the caller) and probes the right to manage ports.
    MainDialog_t();
    // Stops the receive thread first; never throws.
    ~MainDialog_t() override;

    // The units discovery found (also those not listed); lists the usable
    // ones and selects the first.
    iou::UnitMap_t RefreshUnits();
    // The last active pop-up (or the dialog) to the foreground.
    void BringToFront();

    bool MayManagePorts() const { return mayManagePorts_; }
    const WindowState_t& State() const { return state_; }
    bool IsBridging() const { return rxThreads_.Running(); }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void WireMessages();
    void ProbePortRights();
    void ListPorts();
    void CreateFirstPort();
    void SetUpTrayIcon();
    afx::NOTIFYICONDATAA TrayRecord() const;
    DialogContents_t Contents() const;

    // Commands.
    void SearchUnits();
    void AddPort();
    void DeletePort();
    bool EnsurePortService();
    void ShowAbout();
    void Exit();
    pal::LRESULT OnDeleteKey(pal::WPARAM wParam, pal::LPARAM lParam);
    void UpdateControls();
    pal::LRESULT OnClose();

    // The notification-area half.
    void SendAway();
    void Restore();
    void StartReceiveThread();
    void StopReceiveThread();
    void CentreAndShow();
    void OnTrayNotify(pal::LPARAM mouseMessage);
    void ShowTrayMenu();
    void OnAnotherStart();

    afx::HICON trayIconHandle_ = 0;
    afx::TaskBarIcon_t trayIcon_;
    bool trayIconAdded_ = false;
    WindowState_t state_;
    afx::Button_t okButton_;
    afx::ComboBox_t<std::string> unitList_;  // item values: device paths
    afx::ListBox_t portList_;
    std::shared_ptr<VspManager_t> manager_;  // leased to each receive thread
    bool mayManagePorts_ = true;
    bool ending_ = false;  // the dialog was told to end: a late WM_CLOSE does nothing
    RxThreadOwner_t rxThreads_;
    err::FatalDialog_t fatalDialog_;
    err::FatalDialogRef_t fatalDialogRef_{&fatalDialog_};
    tui::MessageBox_t messageBox_;
    tui::MessageBoxRef_t messageBoxRef_{&messageBox_};
    dio::LocalAccessPoint_t accessPoint_;
    dio::UIServer_t uiServer_{&accessPoint_};
};

}  // namespace app
