// The worker's end of the call channel: posts each call to the main window
// and waits for its reply or the worker's stop event.
#pragma once

#include <cstdint>
#include <functional>

#include "dio/DIO_Interfaces.h"
#include "pal/PAL_Window.h"
#include "win/WIN_Handle.h"

namespace dio {

// Each call travels in a block shared by the worker, the queued message and
// the user-interface thread, freed by whichever lets go last: a call still
// queued or on screen when its worker leaves through the stop event is
// served later on memory that still exists, and its results are dropped.
// Each call has its own reply event, so a late reply to an abandoned call
// can never release a later one.
class UIAccessPoint_t : public AccessPointIntf_t {
public:
    // Duplicates stopEvent (win::Error_t, WIN_Handle 144).
    UIAccessPoint_t(pal::HWND window, std::uint32_t message, const win::Handle_t& stopEvent);
    UIAccessPoint_t(const UIAccessPoint_t& other);
    UIAccessPoint_t& operator=(const UIAccessPoint_t&) = delete;

    // Used by one worker thread. Throws WindowsError_t (33) when the post
    // fails and (47) when the wait fails, glo::Terminate_t (44) when the
    // stop event ends the wait or was set before the call; a reply that is
    // there when the worker looks wins over the stop event.
    void Call(Stack_t& stack) override;

    pal::HWND Window() const { return window_; }
    std::uint32_t Message() const { return message_; }
    // The worker's duplicate of its stop event, for the worker's own waits.
    const win::Handle_t& StopEvent() const { return stopEvent_; }

private:
    pal::HWND window_;
    std::uint32_t message_;
    win::Handle_t stopEvent_;
};

namespace testhooks {
// Runs on the worker between the post and the wait (null removes it).
void SetAfterPost(std::function<void()> hook);
}  // namespace testhooks

}  // namespace dio
