/*
 * Checks how destroying a dio::Thread_t ends its worker. Each worker runs RunScript, which runs
 * the Script body and records either "returned" or the source location of the glo::Exception_t it
 * caught, then sets finished. CallUnanswered makes a synchronous call to a key UIStandIn does not
 * serve, so the worker blocks until it is stopped. The tests cover a worker blocked in a call, one
 * that has already ended, one created suspended, and one that ignores its stop while the
 * destructor runs.
 */
#include "dio/DIO_Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "dio/DIO_Proxy.h"
#include "dio/DIO_RemoteReference.h"
#include "pal/PAL_Sync.h"
#include "support/UIStandIn.h"

using namespace diotest;

namespace {

// What a test worker does, and what became of it.
struct Script {
    std::function<void(dio::ThreadStart_t*)> body;
    thr::Event_t finished{nullptr, true, false, nullptr};
    std::string outcome;  // written by the worker before finished is set
};

unsigned RunScript(dio::ThreadStart_t* start) {
    auto* script = static_cast<Script*>(start->user);
    try {
        script->body(start);
        script->outcome = "returned";
    } catch (const glo::Exception_t& e) {
        script->outcome = std::string(e.SourceFile()) + ":" + std::to_string(e.SourceLine());
    }
    script->finished.Set();
    return 0;
}

// A call to an object that never answers: the stand-in has nothing
// registered under the key.
void CallUnanswered(dio::ThreadStart_t* start) {
    // Uses the access point from the start block, so the call is bound to that thread's stop.
    dio::RemoteReference_t reference(dio::ObjectKey_t{9, 9}, &start->accessPoint);
    dio::Stack_t stack(false);
    reference.Call(stack);
}

TEST(ThreadTest, StoppingABlockedWorkerEndsItsCallWithTerminate) {
    UIStandIn ui;
    Script script;
    thr::Event_t calling(nullptr, true, false, nullptr);
    script.body = [&](dio::ThreadStart_t* start) {
        calling.Set();
        CallUnanswered(start);
    };
    {
        dio::Thread_t worker(&RunScript, ui.Window(), kCallMessage, &script, false);
        ASSERT_EQ(pal::WaitForSingleObject(calling.GetHandle(), 10000), pal::WAIT_OBJECT_0);
        ASSERT_TRUE(ui.AwaitFailures(1));  // the call has reached the user interface
    }
    // The destructor waited for the worker.
    EXPECT_EQ(pal::WaitForSingleObject(script.finished.GetHandle(), 0), pal::WAIT_OBJECT_0);
    // The call ends by the exception thrown in the UI access point once the stop is set, not by
    // any answer.
    EXPECT_EQ(script.outcome, "src/dio/DIO_UIAccessPoint.cpp:44");
}

TEST(ThreadTest, AnEndedWorkerIsSimplyDeleted) {
    Script script;
    // The body returns at once, so the worker has ended by the time the destructor runs, and the
    // destructor only has to delete it.
    script.body = [](dio::ThreadStart_t*) {};
    UIStandIn ui;
    dio::Thread_t worker(&RunScript, ui.Window(), kCallMessage, &script, false);
    ASSERT_EQ(pal::WaitForSingleObject(script.finished.GetHandle(), 10000), pal::WAIT_OBJECT_0);
    EXPECT_EQ(script.outcome, "returned");
}

TEST(ThreadTest, ASuspendedWorkerIsLetRunToSeeItsStop) {
    UIStandIn ui;
    Script script;
    script.body = [](dio::ThreadStart_t* start) { CallUnanswered(start); };
    { dio::Thread_t worker(&RunScript, ui.Window(), kCallMessage, &script, true); }
    // A zero-timeout wait succeeding shows the destructor waited for the worker.
    EXPECT_EQ(pal::WaitForSingleObject(script.finished.GetHandle(), 0), pal::WAIT_OBJECT_0);
    EXPECT_EQ(script.outcome, "src/dio/DIO_UIAccessPoint.cpp:44");
}

TEST(ThreadTest, ADeafWorkerIsLeftRunningWithItsStartBlock) {
    UIStandIn ui;
    Script script;
    thr::Event_t wake(nullptr, true, false, nullptr);
    thr::Event_t started(nullptr, true, false, nullptr);
    script.body = [&](dio::ThreadStart_t* start) {
        started.Set();
        pal::WaitForSingleObject(wake.GetHandle(), pal::INFINITE);  // ignores its stop
        CallUnanswered(start);  // the start block still exists; the stop is set
    };
    {
        dio::Thread_t worker(&RunScript, ui.Window(), kCallMessage, &script, false);
        ASSERT_EQ(pal::WaitForSingleObject(started.GetHandle(), 10000), pal::WAIT_OBJECT_0);
    }
    // The destructor returned while the worker was still waiting, without waiting for it.
    EXPECT_EQ(pal::WaitForSingleObject(script.finished.GetHandle(), 0), pal::WAIT_TIMEOUT);
    wake.Set();
    // Once woken, the worker's call still fails at the stop, through the start block the
    // destructor left behind.
    ASSERT_EQ(pal::WaitForSingleObject(script.finished.GetHandle(), 10000), pal::WAIT_OBJECT_0);
    EXPECT_EQ(script.outcome, "src/dio/DIO_UIAccessPoint.cpp:44");
}

}  // namespace
