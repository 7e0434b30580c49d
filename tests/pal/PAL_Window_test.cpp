/*
 * Tests the message windows and their posted-message queue. Messages posted from any thread wait
 * for the thread that created the window and are delivered, in posting order, only when that
 * thread calls DispatchPostedMessages. RecordingWindow stores each delivery with the thread it ran
 * on, so a test can check both order and thread. Other cases cover limited and nested dispatch,
 * waking a MsgWaitForMultipleObjects pump, a post hook, errors for dead windows and full queues,
 * and ownership by thread.
 */
#include "pal/PAL_Window.h"

#include <memory>
#include <thread>
#include <vector>

#include "PalTestSupport.h"

using namespace pal;
using paltest::NewEvent;
using paltest::ScopedHandle;

namespace {

struct Delivery {
    UINT message;
    WPARAM wParam;
    std::thread::id thread;
};

// A window on the test's thread that records what it is given.
class RecordingWindow {
public:
    RecordingWindow()
        : handle_(CreateMessageWindow([this](HWND, UINT message, WPARAM wParam, LPARAM) {
              deliveries.push_back({message, wParam, std::this_thread::get_id()});
              if (onMessage) {
                  onMessage(message);
              }
              return 0;
          })) {}
    ~RecordingWindow() { DestroyWindow(handle_); }
    HWND handle() const { return handle_; }

    std::vector<Delivery> deliveries;
    std::function<void(UINT)> onMessage;

private:
    HWND handle_;
};

// The window belongs to the test thread, so the poster's own dispatch finds nothing. All 100
// messages arrive only when the test thread dispatches, in posting order and on that thread.
TEST(PostedMessageTest, DeliveredInOrderOnlyOnTheOwningThread) {
    RecordingWindow window;
    ASSERT_NE(window.handle(), 0u);
    std::thread poster([&] {
        for (WPARAM i = 0; i < 100; ++i) {
            ASSERT_TRUE(PostMessageA(window.handle(), 0x8001, i, 0));
        }
        EXPECT_EQ(DispatchPostedMessages(), 0u);  // nothing is queued for this thread
    });
    poster.join();
    EXPECT_TRUE(window.deliveries.empty());
    EXPECT_EQ(DispatchPostedMessages(), 100u);
    ASSERT_EQ(window.deliveries.size(), 100u);
    for (WPARAM i = 0; i < 100; ++i) {
        EXPECT_EQ(window.deliveries[i].wParam, i);
        EXPECT_EQ(window.deliveries[i].thread, std::this_thread::get_id());
    }
}

TEST(PostedMessageTest, LimitedDispatchLeavesTheRestQueuedInOrder) {
    RecordingWindow window;
    for (WPARAM i = 0; i < 10; ++i) {
        ASSERT_TRUE(PostMessageA(window.handle(), 0x8001, i, 0));
    }
    // A limit of 3 delivers the first three and a limit of 0 delivers none; with no argument, the
    // remaining 7 are drained in order.
    EXPECT_EQ(DispatchPostedMessages(3), 3u);
    EXPECT_EQ(window.deliveries.size(), 3u);
    EXPECT_EQ(DispatchPostedMessages(0), 0u);
    EXPECT_EQ(DispatchPostedMessages(), 7u);
    ASSERT_EQ(window.deliveries.size(), 10u);
    for (WPARAM i = 0; i < 10; ++i) {
        EXPECT_EQ(window.deliveries[i].wParam, i);
    }
}

TEST(PostedMessageTest, PumpWakesWhenAnotherThreadPosts) {
    RecordingWindow window;
    ScopedHandle never(NewEvent(true));
    std::thread poster([&] { PostMessageA(window.handle(), 0x8019, 7, 0); });
    const HANDLE handles[] = {never.get()};
    // WAIT_OBJECT_0 + 1, one past the single handle, means a message arrived rather than the event
    // being set. With no handles and a zero timeout the call returns WAIT_TIMEOUT.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, 10000), WAIT_OBJECT_0 + 1);
    poster.join();
    EXPECT_EQ(DispatchPostedMessages(), 1u);
    // With nothing queued the pump blocks; an object still ends it.
    SetEvent(never.get());
    EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, 0), WAIT_TIMEOUT);
}

