/*
 * Enforces time bounds on whole tests and on single waits by ending the process once one has
 * passed. Each Bound_t arms an entry in the process-wide Watchdog_t table and disarms it on
 * destruction; the watcher thread that Arm starts sleeps until the earliest deadline and calls
 * Expire once it has passed. A gtest listener, appended during static initialization, arms a
 * whole-test bound as each test starts and drops it as it ends. TestBound is read from the
 * environment once, and 0 keeps every bound from being armed.
 */
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// The test name is captured when arming, since the watcher thread has no current test of its own;
// limit is kept only for the message.
struct Entry_t {
    Clock::time_point deadline;
    std::chrono::milliseconds limit;
    std::string what;
    std::string test;
};

std::string CurrentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info == nullptr ? std::string("(no test)")
                           : std::string(info->test_suite_name()) + "." + info->name();
}

// The bound of every test; zero when bounds are off.
std::chrono::milliseconds TestBound() {
    // Computed on the first call only: "45" gives 45000 ms, while text that is not a number gives
    // 0 and switches bounds off.
    static const std::chrono::milliseconds bound = [] {
        const char* text = std::getenv("QUORVEL_TEST_BOUND");
        if (text == nullptr || *text == '\0') {
            return std::chrono::milliseconds(kDefaultTestBound);
        }
        return std::chrono::milliseconds(std::chrono::seconds(std::strtoul(text, nullptr, 10)));
    }();
    return bound;
}

// One thread watches every armed bound of the program; it starts with the
// first bound and runs until the program ends. The mutex guards the table.
class Watchdog_t {
public:
    static Watchdog_t& Get() {
        // Never destroyed: the detached thread uses it until exit.
        static Watchdog_t* const watchdog = new Watchdog_t;
        return *watchdog;
    }

    std::uint64_t Arm(Entry_t entry) {
        const std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { Watch(); });
            thread_.detach();
        }
        // Ids start at 1, so Bound_t can use 0 for a bound that was never armed.
        const std::uint64_t id = nextId_++;
        entries_.emplace(id, std::move(entry));
        // Wakes the watcher so a new, earlier deadline is not slept past.
        changed_.notify_one();
        return id;
    }

    void Disarm(std::uint64_t id) {
        const std::lock_guard lock(mutex_);
        entries_.erase(id);
        // Wakes the watcher so it stops waiting for a deadline whose entry is gone.
        changed_.notify_one();
    }

private:
    void Watch() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (entries_.empty()) {
                // With no entries the watcher sleeps until Arm or Disarm notifies; a spurious
                // wakeup just loops.
                changed_.wait(lock);
                continue;
            }
            // Linear scan for the earliest deadline, since the table is ordered by id rather than
            // by time.
            auto earliest = entries_.begin();
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->second.deadline < earliest->second.deadline) {
                    earliest = it;
                }
            }
            if (Clock::now() >= earliest->second.deadline) {
                Expire(earliest->second);
            }
            // Copied because wait_until releases the lock, and Disarm may erase the entry
            // meanwhile, leaving the iterator invalid.
            const Clock::time_point deadline = earliest->second.deadline;  // the entry may go
            changed_.wait_until(lock, deadline);
        }
    }

    [[noreturn]] static void Expire(const Entry_t& entry) {
        // stdout is flushed first, so gtest's output so far appears before the watchdog's line.
        std::fflush(stdout);
        std::fprintf(stderr,
                     "\n[ WATCHDOG ] %s: %s has not ended within its bound of %lld ms; the test "
                     "program ends here as failed\n",
                     entry.test.c_str(), entry.what.c_str(),
                     static_cast<long long>(entry.limit.count()));
        std::fflush(stderr);
        // _Exit runs no destructors or atexit handlers, so nothing can block on the stuck wait on
        // the way out.
        std::_Exit(EXIT_FAILURE);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, Entry_t> entries_;
    std::uint64_t nextId_ = 1;
    std::thread thread_;
};

// Gives every test the default bound from its start to its end.
class BoundEveryTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        // The optional lets the bound live exactly from each test's start to its end.
        bound_.emplace(TestBound(), "the test");
    }
    void OnTestEnd(const ::testing::TestInfo&) override { bound_.reset(); }

private:
    std::optional<Bound_t> bound_;
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new BoundEveryTest);
    return true;
}();

}  // namespace

Bound_t::Bound_t(std::chrono::milliseconds limit, std::string what) : id_(0) {
    // With bounds off id_ stays 0, so the destructor disarms nothing.
    if (TestBound().count() == 0) {
        return;
    }
    // The deadline counts from construction; a test overrunning limit ends the process.
    id_ = Watchdog_t::Get().Arm({Clock::now() + limit, limit, std::move(what), CurrentTestName()});
}

Bound_t::~Bound_t() {
    if (id_ != 0) {
        Watchdog_t::Get().Disarm(id_);
    }
}

}  // namespace testsupport
