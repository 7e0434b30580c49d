// Windows as the cross-thread call layer needs them: a window belongs to the
// thread that registered it and has a window procedure; PostMessageA from
// any thread queues a message for that thread, in order, and wakes it; the
// message is delivered only on that thread, by DispatchPostedMessages (the
// core's blocking pump waits with MsgWaitForMultipleObjects) or from the
// thread's wake hook (how the Qt layer drains the same queue).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "pal/PAL_Types.h"

namespace pal {

using HWND = HANDLE;  // a handle-table slot: a dead window's handle never names another
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;
// Messages a thread may have queued, as the system limits them.
constexpr std::size_t kPostedMessageLimit = 10000;

using WindowProc_t = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// Registers a window of the calling thread. 0 with the last-error value set
// when the handle table is full.
HWND CreateMessageWindow(WindowProc_t procedure);
// Only the owning thread may destroy a window (5 otherwise; 1400 for a dead
// one). Its queued messages are discarded, releasing what they own.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

// Queues a message for the window's thread. 1400 for a destroyed or unknown
// window, 1816 when that thread already has kPostedMessageLimit queued.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The same; the message holds keepAlive until it is delivered or discarded.
BOOL PostOwningMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                       std::shared_ptr<const void> keepAlive);

// Delivers the messages queued for the calling thread's windows, one at a
// time, oldest first, until the queue is empty or limit messages were
// delivered (a window procedure may pump again: nested loops see the later
// messages). Returns how many it delivered. A limit lets an event loop
// serve its other events while threads keep posting.
DWORD DispatchPostedMessages(DWORD limit = INFINITE);
// Like WaitForMultipleObjects (wait-any), and also ends with
// WAIT_OBJECT_0 + count when a message is queued for the calling thread.
// count may be 0.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, DWORD milliseconds);

// Called on the posting thread after each message queued for the calling
// thread; an empty hook removes it. The hook must only schedule a drain.
void SetPostedMessageHook(std::function<void()> hook);

}  // namespace pal