TEST(PostedMessageTest, NestedPumpDeliversLaterMessages) {
    RecordingWindow window;
    std::vector<UINT> order;
    window.onMessage = [&](UINT message) {
        order.push_back(message);
        if (message == 1) {
            DispatchPostedMessages();  // a modal loop inside a handler
            order.push_back(100);
        }
    };
    for (UINT message : {1u, 2u, 3u}) {
        PostMessageA(window.handle(), message, 0, 0);
    }
    // The outer call counts only message 1, the one it delivered itself. Messages 2 and 3 are
    // delivered by the nested call inside the handler, before the handler records 100.
    EXPECT_EQ(DispatchPostedMessages(), 1u);
    EXPECT_EQ(order, (std::vector<UINT>{1, 2, 3, 100}));
}

// While the hook is set it runs once per post, on the posting thread. Once it is cleared, the
// second post does not call it, yet both messages stay queued and are dispatched.
TEST(PostedMessageTest, HookRunsOnThePostingThread) {
    RecordingWindow window;
    std::thread::id hookThread;
    int calls = 0;
    SetPostedMessageHook([&] {
        ++calls;
        hookThread = std::this_thread::get_id();
    });
    std::thread poster([&] { PostMessageA(window.handle(), 5, 0, 0); });
    const std::thread::id posterId = poster.get_id();
    poster.join();
    SetPostedMessageHook(nullptr);
    PostMessageA(window.handle(), 6, 0, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(hookThread, posterId);
    EXPECT_EQ(DispatchPostedMessages(), 2u);
}

TEST(PostedMessageTest, DeadOrUnknownWindowGives1400) {
    const HWND dead = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) { return 0; });
    ASSERT_TRUE(DestroyWindow(dead));
    // The slot is reused by a newer window; the old handle never names it.
    RecordingWindow newer;
    // A destroyed handle, zero and an unknown value all fail with ERROR_INVALID_WINDOW_HANDLE, and
    // nothing reaches the newer window.
    for (const HWND window : {dead, HWND{0}, HWND{12345}}) {
        SetLastError(0);
        EXPECT_FALSE(PostMessageA(window, 1, 0, 0));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    }
    EXPECT_FALSE(DestroyWindow(dead));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(DispatchPostedMessages(), 0u);
    EXPECT_TRUE(newer.deliveries.empty());
}

// Each queued message holds one reference to owned, so the use count is the limit plus the test's
// own. The post past the limit fails with ERROR_NOT_ENOUGH_QUOTA and keeps no reference.
// Destroying the window drops the queued messages and their references without delivering them.
TEST(PostedMessageTest, FullQueueGives1816AndDestroyReleasesWhatMessagesOwn) {
    const HWND window = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) { return 0; });
    auto owned = std::make_shared<int>(1);
    for (std::size_t i = 0; i < kPostedMessageLimit; ++i) {
        ASSERT_TRUE(PostOwningMessage(window, 1, 0, 0, owned)) << i;
    }
    EXPECT_FALSE(PostOwningMessage(window, 1, 0, 0, owned));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    EXPECT_EQ(owned.use_count(), static_cast<long>(kPostedMessageLimit) + 1);
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_EQ(DispatchPostedMessages(), 0u);
}

// A window whose creating thread has ended no longer exists. Another thread may not destroy a
// window it did not create: it gets ERROR_ACCESS_DENIED, and the window stays alive.
TEST(PostedMessageTest, OnlyTheOwnerDestroysAndThreadEndDestroys) {
    HWND window = 0;
    std::thread owner(
        [&] { window = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) { return 0; }); });
    owner.join();
    EXPECT_FALSE(IsWindow(window));  // died with its thread
    EXPECT_FALSE(PostMessageA(window, 1, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    RecordingWindow mine;
    std::thread other([&] {
        EXPECT_FALSE(DestroyWindow(mine.handle()));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    });
    other.join();
    EXPECT_TRUE(IsWindow(mine.handle()));
}

}  // namespace
