// The application base: owns the QApplication, the name "Quorvel", the
// current resource handle and the main window, and runs InitInstance and
// ExitInstance as the class library does. Constructing it also makes the
// user-interface thread's Qt event loop deliver pal's posted messages and
// run the idle update (WM_IDLEUPDATECMDUI) when the loop is about to block.
#pragma once

#include <memory>

#include "glo/GLO_NonCopyable.h"
#include "pal/PAL_Types.h"

class QApplication;

namespace afx {

class Wnd_t;

constexpr const char* kApplicationName = "Quorvel";

class WinApp_t : public glo::NonCopyable_t {
public:
    // Creates the QApplication unless one exists (a test harness's).
    WinApp_t(int& argc, char** argv);
    virtual ~WinApp_t();

    // False ends the start-up: Run then goes straight to ExitInstance.
    virtual bool InitInstance() { return true; }
    // The process's exit code.
    virtual int ExitInstance() { return exitCode_; }

    // InitInstance, the main event loop when it returned true (until
    // PostQuitMessage), then ExitInstance.
    int Run();
    void PostQuitMessage(int exitCode);

    static WinApp_t* Get();

private:
    std::unique_ptr<QApplication> application_;
    class MainLoop_t;
    std::unique_ptr<MainLoop_t> mainLoop_;
    int exitCode_ = 0;
};

// The module state: the resource module dialogs, bitmaps and icons come
// from, and the main window (owner of the application's message boxes).
pal::HMODULE AfxGetResourceHandle();
void AfxSetResourceHandle(pal::HMODULE module);
Wnd_t* AfxGetMainWnd();
void AfxSetMainWnd(Wnd_t* window);

namespace detail {
// What the constructor of WinApp_t installs; idempotent.
void InstallMessagePump();
// The failure of a handler has been taken: deliver what waits.
void ResumeDrain();
}  // namespace detail

}  // namespace afx
