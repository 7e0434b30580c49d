/*
 * Gives each thread its own posted-message queue and lets windows created on that thread receive
 * messages posted from any thread. A Window records the creating thread's queue and id. Posting
 * adds a Posted record under KernelMutex, wakes waiters, then runs the queue's hook outside the
 * lock. Only the owning thread's DispatchPostedMessages takes messages off the queue and calls the
 * procedures, also outside the lock. Destroying a window marks it dead and moves its queued
 * messages out so their references are released after the lock; a thread's remaining windows are
 * destroyed by a thread_local destructor when the thread exits.
 */
#include "pal/PAL_Window.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "pal/PAL_Kernel.h"
#include "pal/PAL_Sync.h"

namespace pal {
namespace {

class Window;

// Holds the window by shared_ptr, so a queued message keeps the Window alive and dispatch can
// still read destroyed after the handle is gone.
struct Posted {
    std::shared_ptr<Window> window;
    HWND handle = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::shared_ptr<const void> keepAlive;
};

// The posted messages of one thread; signalled while any is queued. Its
// fields are guarded by KernelMutex.
class MessageQueue : public Waitable {
public:
    // Signalled exactly while messages are queued; Acquire changes nothing, so messages leave the
    // queue only through DispatchPostedMessages or Destroy.
    bool IsSignalledFor(const ThreadRecord& /*thread*/) const override { return !messages.empty(); }
    bool Acquire(ThreadRecord& /*thread*/) override { return false; }
    void Signal() { WakeWaiters(); }

    std::deque<Posted> messages;
    // Shared so a poster can copy it under the lock and call it afterwards while
    // SetPostedMessageHook swaps in another.
    std::shared_ptr<const std::function<void()>> hook;
};

class Window : public KernelObject {
public:
    // The queue is fixed at creation: every post to this window lands in the creating thread's
    // queue, whoever posts.
    Window(WindowProc_t windowProc, std::shared_ptr<MessageQueue> ownerQueue, DWORD ownerThread)
        : procedure(std::move(windowProc)), queue(std::move(ownerQueue)), owner(ownerThread) {}

