#include "afx/AFX_WinApp.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <atomic>

#include "afx/AFX_ModalLoop.h"
#include "afx/AFX_Wnd.h"
#include "glo/GLO_Exception.h"
#include "pal/PAL_Window.h"

namespace afx {
namespace {

WinApp_t* currentApp = nullptr;
pal::HMODULE resourceHandle = nullptr;
Wnd_t* mainWnd = nullptr;

constexpr pal::DWORD kBatch = 64;  // messages per drain event
const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Drains pal's queue of the user-interface thread when a drain event
// arrives. Lives as long as the process: a posting thread may still hold
// the hook that names it.
class Drainer_t : public QObject {
public:
    std::atomic<bool> scheduled{false};

    void Schedule() {
        if (!scheduled.exchange(true)) {
            QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
        }
    }

    bool event(QEvent* event) override {
        if (event->type() != kDrainEvent) {
            return QObject::event(event);
        }
        scheduled.store(false);
        // A handler failed: the loops are ending, and the messages behind it
        // wait until the outermost run has taken the failure (ResumeDrain),
        // instead of being delivered, or re-scheduled, meanwhile.
        if (FailurePending()) {
            return true;
        }
        pal::DWORD delivered = 0;
        GuardedDispatch([&delivered] { delivered = pal::DispatchPostedMessages(kBatch); });
        // A full batch: the rest after Qt's other events, so a flood of
        // posts never starves input and timers.
        if (delivered == kBatch) {
            Schedule();
        }
        return true;
    }
};

Drainer_t* drainer = nullptr;

}  // namespace

class WinApp_t::MainLoop_t : public ModalLoop_t {};

namespace detail {

void InstallMessagePump() {
    if (drainer != nullptr) {
        return;
    }
    drainer = new Drainer_t;
    Drainer_t* target = drainer;
    pal::SetPostedMessageHook([target] { target->Schedule(); });
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, drainer,
                         [] { GuardedDispatch([] { Wnd_t::SendIdleUpdates(); }); });
    }
    // Messages posted before the hook existed.
    drainer->Schedule();
}

void ResumeDrain() {
    if (drainer != nullptr) {
        drainer->Schedule();
    }
}

}  // namespace detail

WinApp_t::WinApp_t(int& argc, char** argv) {
    glo::Check(currentApp == nullptr, __FILE__, __LINE__);
    if (QCoreApplication::instance() == nullptr) {
        application_ = std::make_unique<QApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(kApplicationName);
    mainLoop_ = std::make_unique<MainLoop_t>();
    detail::InstallMessagePump();
    currentApp = this;
}

WinApp_t::~WinApp_t() {
    currentApp = nullptr;
}

int WinApp_t::Run() {
    if (InitInstance()) {
        exitCode_ = mainLoop_->Run();
    }
    return ExitInstance();
}

void WinApp_t::PostQuitMessage(int exitCode) {
    mainLoop_->Exit(exitCode);
}

WinApp_t* WinApp_t::Get() {
    return currentApp;
}

pal::HMODULE AfxGetResourceHandle() {
    return resourceHandle;
}
void AfxSetResourceHandle(pal::HMODULE module) {
    resourceHandle = module;
}
Wnd_t* AfxGetMainWnd() {
    return mainWnd;
}
void AfxSetMainWnd(Wnd_t* window) {
    mainWnd = window;
}

}  // namespace afx
