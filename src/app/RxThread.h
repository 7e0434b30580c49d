// The receive thread: bridges one GPS unit to the virtual serial ports. It
// opens the unit, switches its NMEA output on and hands every sentence to
// the port manager until something ends it; what the user must hear of
// crosses to the user-interface thread through proxies, and its end is
// always announced to the main window with kRxEndedMessage.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dio/DIO_Thread.h"
#include "dio/DIO_UIAccessPoint.h"
#include "glo/GLO_Exception.h"
#include "glo/GLO_NonCopyable.h"
#include "thr/THR_Event.h"
#include "tui/TUI_MessageBoxIntf.h"

namespace app {

class VspManager_t;

// Posted (wParam 0, lParam 0) to the main window when the thread ends.
constexpr std::uint32_t kRxEndedMessage = 0x8019;
// After the owner's 3000 ms stop: how long the end of a late receive thread
// is awaited before the owner lets go of the port manager and leaves it to
// the thread.
constexpr std::uint32_t kLateRxEndMs = 10000;
// The call message the thread's access point posts.
constexpr std::uint32_t kDioCallMessage = 0x8001;

// Made with new by the owner; the thread procedure takes it over.
struct RxThreadStart_t {
    // Shared: the thread holds the manager until it ends, so an owner that
    // stopped waiting after its 3000 ms may let go of it safely.
    std::shared_ptr<VspManager_t> manager;
    std::string devicePath;  // as discovery found it
};

// For dio::Thread_t, with a new RxThreadStart_t as the user parameter.
unsigned RxThreadProc(dio::ThreadStart_t* start);

// The owner's side: starts the receive thread over a port manager and stops
// it. Each thread holds a lease on its manager until it ends, so an owner
// whose 3000 ms stop ran out may let go of the manager, and a late thread
// keeps it. Used on the owner's (the user-interface) thread only.
class RxThreadOwner_t : private glo::NonCopyable_t {
public:
    RxThreadOwner_t() = default;
    ~RxThreadOwner_t();  // Stop(); a late thread keeps its manager

    // Stops a running thread, then starts one that streams the unit at
    // devicePath into the manager's ports; its calls and its end message go
    // to window.
    void Start(pal::HWND window, const std::shared_ptr<VspManager_t>& manager,
               std::string devicePath);
    // The stop event, then at most 3000 ms; never throws.
    void Stop() noexcept;
    bool Running() const { return thread_ != nullptr; }
    // Waits at most ms in all for every thread past its stop to let go of
    // its manager; true when all did.
    bool AwaitLateEnds(pal::DWORD ms = kLateRxEndMs) noexcept;

private:
    std::shared_ptr<VspManager_t> Lease(const std::shared_ptr<VspManager_t>& manager);

    std::vector<std::shared_ptr<thr::Event_t>> leasesEnded_;  // one per thread not seen ending
    std::unique_ptr<dio::Thread_t> thread_;
};

// Lives on the receive thread's stack.
class RxThread_t : private glo::NonCopyable_t {
public:
    RxThread_t(const dio::UIAccessPoint_t& accessPoint, tui::MessageBoxIntf_t* messageBox,
               VspManager_t* manager, std::string devicePath);

    // Returns once the bridge has ended and the main window has been told.
    void Run();

private:
    void Stream();
    void ShowLostUnit();

    dio::UIAccessPoint_t accessPoint_;
    tui::MessageBoxIntf_t* messageBox_;  // not owned
    VspManager_t* manager_;              // not owned
    std::string devicePath_;
};

// A failure of the call mechanism itself is reported on the receive thread,
// without a proxy. The GUI installs its fatal dialog here; until then (and
// in the headless bridge) the error goes to the error report and the log.
// Thread-safe; an empty function restores the default.
using DirectFatalReport_t = std::function<void(const glo::Exception_t& failure)>;
void SetDirectFatalReport(DirectFatalReport_t report);

namespace testhooks {
// Runs on the receive thread before each sentence goes to the ports; what it
// throws leaves the bridge as a failure of the write would (null removes it).
void SetBeforeWrite(std::function<void(const std::string& sentence)> hook);
}  // namespace testhooks

}  // namespace app