    const WindowProc_t procedure;
    const std::shared_ptr<MessageQueue> queue;
    const DWORD owner;       // thread id
    bool destroyed = false;  // KernelMutex
};

std::shared_ptr<MessageQueue>& CurrentQueue() {
    // Created on first use in each thread; windows and MsgWaitForMultipleObjects share it by
    // pointer.
    thread_local std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
    return queue;
}

bool Destroy(HWND handle, const std::shared_ptr<Window>& window, bool forget);

// The windows a thread registered; those left at its end die with it, as
// they do on the system.
struct ThreadWindows {
    std::vector<HWND> handles;
    ~ThreadWindows() {
        // Iterates a copy so handles may change during the loop; forget is false because this
        // vector is being destroyed anyway.
        for (const HWND handle : std::vector<HWND>(handles)) {
            if (std::shared_ptr<Window> window = LookupHandle<Window>(handle)) {
                Destroy(handle, window, false);
            }
        }
    }
};

ThreadWindows& CurrentWindows() {
    ThreadRecord::Current();  // made first, so it outlives this thread's windows
    thread_local ThreadWindows windows;
    return windows;
}

bool Destroy(HWND handle, const std::shared_ptr<Window>& window, bool forget) {
    std::deque<Posted> discarded;  // released after the lock, outside the kernel
    {
        KernelLock lock(KernelMutex());
        // A second destroy of the same window finds the flag set and reports false without
        // touching the queue.
        if (window->destroyed) {
            return false;
        }
        window->destroyed = true;
        // Removes only this window's messages; the thread's other messages keep their order.
        std::deque<Posted>& queued = window->queue->messages;
        for (auto it = queued.begin(); it != queued.end();) {
            if (it->window == window) {
                discarded.push_back(std::move(*it));
                it = queued.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Done after the lock; until then IsWindow and posters rely on destroyed rather than on the
    // lookup failing.
    RemoveHandle(handle);
    if (forget) {
        std::erase(CurrentWindows().handles, handle);
    }
    return true;
}

std::shared_ptr<Window> LiveWindow(HWND handle) {
    std::shared_ptr<Window> window = LookupHandle<Window>(handle);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    return window;
}

}  // namespace

HWND CreateMessageWindow(WindowProc_t procedure) {
    ThreadWindows& windows = CurrentWindows();
    auto window = std::make_shared<Window>(std::move(procedure), CurrentQueue(),
                                           ThreadRecord::Current().Id());
    const HWND handle = InsertHandle(window);
    // 0 means the handle table is full, so nothing is recorded for thread-exit cleanup.
    if (handle != 0) {
        windows.handles.push_back(handle);
    }
    return handle;
}

BOOL DestroyWindow(HWND handle) {
    const std::shared_ptr<Window> window = LiveWindow(handle);
    if (!window) {
        return FALSE;
    }
    // The owner check also makes Destroy's forget step erase from the right list, since
    // CurrentWindows is the caller's.
    if (window->owner != ThreadRecord::Current().Id()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!Destroy(handle, window, true)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL IsWindow(HWND handle) {
    const std::shared_ptr<Window> window = LookupHandle<Window>(handle);
    if (!window) {
        return FALSE;
    }
    KernelLock lock(KernelMutex());
    // The handle can still be looked up between destroyed being set and RemoveHandle, so the flag
    // decides.
    return window->destroyed ? FALSE : TRUE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostOwningMessage(window, message, wParam, lParam, nullptr);
}

BOOL PostOwningMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam,
                       std::shared_ptr<const void> keepAlive) {
    std::shared_ptr<Window> window = LiveWindow(handle);
    if (!window) {
        return FALSE;
    }
    std::shared_ptr<const std::function<void()>> hook;
    {
        KernelLock lock(KernelMutex());
        if (window->destroyed) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        MessageQueue& queue = *window->queue;
        // The limit is per owning thread's queue and is shared by all its windows.
        if (queue.messages.size() >= kPostedMessageLimit) {
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return FALSE;
        }
        queue.messages.push_back(
            Posted{window, handle, message, wParam, lParam, std::move(keepAlive)});
        queue.Signal();
        // Copied under the lock and called after it, on the posting thread, so the hook never runs
        // with KernelMutex held.
        hook = queue.hook;
    }
    if (hook) {
        (*hook)();
    }
    return TRUE;
}

DWORD DispatchPostedMessages(DWORD limit) {
    const std::shared_ptr<MessageQueue> queue = CurrentQueue();
    DWORD delivered = 0;
    while (delivered < limit) {
        Posted next;
        {
            KernelLock lock(KernelMutex());
            if (queue->messages.empty()) {
                return delivered;
            }
            next = std::move(queue->messages.front());
            queue->messages.pop_front();
            // Skipped messages do not count toward limit; next is overwritten or destroyed after
            // the lock is released, freeing its keepAlive outside the kernel.
            if (next.window->destroyed) {
                continue;  // released outside the lock at the end of this round
            }
        }
        // No lock held here, so the procedure may post, destroy windows or call this function
        // again for the later messages.
        next.window->procedure(next.handle, next.message, next.wParam, next.lParam);
        ++delivered;
    }
    return delivered;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, DWORD milliseconds) {
    // One slot is kept for the message queue, so count may be at most MAXIMUM_WAIT_OBJECTS - 1.
    if (count >= MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<Waitable>> objects;
    objects.reserve(count + 1);
    for (DWORD i = 0; i < count; ++i) {
        std::shared_ptr<Waitable> object = LookupHandle<Waitable>(handles[i]);
        if (!object) {
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    // Appended last so a queued message ends the wait as WAIT_OBJECT_0 + count.
    objects.push_back(CurrentQueue());
    return WaitForAny(objects, milliseconds);
}

void SetPostedMessageHook(std::function<void()> hook) {
    std::shared_ptr<const std::function<void()>> installed;
    // An empty function leaves installed null, which removes the hook.
    if (hook) {
        installed = std::make_shared<const std::function<void()>>(std::move(hook));
    }
    const std::shared_ptr<MessageQueue> queue = CurrentQueue();
    KernelLock lock(KernelMutex());
    // The old hook ends up in installed, which is destroyed after the lock, so its captures are
    // released outside the kernel.
    std::swap(queue->hook, installed);
}

}  // namespace pal
