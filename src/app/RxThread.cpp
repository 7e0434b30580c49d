/*
 * Runs the receive thread that streams a unit's sentences into the port manager, and the owner
 * that starts it, stops it and leases the manager to it. RxThreadProc unpacks the start record,
 * builds the proxies and hands over to RxThread_t::Run, which turns each way out of Stream into a
 * report and then posts kRxEndedMessage. Each lease's deleter sets an event, so AwaitLateEnds can
 * wait for threads that outlived their stop.
 */
#include "app/RxThread.h"

#include <memory>
#include <mutex>

#include "app/LoggedFatalDialog.h"
#include "app/ProgramInfo.h"
#include "app/VspManager.h"
#include "dio/DIO_Exception.h"
#include "dio/DIO_RemoteReference.h"
#include "err/ERR_ProxyFatalDialog.h"
#include "ioa/IOA_Channel.h"
#include "ioa/IOA_ReceiveSentences.h"
#include "iou/IOU_UsbLink.h"
#include "pal/PAL_Sync.h"
#include "pal/PAL_Window.h"
#include "thr/THR_Event.h"
#include "tui/TUI_ProxyMessageBox.h"
#include "win/WIN_Exception.h"
#include "win/WIN_ResourceString.h"

namespace app {
namespace {

constexpr int kLostUnitMessage = 116;

// Guards both seams; callers copy the function under the lock and call it outside, so a seam
// function that sets a seam again cannot deadlock.
std::mutex g_seamMutex;
DirectFatalReport_t g_directReport;                     // g_seamMutex
std::function<void(const std::string&)> g_beforeWrite;  // g_seamMutex

void ReportDirectly(const glo::Exception_t& failure) {
    DirectFatalReport_t report;
    {
        const std::lock_guard<std::mutex> lock(g_seamMutex);
        report = g_directReport;
    }
    if (report) {
        report(failure);
        return;
    }
    // Without an installed report, the logged dialog takes the error; no program address is
    // passed.
    LoggedFatalDialog_t().Show(failure.SourceFile(), failure.SourceLine(), failure.message,
                               failure.subId, {}, failure.stackTrace);
}

void RunBeforeWriteHook(const std::string& sentence) {
    std::function<void(const std::string&)> hook;
    {
        const std::lock_guard<std::mutex> lock(g_seamMutex);
        hook = g_beforeWrite;
    }
    if (hook) {
        hook(sentence);
    }
}

// A report that fails (the stop event during a box, a vanished window) must
// not keep the end from being announced.
template <typename Report_t>
void Guarded(const Report_t& report) {
    try {
        report();
    } catch (...) {
    }
}

void PostEnded(pal::HWND window) {
    pal::PostMessageA(window, kRxEndedMessage, 0, 0);
}

}  // namespace

unsigned RxThreadProc(dio::ThreadStart_t* start) {
    // Until Run takes over, a failure still owes the window its notice.
    bool running = false;
    try {
        // Takes ownership of the record Start released; the lease is moved out, the path copied,
        // and the record freed at once rather than living for the whole thread.
        std::unique_ptr<RxThreadStart_t> record(static_cast<RxThreadStart_t*>(start->user));
        win::InstallSeTranslator();
        const std::shared_ptr<VspManager_t> manager = std::move(record->manager);
        const std::string devicePath = record->devicePath;
        record.reset();
        dio::UIAccessPoint_t accessPoint(start->accessPoint);
        dio::RemoteReference_t reference({tui::kMessageBoxObject, tui::kMessageBoxInstance},
                                         &accessPoint);
        tui::ProxyMessageBox_t messageBox(&reference);
        RxThread_t thread(accessPoint, &messageBox, manager.get(), devicePath);
        // From here on Run posts the end itself, so the catch below only posts for failures during
        // setup.
        running = true;
        thread.Run();
    } catch (...) {
        if (!running) {
            PostEnded(start->accessPoint.Window());
        }
    }
    return 0;
}

RxThread_t::RxThread_t(const dio::UIAccessPoint_t& accessPoint, tui::MessageBoxIntf_t* messageBox,
                       VspManager_t* manager, std::string devicePath)
    : accessPoint_(accessPoint),
      messageBox_(messageBox),
      manager_(manager),
      devicePath_(std::move(devicePath)) {}

void RxThread_t::Run() {
    dio::RemoteReference_t fatalDialog({err::kFatalDialogObject, err::kFatalDialogInstance},
                                       &accessPoint_);
    try {
        // An exit-thread request or a termination ends quietly; only the end message follows.
        Stream();
    } catch (const dio::ExitThread_t&) {
    } catch (const glo::Terminate_t&) {
    } catch (const glo::Timeout_t&) {
        // A timeout and a communications error both mean the unit was lost, and both get the
        // lost-unit box.
        Guarded([&] { ShowLostUnit(); });
    } catch (const glo::CommunicationsError_t&) {
        Guarded([&] { ShowLostUnit(); });
    } catch (const dio::Exception_t& failure) {
        // The channel to the user-interface thread cannot be trusted.
        Guarded([&] { ReportDirectly(failure); });
    } catch (const win::StructuredException_t& fault) {
        Guarded([&] { const err::ProxyFatalDialog_t shown(&fatalDialog, __FILE__, 170, fault); });
    } catch (const glo::Exception_t& failure) {
        Guarded([&] { const err::ProxyFatalDialog_t shown(&fatalDialog, failure); });
    } catch (const std::exception& failure) {
        Guarded([&] { const err::ProxyFatalDialog_t shown(&fatalDialog, __FILE__, 186, failure); });
    } catch (...) {
        Guarded([&] {
            const err::ProxyFatalDialog_t shown(&fatalDialog, __FILE__, 194,
                                                std::string("Unknown error."));
        });
    }
    // Posted after every outcome, including a failed report, since Guarded swallows whatever a
    // report throws.
    PostEnded(accessPoint_.Window());
}

void RxThread_t::Stream() {
    // The thread's own duplicate of the access point's stop event.
    thr::Event_t stop(nullptr, true, false, nullptr);
    // The link is given this duplicate's handle, and every write to the ports takes the same
    // event.
    accessPoint_.StopEvent().Duplicate(stop);
    iou::UsbLink_t link(stop.GetHandle(), devicePath_, true);
    ioa::Channel_t channel(link);
    // Switches the output off on every way out, before the channel and the
    // link go.
    ioa::ReceiveSentences(channel, [&](const std::string& sentence) {
        // The test hook runs first, so what it throws ends the stream before the sentence reaches
        // the ports.
        RunBeforeWriteHook(sentence);
        manager_->WriteToPortsInUse(sentence, stop);
    });
}

void RxThread_t::ShowLostUnit() {
    // Formats resource string kLostUnitMessage with the product name and shows it through the
    // message box proxy.
    const std::string text = win::ResourceString_t(kLostUnitMessage, __FILE__, __LINE__)
                                 .Format(ProgramInfo_t::Get().ProductName(), __FILE__, __LINE__);
    messageBox_->Show(text, 0, 0);
}

void SetDirectFatalReport(DirectFatalReport_t report) {
    const std::lock_guard<std::mutex> lock(g_seamMutex);
    g_directReport = std::move(report);
}

RxThreadOwner_t::~RxThreadOwner_t() {
    Stop();
}

void RxThreadOwner_t::Start(pal::HWND window, const std::shared_ptr<VspManager_t>& manager,
                            std::string devicePath) {
    Stop();
    auto start =
        std::make_unique<RxThreadStart_t>(RxThreadStart_t{Lease(manager), std::move(devicePath)});
    thread_ =
        std::make_unique<dio::Thread_t>(&RxThreadProc, window, kDioCallMessage, start.get(), false);
    // Released only after the thread object exists: if its construction throws, the unique_ptr
    // still frees the record.
    start.release();  // the thread procedure owns it now
}

void RxThreadOwner_t::Stop() noexcept {
    thread_.reset();
}

bool RxThreadOwner_t::AwaitLateEnds(pal::DWORD ms) noexcept {
    try {
        const pal::DWORD start = pal::GetTickCount();
        bool all = true;
        // The ms budget is shared: e.g. 10000 ms with 4000 spent on the first wait leaves 6000 for
        // the next, and 0 once it is used up.
        for (const std::shared_ptr<thr::Event_t>& ended : leasesEnded_) {
            const pal::DWORD spent = pal::GetTickCount() - start;
            const pal::DWORD left = spent < ms ? ms - spent : 0;
            // Waits before combining with all, so every event is still waited on after one has
            // timed out.
            all = pal::WaitForSingleObject(ended->GetHandle(), left) == pal::WAIT_OBJECT_0 && all;
        }
        return all;
    } catch (...) {
        return false;
    }
}

std::shared_ptr<VspManager_t> RxThreadOwner_t::Lease(const std::shared_ptr<VspManager_t>& manager) {
    // Drops the events of threads already seen letting go, so the list holds only leases still
    // out.
    std::erase_if(leasesEnded_, [](const auto& ended) { return ended->IsSet(); });
    auto ended = std::make_shared<thr::Event_t>(nullptr, true, false, nullptr);
    leasesEnded_.push_back(ended);
    // Keeps the manager alive; says so when the thread lets go.
    return std::shared_ptr<VspManager_t>(manager.get(),
                                         [keep = manager, ended](VspManager_t*) mutable {
                                             keep.reset();
                                             ended->Set();
                                         });
}

namespace testhooks {
void SetBeforeWrite(std::function<void(const std::string& sentence)> hook) {
    const std::lock_guard<std::mutex> lock(g_seamMutex);
    app::g_beforeWrite = std::move(hook);
}
}  // namespace testhooks

}  // namespace app
