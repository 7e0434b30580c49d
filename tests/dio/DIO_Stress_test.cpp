// Workers calling while their owners stop them at random, then the window
// destroyed under the last calls. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>

#include "dio/DIO_Proxy.h"
#include "dio/DIO_RemoteReference.h"
#include "dio/DIO_Thread.h"
#include "pal/PAL_Sync.h"
#include "support/UIStandIn.h"

using namespace diotest;

namespace {

constexpr dio::ObjectKey_t kKey{5, 1};

// Method 0 is a synchronous call whose reply is the int32 the target pushes. Method 1 goes on an
// asynchronous stack and nothing is popped back.
class CountingProxy : public dio::Proxy_t {
public:
    using Proxy_t::Proxy_t;
    std::int32_t Ask(std::uint32_t x) {
        dio::Stack_t stack(false);
        stack.Push(x);
        Call(0, stack);
        std::int32_t result = 0;
        stack.Pop(result);
        return result;
    }
    void Tell(std::uint32_t x) {
        dio::Stack_t stack(true);
        stack.Push(x);
        Call(1, stack);
    }
};

// Counters that every worker thread bumps, hence atomic.
struct Shared {
    std::atomic<int> wrongAnswers{0};
    std::atomic<int> ended{0};
};

// Calls forever, every third call a Tell. The loop ends only through a thrown glo::Exception_t,
// which is swallowed, and ended then counts the worker.
unsigned CallUntilStopped(dio::ThreadStart_t* start) {
    auto* shared = static_cast<Shared*>(start->user);
    dio::RemoteReference_t reference(kKey, &start->accessPoint);
    CountingProxy proxy(&reference);
    try {
        for (std::uint32_t i = 0;; ++i) {
            if (i % 3 == 0) {
                proxy.Tell(i);
            } else if (proxy.Ask(i) != static_cast<std::int32_t>(i) + 1) {
                ++shared->wrongAnswers;
            }
        }
    } catch (const glo::Exception_t&) {
    }
    ++shared->ended;
    return 0;
}

TEST(StressTest, WorkersStoppedAtRandomThenTheWindowDestroyed) {
    Shared shared;
    std::atomic<int> served{0};
    {
        UIStandIn ui;
        ScriptedRef target([&](std::uint32_t x) {
            ++served;
            return static_cast<std::int32_t>(x + 1);
        });
        ui.Register(kKey, &target);
        // A fixed seed gives the same sequence of stops on every run.
        std::mt19937 random(12345);
        int started = 0;
        std::vector<std::unique_ptr<dio::Thread_t>> workers;
        for (int round = 0; round < 60; ++round) {
            workers.push_back(std::make_unique<dio::Thread_t>(&CallUntilStopped, ui.Window(),
                                                              kCallMessage, &shared, false));
            ++started;
            // More than three workers, or a coin toss, makes the test destroy a random one, which
            // stops it mid-call.
            if (workers.size() > 3 || random() % 2 == 0) {
                workers.erase(workers.begin() + static_cast<long>(random() % workers.size()));
            }
            if (random() % 4 == 0) {
                ui.Run([] {});  // let calls through now and then
            }
        }
        // The window goes first, so the workers still alive are stopped after their calls have
        // lost their target.
        ui.DestroyWindowNow();
        workers.clear();  // stopping them after the window went
        // Every worker started, whether destroyed early or cleared here, must have left its loop.
        EXPECT_EQ(shared.ended.load(), started);
        EXPECT_TRUE(ui.Failures().empty());
    }
    EXPECT_EQ(shared.wrongAnswers.load(), 0);
    EXPECT_GT(served.load(), 0);
}

}  // namespace
