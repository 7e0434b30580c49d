// Messages posted from any thread arrive as Qt events on the user-interface
// thread, in order, also inside nested modal loops; dead windows get none.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "AfxTestSupport.h"
#include "afx/AFX_MessageBox.h"
#include "afx/AFX_Wnd.h"
#include "pal/PAL_Error.h"

namespace {

using afxtest::RunSoon;
using afxtest::TestDialog_t;

// wParam carries the poster's index and lParam its sequence number.
constexpr afx::UINT kCounted = afx::WM_APP + 1;

// Three workers each post 200 messages while the box's nested loop runs. The 600th message clicks
// OK, so AfxMessageBox returns 1 and the command then ends the dialog with 1.
TEST(PostedMessageTest, WorkerMessagesArriveInOrderOnTheGuiThreadWhileABoxIsOpen) {
    constexpr int kThreads = 3;
    constexpr int kEach = 200;
    const std::thread::id gui = std::this_thread::get_id();
    TestDialog_t dialog;
    std::vector<std::vector<afx::LPARAM>> received(kThreads);
    int total = 0;
    int deliveredInsideTheBox = 0;
    int offThread = 0;
    std::vector<std::thread> workers;
    dialog.OnMessage(kCounted, [&](afx::WPARAM w, afx::LPARAM l) {
        received.at(w).push_back(l);
        offThread += std::this_thread::get_id() == gui ? 0 : 1;
        deliveredInsideTheBox += afxtest::OpenBox() != nullptr ? 1 : 0;
        // The box closes only when all 3 × 200 = 600 messages have arrived, so every message must
        // be delivered inside it, as deliveredInsideTheBox then checks.
        if (++total == kThreads * kEach) {
            afxtest::OpenBox()->button(QMessageBox::Ok)->click();
        }
        return 0;
    });
    int boxResult = 0;
    dialog.OnCommand(1010, [&] {
        const afx::HWND target = dialog.GetSafeHwnd();
        // The workers start from inside the box's loop, so their posts race with that nested loop
        // rather than the dialog's.
        RunSoon([&, target] {  // inside the box's loop
            for (int t = 0; t < kThreads; ++t) {
                workers.emplace_back([target, t] {
                    for (int i = 0; i < kEach; ++i) {
                        ASSERT_TRUE(pal::PostMessageA(target, kCounted, t, i));
                    }
                });
            }
        });
        boxResult = afx::AfxMessageBox("Waiting for the workers");
        dialog.EndDialog(1);
    });
    dialog.onInit = [](TestDialog_t& d) {
        RunSoon([&d] { d.Widget()->findChild<QPushButton*>("1010")->click(); });
    };
    EXPECT_EQ(dialog.DoModal(), 1);
    // Workers are added on the GUI thread and joined only after DoModal returns.
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(boxResult, 1);
    EXPECT_EQ(offThread, 0);
    EXPECT_EQ(deliveredInsideTheBox, kThreads * kEach);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(received[t].size(), static_cast<std::size_t>(kEach)) << t;
        // Order is kept per poster: the i-th message from thread t carries lParam i.
        for (int i = 0; i < kEach; ++i) {
            ASSERT_EQ(received[t][i], i) << t;
        }
    }
}

// One message is posted from the GUI thread and one from a worker, and EndDialog runs before
// either can be delivered. Once the dialog is destroyed, neither arrives, and a post to the stale
// handle fails with ERROR_INVALID_WINDOW_HANDLE from either thread.
TEST(PostedMessageTest, DestroyedWindowGives1400AndItsQueuedMessagesAreDropped) {
    auto dialog = std::make_unique<TestDialog_t>();
    int delivered = 0;
    dialog->OnMessage(kCounted, [&](afx::WPARAM, afx::LPARAM) { return ++delivered; });
    afx::HWND handle = 0;
    dialog->onInit = [&](TestDialog_t& d) {
        handle = d.GetSafeHwnd();
        ASSERT_TRUE(d.PostMessage(kCounted));
        std::thread([handle] { EXPECT_TRUE(pal::PostMessageA(handle, kCounted, 0, 0)); }).join();
        d.EndDialog(1);  // before the loop could deliver them
    };
    dialog->DoModal();
    dialog.reset();
    // Letting queued events run shows that the messages were dropped, not merely still waiting.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
    EXPECT_FALSE(pal::PostMessageA(handle, kCounted, 0, 0));
    EXPECT_EQ(pal::GetLastError(), pal::ERROR_INVALID_WINDOW_HANDLE);
    std::thread([handle] {
        EXPECT_FALSE(pal::PostMessageA(handle, kCounted, 0, 0));
        EXPECT_EQ(pal::GetLastError(), pal::ERROR_INVALID_WINDOW_HANDLE);
    }).join();
}

// Windows come and go on the user-interface thread while workers post to
// whichever is current: every message reaches a live window on that thread,
// and every refused post says 1400.
TEST(PostedMessageTest, StressWindowsComeAndGoWhileThreadsPost) {
    constexpr int kWindows = 40;
    const std::thread::id gui = std::this_thread::get_id();
    std::atomic<afx::HWND> current{0};
    std::atomic<bool> stop{false};
    std::atomic<int> refusedWithOtherError{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            while (!stop.load()) {
                const afx::HWND target = current.load();
                // A refusal is expected when the window has just died or when the queue is full
                // (ERROR_NOT_ENOUGH_QUOTA); any other error counts as a failure.
                if (target != 0 && !pal::PostMessageA(target, kCounted, 0, 0) &&
                    pal::GetLastError() != pal::ERROR_INVALID_WINDOW_HANDLE &&
                    pal::GetLastError() != pal::ERROR_NOT_ENOUGH_QUOTA) {
                    ++refusedWithOtherError;
                }
                std::this_thread::yield();  // hard, but leave the GUI thread a core
            }
        });
    }
    int wrongThread = 0;
    for (int n = 0; n < kWindows; ++n) {
        auto widget = std::make_unique<QWidget>();
        auto window = std::make_unique<afx::Wnd_t>();
        int delivered = 0;
        window->OnMessage(kCounted, [&](afx::WPARAM, afx::LPARAM) {
            wrongThread += std::this_thread::get_id() == gui ? 0 : 1;
            return ++delivered;
        });
        window->Attach(widget.get());
        // Posters keep sending to this handle even after its window dies, until the next round
        // stores a new one.
        current = window->GetSafeHwnd();
        EXPECT_TRUE(QTest::qWaitFor([&] { return delivered >= 5; }, 10000)) << n;
        // Half the windows die with their widget, half by their object.
        if (n % 2 == 0) {
            widget.reset();
        } else {
            window.reset();
        }
    }
    stop = true;
    for (std::thread& poster : posters) {
        poster.join();
    }
    // Flushing posts queued before the stop lets any late delivery on a wrong thread be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(wrongThread, 0);
    EXPECT_EQ(refusedWithOtherError.load(), 0);
}

}  // namespace
