// The application object: the whole life of the GUI program happens in its
// InitInstance, which selects the language module, refuses a second start,
// makes sure the port service answers, builds the main dialog, shows the
// splash, registers the main window's class and runs the dialog. It is the
// last line of defence too: what escapes the main dialog on the
// user-interface thread ends in its catch list. User-interface thread only,
// except where said.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "afx/AFX_Dialog.h"
#include "afx/AFX_InstanceChecker.h"
#include "afx/AFX_WinApp.h"
#include "app/gui/PortServiceWait.h"
#include "glo/GLO_AutoPtr.h"
#include "glo/GLO_Exception.h"

namespace app {

class ProgramInfo_t;

// Builds the main dialog (step 6); what it throws reaches the catch list.
using DialogFactory_t = std::function<std::unique_ptr<afx::Dialog_t>()>;

// The start-up's seams. Empty members take the program's own behaviour.
struct StartupSteps_t {
    DialogFactory_t makeMainDialog;
    // Step 8; empty: ShowSplash.
    std::function<void()> showSplash;
    // The record step 7 checks and the messages name; null: the running
    // program's. Must outlive the application object.
    const ProgramInfo_t* program = nullptr;
    PortServiceTiming_t portServiceTiming;
};

class Application_t : public afx::WinApp_t {
public:
    Application_t(int& argc, char** argv, StartupSteps_t steps);
    ~Application_t() override;

    // Always false: the program ends when the main dialog has ended.
    bool InitInstance() override;
    // 1 when a failure ended the start-up or the main dialog, else the base's.
    int ExitInstance() override;

    // Ends the program as soon as it can, the way the exit command does: a
    // start-up still under way stops before the main dialog runs; a running
    // main dialog and the boxes over it are closed, and so is a box or the
    // fatal dialog that reports a failed start. For SIGINT and SIGTERM.
    void RequestEnd();

    bool WindowClassRegistered() const { return windowClassRegistered_; }

private:
    const ProgramInfo_t& Program() const;
    void StartUp(glo::AutoPtr_t<afx::Dialog_t>& dialog);
    bool AwaitPortService();
    void RegisterMainWindowClass();
    void ShowMessage(int id, bool withProductName) noexcept;
    void CloseAfterFailure(glo::AutoPtr_t<afx::Dialog_t>& dialog) noexcept;

    StartupSteps_t steps_;
    afx::InstanceChecker_t instanceChecker_;
    bool windowClassRegistered_ = false;
    bool endRequested_ = false;
    bool failed_ = false;
    PortServiceWait_t* portServiceWait_ = nullptr;  // during that wait
    afx::Dialog_t* runningDialog_ = nullptr;        // during the modal run
};

// Step 7: a "Release" build must carry the official origin tag (compared
// without regard to case); glo::Assert_t at line 73 otherwise.
void CheckBuildOrigin(const ProgramInfo_t& program);

// Step 8: the splash, centred on the desktop, for 3000 ms.
void ShowSplash();

// The receive thread's report of a failure of the call mechanism: copies
// the error and queues the fatal dialog (report file, then the dialog) to
// the user-interface thread. Any thread; never touches a widget itself.
void ReportFatalOnUserInterfaceThread(const glo::Exception_t& failure);

}  // namespace app
