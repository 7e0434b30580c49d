/*
 * Runs the GUI program's start-up inside InitInstance. It installs the message-box and
 * fatal-report handlers, loads the resource module, then StartUp checks for a second start, waits
 * for the port service, builds the main dialog, checks the build origin, shows the splash,
 * registers the window class and runs the dialog modally. Each exception is caught by type and
 * shown either as a resource message or in the fatal dialog, and failed_ then makes ExitInstance
 * return 1. RequestEnd reaches the wait and the running dialog through pointers that are set only
 * while those objects live.
 */
#include "app/gui/Application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QWidget>
#include <ios>
#include <set>
#include <stdexcept>
#include <typeinfo>
#include <utility>

#include "afx/AFX_MessageBox.h"
#include "afx/AFX_SetResourceHandle.h"
#include "app/ProgramBuild.h"
#include "app/ProgramInfo.h"
#include "app/RxThread.h"
#include "app/gui/SplashWindow.h"
#include "err/gui/ERR_FatalDialog.h"
#include "glo/GLO_AutoPtr.h"
#include "glo/GLO_NoCase.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_Log.h"
#include "vsp/VSP_Exception.h"
#include "win/WIN_Exception.h"
#include "win/WIN_ResourceString.h"

namespace app {
namespace {

constexpr int kVersionMismatchMessage = 106;
constexpr int kStartupErrorMessage = 113;
constexpr int kAdminInitNeededMessage = 123;
constexpr pal::DWORD kSplashMs = 3000;

// The window classes registered by this process: the name the main window
// carries, by which a second start finds it.
std::set<std::string>& RegisteredClasses() {
    // A function-local static, built on first use; ExitInstance erases the main window's name so
    // that a later registration in this process succeeds.
    static std::set<std::string> classes;
    return classes;
}

bool RegisterClass(const std::string& name) {
    // Both refusals set a last-error code and return false; RegisterMainWindowClass turns false
    // into win::Error_t.
    if (name.empty()) {
        pal::SetLastError(pal::ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!RegisteredClasses().insert(name).second) {
        pal::SetLastError(pal::ERROR_CLASS_ALREADY_EXISTS);
        return false;
    }
    return true;
}

// Lets RequestEnd reach an object of a start-up step while it lives.
template <typename T>
class Pointing_t {
public:
    // The slot is set on construction and nulled on destruction, including during unwinding, so
    // RequestEnd finds either null or a live object.
    Pointing_t(T*& slot, T* object) : slot_(slot) { slot_ = object; }
    ~Pointing_t() { slot_ = nullptr; }
    Pointing_t(const Pointing_t&) = delete;
    Pointing_t& operator=(const Pointing_t&) = delete;

private:
    T*& slot_;
};

std::string InstanceName() {
    return ProgramInfo_t::Get().WindowClassName();
}

}  // namespace

Application_t::Application_t(int& argc, char** argv, StartupSteps_t steps)
    : afx::WinApp_t(argc, argv), steps_(std::move(steps)), instanceChecker_(InstanceName()) {}

Application_t::~Application_t() = default;

const ProgramInfo_t& Application_t::Program() const {
    return steps_.program != nullptr ? *steps_.program : ProgramInfo_t::Get();
}

bool Application_t::InitInstance() {
    // The boxes and the fatal dialog first: a resource module that fails in
    // an unforeseen way is reported through the fatal dialog, not a log line.
    afx::InstallMessageBoxHandler();
    err::InstallFatalDialog();
    SetDirectFatalReport(&ReportFatalOnUserInterfaceThread);
    // Failing here returns without setting failed_, so ExitInstance returns the base's code.
    if (!afx::SetResourceHandle()) {
        return false;
    }
    // OLE needs no set-up here: the clipboard is Qt's.
    glo::AutoPtr_t<afx::Dialog_t> dialog;
    try {
        win::InstallSeTranslator();
        StartUp(dialog);
        // On the normal path the main-window pointer is cleared before the dialog it names is
        // destroyed.
        afx::AfxSetMainWnd(nullptr);
        dialog.Reset();
        return false;
    } catch (const vsp::VersionMismatch_t&) {
        ShowMessage(kVersionMismatchMessage, true);
    } catch (const vsp::StartupError_t&) {
        ShowMessage(kStartupErrorMessage, true);
    } catch (const vsp::AdminInitNeeded_t&) {
        ShowMessage(kAdminInitNeededMessage, false);
    } catch (const vsp::Exception_t& e) {
        const err::FatalDialog_t shown(e);
    } catch (const win::StructuredException_t& e) {
        const err::FatalDialog_t shown(__FILE__, 140, e);
    } catch (const glo::Exception_t& e) {
        const err::FatalDialog_t shown(e);
    } catch (const std::length_error& e) {
        const err::FatalDialog_t shown(__FILE__, 149, e);
    } catch (const std::domain_error& e) {
        const err::FatalDialog_t shown(__FILE__, 153, e);
    } catch (const std::out_of_range& e) {
        const err::FatalDialog_t shown(__FILE__, 157, e);
    } catch (const std::invalid_argument& e) {
        const err::FatalDialog_t shown(__FILE__, 161, e);
    } catch (const std::ios_base::failure& e) {
        const err::FatalDialog_t shown(__FILE__, 166, e);
    } catch (const std::range_error& e) {
        const err::FatalDialog_t shown(__FILE__, 170, e);
    } catch (const std::overflow_error& e) {
        const err::FatalDialog_t shown(__FILE__, 174, e);
    } catch (const std::underflow_error& e) {
        const err::FatalDialog_t shown(__FILE__, 178, e);
    } catch (const std::bad_alloc& e) {
        const err::FatalDialog_t shown(__FILE__, 183, e);
    } catch (const std::bad_cast& e) {
        const err::FatalDialog_t shown(__FILE__, 187, e);
    } catch (const std::bad_exception& e) {
        const err::FatalDialog_t shown(__FILE__, 191, e);
    } catch (const std::bad_typeid& e) {
        const err::FatalDialog_t shown(__FILE__, 195, e);
    } catch (const std::logic_error& e) {
        const err::FatalDialog_t shown(__FILE__, 199, e);
    } catch (const std::runtime_error& e) {
        const err::FatalDialog_t shown(__FILE__, 203, e);
    } catch (const std::exception& e) {
        const err::FatalDialog_t shown(__FILE__, 207, e);
    } catch (...) {
        // The catch-all has no exception object, so it reports a glo exception built from this
        // site with empty remaining fields.
        const err::FatalDialog_t shown(glo::Exception_t(__FILE__, 211, {}, {}));
    }
    // Reached only after a catch, so every caught failure makes ExitInstance return 1.
    failed_ = true;
    CloseAfterFailure(dialog);
    return false;
}

// Steps 5 to 10; returns early, without a failure, for a second start, a
// cancelled wait or an end request.
void Application_t::StartUp(glo::AutoPtr_t<afx::Dialog_t>& dialog) {
    if (instanceChecker_.IsAlreadyRunning()) {
        if (instanceChecker_.ActivateOther()) {
            pal::Log(pal::LogLevel_t::Info,
                     Program().ProductName() + " is already running: its window was called");
        } else {
            pal::Log(pal::LogLevel_t::Warning,
                     Program().ProductName() +
                         " is already running without a window to call (the headless bridge "
                         "quorvel-bridge, or a start still under way); this start ends");
        }
        return;
    }
    // The port manager opens the driver in the dialog's constructor: the
    // daemon must answer first.
    if (!AwaitPortService() || endRequested_) {
        return;
    }
    pal::Log(pal::LogLevel_t::Info, "the port service answers");
    // The dialog belongs to InitInstance's pointer, so a throw from any later step still reaches
    // CloseAfterFailure, which destroys it.
    dialog.Reset(steps_.makeMainDialog().release());
    CheckBuildOrigin(Program());
    if (steps_.showSplash) {
        steps_.showSplash();
    } else {
        ShowSplash();
    }
    RegisterMainWindowClass();
    afx::AfxSetMainWnd(dialog.operator->());
    dialog->SetClassName(ProgramInfo_t::Get().WindowClassName());
    if (endRequested_) {
        return;  // during the splash
    }
    // runningDialog_ is set only for the modal run, so RequestEnd ends a dialog only while DoModal
    // is in progress.
    const Pointing_t running(runningDialog_, dialog.Get());
    pal::Log(pal::LogLevel_t::Info, "the main window runs");
    dialog->DoModal();
}

bool Application_t::AwaitPortService() {
    PortServiceWait_t wait(steps_.portServiceTiming);
    // The wait lives on this frame; its address is published only while Run executes, so Cancel
    // from RequestEnd always reaches a live object.
    const Pointing_t current(portServiceWait_, &wait);
    return wait.Run();
}

void Application_t::RegisterMainWindowClass() {
    if (!RegisterClass(ProgramInfo_t::Get().WindowClassName())) {
        throw win::Error_t(__FILE__, 95);
    }
    // Set only after success, so ExitInstance erases only a name this object added.
    windowClassRegistered_ = true;
}

void Application_t::ShowMessage(int id, bool withProductName) noexcept {
    try {
        const win::ResourceString_t text(id, __FILE__, __LINE__);
        // With withProductName the product name is formatted into the resource text; otherwise the
        // text is shown unchanged.
        afx::AfxMessageBox(withProductName
                               ? text.Format(Program().ProductName(), __FILE__, __LINE__)
                               : text.Text(),
                           pal::MB_OK);
    } catch (...) {  // the program ends either way
    }
}

void Application_t::CloseAfterFailure(glo::AutoPtr_t<afx::Dialog_t>& dialog) noexcept {
    try {
        if (afx::Wnd_t* mainWindow = afx::AfxGetMainWnd()) {
            mainWindow->SendMessage(afx::WM_CLOSE);
        }
    } catch (...) {  // the dialog goes either way
    }
    // Cleared before the reset, so the main-window pointer never names a destroyed dialog.
    afx::AfxSetMainWnd(nullptr);
    dialog.Reset();
}

int Application_t::ExitInstance() {
    if (windowClassRegistered_) {
        RegisteredClasses().erase(ProgramInfo_t::Get().WindowClassName());
        windowClassRegistered_ = false;
    }
    // The direct fatal report is removed before the base's exit runs.
    SetDirectFatalReport({});
    const int code = afx::WinApp_t::ExitInstance();
    // A recorded failure overrides whatever code the base returns.
    return failed_ ? 1 : code;
}

void Application_t::RequestEnd() {
    endRequested_ = true;
    if (portServiceWait_ != nullptr) {
        portServiceWait_->Cancel();
    }
    // Boxes and dialogs first: over the main window their loops run inside
    // the main dialog's, and without one they are the start-up's messages
    // (113, say) or the fatal dialog. Dialogs are rejected (a box without an
    // escape button would ignore a close); other modal windows are hidden.
    QWidget* const mainWidget = runningDialog_ != nullptr ? runningDialog_->Widget() : nullptr;
    QWidget* modal = QApplication::activeModalWidget();
    // Walks down the stack of modal widgets until the main dialog or none is on top. If rejecting
    // or hiding leaves the same widget active, the loop stops rather than spin.
    while (modal != nullptr && modal != mainWidget) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->hide();
        }
        QWidget* const next = QApplication::activeModalWidget();
        if (next == modal) {
            break;  // nothing more can be done from here
        }
        modal = next;
    }
    if (runningDialog_ != nullptr) {
        // IDCANCEL ends the modal run, and StartUp then returns.
        runningDialog_->EndDialog(pal::IDCANCEL);
    }
}

void CheckBuildOrigin(const ProgramInfo_t& program) {
    // Only release builds are checked; other builds pass with any origin.
    if (program.IsRelease() &&
        !glo::EqualNoCase(program.BuildOrigin(), QUORVEL_OFFICIAL_BUILD_ORIGIN)) {
        throw glo::Assert_t(__FILE__, 73);
    }
}

void ShowSplash() {
    // The splash lives until HoldSplash returns and is destroyed when the function ends.
    const SplashWindow_t splash;  // painted with its notices once built
    HoldSplash(kSplashMs);
}

void ReportFatalOnUserInterfaceThread(const glo::Exception_t& failure) {
    QCoreApplication* const application = QCoreApplication::instance();
    // Without an application object the report is dropped.
    if (application == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        application,
        [file = failure.SourceFile(), line = failure.SourceLine(), message = failure.message,
         subId = failure.subId, trace = failure.stackTrace] {
            err::FatalDialog_t dialog;
            dialog.Show(file, line, message, subId, {}, trace);
        },
        Qt::QueuedConnection);
}

}  // namespace app
