/*
 * Carries a worker's call to the user-interface thread. Call moves the stack's bytes into a new
 * shared call block, posts the block's stack and reply event to the window with the block attached
 * to the message, then waits for the reply or the stop event. A test hook can run between the post
 * and the wait. On a reply, a synchronous call's results are swapped back into the caller's stack.
 */
#include "dio/DIO_UIAccessPoint.h"

#include <memory>
#include <mutex>

#include "dio/DIO_Exception.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_Sync.h"
#include "thr/THR_Event.h"

namespace dio {
namespace {

struct CallBlock_t {
    // The reply event is bound to the block's own stack, so the serving side reaches the right
    // event through the stack alone.
    explicit CallBlock_t(bool asynchronous) : stack(asynchronous) { stack.SetReplyEvent(&reply); }
    thr::Event_t reply{nullptr, false, false, nullptr};
    Stack_t stack;
};

std::mutex g_hookMutex;
std::function<void()> g_afterPost;  // guarded by g_hookMutex

// The hook is copied under the lock and run outside it, so a hook that calls SetAfterPost does not
// deadlock on the non-recursive mutex.
void RunAfterPostHook() {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_afterPost;
    }
    if (hook) {
        hook();
    }
}

bool IsSignalled(pal::HANDLE handle) {
    return pal::WaitForSingleObject(handle, 0) == pal::WAIT_OBJECT_0;
}

}  // namespace

UIAccessPoint_t::UIAccessPoint_t(pal::HWND window, std::uint32_t message,
                                 const win::Handle_t& stopEvent)
    : window_(window), message_(message) {
    // Each access point holds its own duplicate of the stop event, and a copy makes another
    // duplicate.
    stopEvent.Duplicate(stopEvent_);
}

UIAccessPoint_t::UIAccessPoint_t(const UIAccessPoint_t& other)
    : AccessPointIntf_t(other), window_(other.window_), message_(other.message_) {
    other.stopEvent_.Duplicate(stopEvent_);
}

void UIAccessPoint_t::Call(Stack_t& stack) {
    const bool synchronous = !stack.IsAsynchronous();
    // Sampled before the post, so a stop that comes during the post still lets the posted call be
    // answered by the wait below.
    const bool stoppedBefore = IsSignalled(stopEvent_.GetHandle());
    auto block = std::make_shared<CallBlock_t>(stack.IsAsynchronous());
    // From here the caller's stack is empty, and the block owns the arguments until a synchronous
    // reply swaps results back.
    block->stack.SwapBytes(stack);
    if (!pal::PostOwningMessage(window_, message_, reinterpret_cast<pal::WPARAM>(&block->stack),
                                reinterpret_cast<pal::LPARAM>(&block->reply), block)) {
        const pal::DWORD code = pal::GetLastError();
        block->stack.SwapBytes(stack);  // the call did not happen
        throw WindowsError_t(__FILE__, 33, code);
    }
    // Once stopped, every later call ends at once, whatever the user
    // interface does with the message it has still been sent.
    if (stoppedBefore) {
        throw glo::Terminate_t(__FILE__, 44);
    }
    RunAfterPostHook();
    const pal::HANDLE handles[] = {block->reply.GetHandle(), stopEvent_.GetHandle()};
    pal::DWORD result = pal::WaitForMultipleObjects(2, handles, pal::FALSE, pal::INFINITE);
    // WaitForMultipleObjects reports the lowest signalled index, so 1 means the reply was not set
    // at that moment; the recheck catches a reply that arrived just afterwards.
    if (result == pal::WAIT_OBJECT_0 + 1 && IsSignalled(handles[0])) {
        result = pal::WAIT_OBJECT_0;  // both were there: the reply wins
    }
    if (result == pal::WAIT_OBJECT_0) {
        if (synchronous) {
            // An asynchronous call takes nothing back, so the caller's stack keeps the block's
            // empty bytes.
            block->stack.SwapBytes(stack);
        }
        return;
    }
    if (result == pal::WAIT_OBJECT_0 + 1) {
        throw glo::Terminate_t(__FILE__, 44);
    }
    // Any other wait result, such as a failed wait, ends here without an error code.
    throw WindowsError_t(__FILE__, 47);
}

namespace testhooks {
void SetAfterPost(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_afterPost = std::move(hook);
}
}  // namespace testhooks

}  // namespace dio
