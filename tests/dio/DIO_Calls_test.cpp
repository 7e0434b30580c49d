// Calls from workers to objects on the user-interface thread, through the
// stand-in that pumps the platform layer's posted messages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "dio/DIO_Exception.h"
#include "dio/DIO_Proxy.h"
#include "dio/DIO_RemoteReference.h"
#include "dio/DIO_UIAccessPoint.h"
#include "pal/PAL_Kernel.h"
#include "pal/PAL_Sync.h"
#include "support/UIStandIn.h"

using namespace diotest;
using dio::ObjectKey_t;
using dio::Stack_t;

namespace {

// Every WorkerEnd uses this key by default. The key {3, 3} below is never registered.
constexpr ObjectKey_t kKey{7, 1};
constexpr auto kBound = std::chrono::seconds(10);

// Ask sends method 0 on a stack built with false and pops the result pushed back onto that same
// stack. Tell sends method 1 on a stack built with true and is the call expected to return before
// its target ends.
class TestProxy : public dio::Proxy_t {
public:
    using Proxy_t::Proxy_t;
    std::int32_t Ask(std::uint32_t argument, std::size_t* leftOver = nullptr) {
        Stack_t stack(false);
        stack.Push(argument);
        Call(0, stack);
        std::int32_t result = 0;
        stack.Pop(result);
        // leftOver reports anything still on the stack after the result, and a served synchronous
        // call must leave nothing.
        if (leftOver != nullptr) {
            *leftOver = stack.Size();
        }
        return result;
    }
    void Tell(std::uint32_t argument) {
        Stack_t stack(true);
        stack.Push(argument);
        Call(1, stack);
    }
};

// A worker's end: its stop event, access point, reference and proxy.
struct WorkerEnd {
    // Members are built in declaration order. stop must exist before accessPoint takes it, and
    // reference and proxy each point at the member before them.
    WorkerEnd(pal::HWND window, ObjectKey_t key = kKey)
        : accessPoint(window, kCallMessage, stop),
          reference(key, &accessPoint),
          proxy(&reference) {}
    thr::Event_t stop{nullptr, true, false, nullptr};
    dio::UIAccessPoint_t accessPoint;
    dio::RemoteReference_t reference;
    TestProxy proxy;
};

// "returned N" or "file:line" of what the call threw.
std::string Outcome(const std::function<std::int32_t()>& call) {
    try {
        return "returned " + std::to_string(call());
    } catch (const glo::Exception_t& e) {
        return std::string(e.SourceFile()) + ":" + std::to_string(e.SourceLine());
    }
}

std::future<std::string> CallAsync(const std::function<std::int32_t()>& call) {
    // std::launch::async runs the call on a new thread, which acts as the worker. The calls
    // capture by reference, so the test must outlive the future.
    return std::async(std::launch::async, [call] { return Outcome(call); });
}

// Where calls ended by their worker's stop event are expected to throw.
const std::string kTerminated = "src/dio/DIO_UIAccessPoint.cpp:44";

TEST(CallTest, SynchronousCallReturnsItsResultAndLeavesTheStackEmpty) {
    UIStandIn ui;
    std::thread::id servedOn;
    ScriptedRef target([&](std::uint32_t x) {
        servedOn = std::this_thread::get_id();
        return static_cast<std::int32_t>(x * 2);
    });
    ui.Register(kKey, &target);
    WorkerEnd worker(ui.Window());
    std::size_t leftOver = 99;
    auto outcome = CallAsync([&] { return worker.proxy.Ask(21, &leftOver); });
    ASSERT_EQ(outcome.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(outcome.get(), "returned 42");
    EXPECT_EQ(leftOver, 0u);
    std::thread::id uiThread;
    ui.Run([&] { uiThread = std::this_thread::get_id(); });
    EXPECT_EQ(servedOn, uiThread);
}

TEST(CallTest, AsynchronousCallReturnsWhileTheTargetStillRuns) {
    UIStandIn ui;
    thr::Event_t release(nullptr, true, false, nullptr);
    thr::Event_t entered(nullptr, true, false, nullptr);
    std::atomic<std::uint32_t> seen{0};
    ScriptedRef target([&](std::uint32_t x) {
        seen = x;
        entered.Set();
        pal::WaitForSingleObject(release.GetHandle(), pal::INFINITE);
        return 0;
    });
    ui.Register(kKey, &target);
    WorkerEnd worker(ui.Window());
    auto outcome = CallAsync([&] {
        worker.proxy.Tell(5);
        return 0;
    });
    ASSERT_EQ(outcome.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(outcome.get(), "returned 0");
    // The call may return before the user-interface thread takes it up.
    EXPECT_EQ(pal::WaitForSingleObject(entered.GetHandle(), 10000), pal::WAIT_OBJECT_0);
    EXPECT_EQ(seen.load(), 5u);
    release.Set();
}

// The first call's target spins a nested loop until closeBox is set. The second worker must be
// served inside that loop, while the first call is still pending.
TEST(CallTest, SecondWorkerIsServedInsideANestedLoop) {
    UIStandIn ui;
    thr::Event_t closeBox(nullptr, true, false, nullptr);
    ScriptedRef target([&](std::uint32_t x) {
        if (x == 1) {
            UIStandIn::NestedLoop(closeBox.GetHandle());  // a modal box on screen
        }
        return static_cast<std::int32_t>(x + 100);
    });
    ui.Register(kKey, &target);
    WorkerEnd first(ui.Window());
    WorkerEnd second(ui.Window());
    auto boxed = CallAsync([&] { return first.proxy.Ask(1); });
    auto served = CallAsync([&] { return second.proxy.Ask(2); });
    ASSERT_EQ(served.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(served.get(), "returned 102");
    EXPECT_EQ(boxed.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    closeBox.Set();
    ASSERT_EQ(boxed.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(boxed.get(), "returned 101");
}

TEST(CallTest, StopDuringACallEndsItWithTerminate) {
    UIStandIn ui;
    thr::Event_t entered(nullptr, true, false, nullptr);
    thr::Event_t release(nullptr, true, false, nullptr);
    thr::Event_t posted(nullptr, true, false, nullptr);
    std::atomic<int> runs{0};
    ScriptedRef target([&](std::uint32_t) {
        ++runs;
        entered.Set();
        pal::WaitForSingleObject(release.GetHandle(), pal::INFINITE);
        return 1;
    });
    ui.Register(kKey, &target);
    WorkerEnd served(ui.Window());
    WorkerEnd queued(ui.Window());
    auto inTarget = CallAsync([&] { return served.proxy.Ask(0); });
    ASSERT_EQ(pal::WaitForSingleObject(entered.GetHandle(), 10000), pal::WAIT_OBJECT_0);
    // The second call is queued behind the first before either worker stops.
    dio::testhooks::SetAfterPost([&] { posted.Set(); });
    auto behind = CallAsync([&] { return queued.proxy.Ask(0); });
    ASSERT_EQ(pal::WaitForSingleObject(posted.GetHandle(), 10000), pal::WAIT_OBJECT_0);
    dio::testhooks::SetAfterPost(nullptr);
    served.stop.Set();
    queued.stop.Set();
    ASSERT_EQ(inTarget.wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(behind.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(inTarget.get(), kTerminated);
    EXPECT_EQ(behind.get(), kTerminated);
    // Both abandoned calls are still served, with nothing raised there.
    release.Set();
    ui.Run([] {});
    EXPECT_EQ(runs.load(), 2);
    EXPECT_TRUE(ui.Failures().empty());
    // A later call of a stopped worker never takes a stale reply.
    EXPECT_EQ(Outcome([&] { return served.proxy.Ask(0); }), kTerminated);
    ui.Run([] {});
    EXPECT_EQ(Outcome([&] { return queued.proxy.Ask(0); }), kTerminated);
    ui.Run([] {});
    EXPECT_TRUE(ui.Failures().empty());
}

TEST(CallTest, ReplyThereWhenTheWorkerLooksWinsOverItsStop) {
    UIStandIn ui;
    WorkerEnd* worker = nullptr;
    ScriptedRef target([&](std::uint32_t x) {
        worker->stop.Set();
        return static_cast<std::int32_t>(x);
    });
    ui.Register(kKey, &target);
    WorkerEnd end(ui.Window());
    worker = &end;
    // The worker waits only after the call was served: both are signalled.
    dio::testhooks::SetAfterPost([&] { ui.Run([] {}); });
    const std::string outcome = Outcome([&] { return end.proxy.Ask(9); });
    dio::testhooks::SetAfterPost(nullptr);
    EXPECT_EQ(outcome, "returned 9");
}

TEST(CallTest, UnregisteredKeyFailsOnTheUserInterfaceAndTheWorkerWaitsForItsStop) {
    UIStandIn ui;
    WorkerEnd worker(ui.Window(), ObjectKey_t{3, 3});
    auto outcome = CallAsync([&] { return worker.proxy.Ask(1); });
    ASSERT_TRUE(ui.AwaitFailures(1));
    EXPECT_EQ(ui.Failures(), std::vector<std::string>{"src/dio/DIO_LocalAccessPoint.cpp:41"});
    ui.Run([] {});
    EXPECT_EQ(outcome.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    worker.stop.Set();
    ASSERT_EQ(outcome.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(outcome.get(), kTerminated);
}

TEST(CallTest, PostFailuresAreWindowsErrorsAndTheCallDidNotHappen) {
    // A window of this thread that nobody pumps during the test.
    const pal::HWND window =
        pal::CreateMessageWindow([](pal::HWND, pal::UINT, pal::WPARAM, pal::LPARAM) { return 0; });
    // No one pumps this window, so posting up to kPostedMessageLimit fills its queue and the
    // worker's next post must fail.
    for (std::size_t i = 0; i < pal::kPostedMessageLimit; ++i) {
        ASSERT_TRUE(pal::PostMessageA(window, 1, 0, 0));
    }
    WorkerEnd worker(window);
    // The first round fails on the full queue. The second destroys the window first, so the post
    // fails for that reason. Each must throw a WindowsError_t carrying the listed code, from the
    // same post site.
    for (const std::uint32_t code : {1816u, 1400u}) {
        if (code == 1400u) {
            pal::DestroyWindow(window);
        }
        Stack_t stack(false);
        stack.Push(std::uint32_t{77});
        try {
            worker.accessPoint.Call(stack);
            ADD_FAILURE() << code;
        } catch (const dio::WindowsError_t& e) {
            EXPECT_STREQ(e.SourceFile(), "src/dio/DIO_UIAccessPoint.cpp");
            EXPECT_EQ(e.SourceLine(), 33);
            EXPECT_EQ(e.code, code);
        }
        std::uint32_t back = 0;
        stack.Pop(back);
        // The argument popped back shows a failed post leaves the caller's stack untouched.
        EXPECT_EQ(back, 77u);  // the caller's stack is as it was
    }
}

// Blocks until the worker waits in its call. Polls: the kernel announces
// no new waiter; bounded.
bool AwaitWaiting(WorkerEnd& end) {
    // Polls about every millisecond, for at most 10000 tries.
    for (int i = 0; i < 10000; ++i) {
        if (pal::testhooks::WaiterCount(end.stop.GetHandle()) > 0) {
            return true;
        }
        pal::Sleep(1);
    }
    return false;
}

TEST(CallTest, DestroyingTheWindowFreesTheQueuedCalls) {
    UIStandIn ui;
    thr::Event_t entered(nullptr, true, false, nullptr);
    thr::Event_t release(nullptr, true, false, nullptr);
    std::size_t handlesAfterDestroy = 0;
    ScriptedRef target([&](std::uint32_t) {
        entered.Set();
        pal::WaitForSingleObject(release.GetHandle(), pal::INFINITE);
        pal::DestroyWindow(ui.Window());
        handlesAfterDestroy = pal::testhooks::OpenHandleCount();
        return 0;
    });
    ui.Register(kKey, &target);
    WorkerEnd blocker(ui.Window());
    std::vector<std::unique_ptr<WorkerEnd>> workers;
    for (int i = 0; i < 5; ++i) {
        workers.push_back(std::make_unique<WorkerEnd>(ui.Window()));
    }
    // Handle count with all the workers built but no call in flight, the base for the comparisons
    // below.
    const std::size_t handlesWithoutCalls = pal::testhooks::OpenHandleCount();

    auto first = CallAsync([&] { return blocker.proxy.Ask(0); });
    ASSERT_EQ(pal::WaitForSingleObject(entered.GetHandle(), 10000), pal::WAIT_OBJECT_0);
    std::vector<std::future<std::string>> queued;
    for (auto& end : workers) {
        WorkerEnd* worker = end.get();
        queued.push_back(CallAsync([worker] { return worker->proxy.Ask(0); }));
        // The stop is set only once the worker is waiting in its call, so each call is already
        // posted and stays queued after the worker gives up.
        ASSERT_TRUE(AwaitWaiting(*worker));
        worker->stop.Set();
    }
    for (auto& outcome : queued) {
        ASSERT_EQ(outcome.wait_for(kBound), std::future_status::ready);
        EXPECT_EQ(outcome.get(), kTerminated);
    }
    // Calls abandoned by their workers still hold handles while their messages wait behind the
    // blocker.
    EXPECT_GT(pal::testhooks::OpenHandleCount(), handlesWithoutCalls);  // still queued
    release.Set();
    ASSERT_EQ(first.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(first.get(), "returned 0");
    // Freed by the destroy itself: only the call being served still holds
    // its reply event, and the window's handle went.
    EXPECT_EQ(handlesAfterDestroy, handlesWithoutCalls + 1 - 1);
    ui.Run([] {});
    EXPECT_EQ(pal::testhooks::OpenHandleCount(), handlesWithoutCalls - 1);
    EXPECT_TRUE(ui.Failures().empty());
}

}  // namespace
