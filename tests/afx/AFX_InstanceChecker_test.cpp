// The single-instance check with real processes: the lock, the socket and
// the activation of the first instance's window.
#include "afx/AFX_InstanceChecker.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <thread>
#include <vector>

#include "AfxTestSupport.h"
#include "afx/AFX_InstanceLock.h"
#include "afx/AFX_MessageBox.h"
#include "afx/AFX_WinApp.h"
#include "support/ChildProcess.h"
#include "support/TestRoot.h"

namespace {

using afxtest::RunSoon;
using afxtest::TestDialog_t;

// All tests and their child processes use this name, so they derive the same lock and socket
// paths.
constexpr const char* kName = "{F3C4A02E-944C-483a-A32C-3F398B15A3C6}";
// The parent's root, handed to a child (whose own set-up replaces
// QUORVEL_ROOT).
constexpr const char* kSharedRoot = "AFX_TEST_SHARED_ROOT";

// A child process gets the parent's fresh root through kSharedRoot and makes it its own root, so
// both sides use the same lock files.
void UseSharedRoot() {
    const char* shared = std::getenv(kSharedRoot);
    ASSERT_NE(shared, nullptr);
    setenv("QUORVEL_ROOT", shared, 1);
}

void MarkReady(const std::string& name) {
    // The empty file is created and closed at once; its existence tells the parent the child is
    // ready.
    std::ofstream(afx::InstanceLock_t::PathFor(name, ".ready"));
}

bool WaitReady(const std::string& name) {
    const QString path = QString::fromStdString(afx::InstanceLock_t::PathFor(name, ".ready"));
    // Waits up to 20 seconds for the child's ready file, processing events meanwhile.
    return QTest::qWaitFor([&] { return QFileInfo::exists(path); }, 20000);
}

TEST(InstanceCheckerTest, FirstServesAndLaterStartsSeeItRunningUnderTheRoot) {
    const std::string root = testsupport::FreshRoot();
    afx::InstanceChecker_t first(kName);
    EXPECT_FALSE(first.IsAlreadyRunning());
    const afx::InstanceLock_t second(kName);
    EXPECT_TRUE(second.IsAlreadyRunning());
    for (const char* suffix : {".lock", ".socket"}) {
        const std::string path = afx::InstanceLock_t::PathFor(kName, suffix);
        // rfind with position 0 tests for a prefix: each path must start with the fresh root and
        // exist on disk.
        EXPECT_EQ(path.rfind(root, 0), 0u) << path;
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path))) << path;
    }
    // The first instance has no other to activate, so this call must do nothing.
    first.ActivateOther();  // the first itself: nothing to do
}

TEST(InstanceCheckerTest, SimultaneousStartsGiveOneFirst) {
    testsupport::FreshRoot();
    constexpr int kStarts = 8;
    std::latch ready(kStarts);
    std::latch decided(kStarts);
    std::atomic<int> firsts{0};
    std::vector<std::thread> starts;
    for (int i = 0; i < kStarts; ++i) {
        starts.emplace_back([&] {
            // The first latch lets all eight threads claim at once.
            ready.arrive_and_wait();
            const afx::InstanceLock_t lock(kName);
            firsts += lock.IsAlreadyRunning() ? 0 : 1;
            // The second latch keeps each lock alive until every thread has claimed, so an early
            // release cannot let a second thread count as first.
            decided.arrive_and_wait();  // every claim is made before any ends
        });
    }
    for (std::thread& start : starts) {
        start.join();
    }
    EXPECT_EQ(firsts.load(), 1);
}

// Run only as a child through StartSelf: it claims the lock, signals ready, then sleeps until it
// is killed.
TEST(InstanceCheckerTest, DISABLED_HoldTheLockUntilKilled) {
    UseSharedRoot();
    const afx::InstanceLock_t lock(kName);
    ASSERT_FALSE(lock.IsAlreadyRunning());
    MarkReady(kName);
    for (;;) {
        pause();
    }
}

TEST(InstanceCheckerTest, FirstKilledBySigkillLeavesNoClaim) {
    const std::string root = testsupport::FreshRoot();
    const testsupport::Child_t first =
        testsupport::StartSelf("*DISABLED_HoldTheLockUntilKilled", {{kSharedRoot, root}});
    ASSERT_TRUE(WaitReady(kName));
    EXPECT_TRUE(afx::InstanceLock_t(kName).IsAlreadyRunning());
    ::kill(first.pid, SIGKILL);
    // The killed child gives -1; the lock must then be free, so a claim does not outlive its
    // process.
    EXPECT_EQ(testsupport::Wait(first), -1);
    EXPECT_FALSE(afx::InstanceLock_t(kName).IsAlreadyRunning());
}

// The first instance: its main window minimised, until a second start
// restores it.
TEST(InstanceCheckerTest, DISABLED_FirstInstanceWaitsMinimised) {
    UseSharedRoot();
    afx::InstanceChecker_t checker(kName);
    // Run only as a child; the exit status is 0 only if DoModal returns 1.
    ASSERT_FALSE(checker.IsAlreadyRunning());
    TestDialog_t dialog;
    dialog.SetClassName(kName);
    dialog.OnMessage(afx::WM_SYSCOMMAND, [&](afx::WPARAM command, afx::LPARAM) {
        if (command == afx::SC_RESTORE) {
            // Returns 1 only when the restore command arrives with the window no longer minimised.
            dialog.EndDialog(dialog.IsIconic() ? 2 : 1);
        }
        return 0;
    });
    dialog.onInit = [](TestDialog_t& d) {
        RunSoon([&d] {
            d.ShowWindow(afx::SW_MINIMIZE);
            ASSERT_TRUE(d.IsIconic());
            MarkReady(kName);
        });
    };
    EXPECT_EQ(dialog.DoModal(), 1);
}

TEST(InstanceCheckerTest, SecondStartRestoresTheFirstsMinimisedWindow) {
    const std::string root = testsupport::FreshRoot();
    const testsupport::Child_t first =
        testsupport::StartSelf("*DISABLED_FirstInstanceWaitsMinimised", {{kSharedRoot, root}});
    ASSERT_TRUE(WaitReady(kName));
    afx::InstanceChecker_t second(kName);
    ASSERT_TRUE(second.IsAlreadyRunning());
    second.ActivateOther();
    // Status 0 shows the child's test passed, so the activation restored the window.
    EXPECT_EQ(testsupport::Wait(first), 0);
}

// The first instance: a box open over its minimised main window. A second
// start restores the window and finds the box as its last active pop-up.
TEST(InstanceCheckerTest, DISABLED_FirstInstanceWaitsWithABoxOpen) {
    UseSharedRoot();
    afx::InstanceChecker_t checker(kName);
    ASSERT_FALSE(checker.IsAlreadyRunning());
    TestDialog_t dialog;
    dialog.SetClassName(kName);
    // Made the main window so the box opens over it and can be found as its last active pop-up.
    afx::AfxSetMainWnd(&dialog);
    bool boxWasTheActivePopup = false;
    dialog.OnMessage(afx::WM_SYSCOMMAND, [&](afx::WPARAM command, afx::LPARAM) {
        if (command == afx::SC_RESTORE && afxtest::OpenBox() != nullptr) {
            boxWasTheActivePopup = dialog.GetLastActivePopup() == afxtest::OpenBox();
            // Clicking OK closes the box, so AfxMessageBox returns and the command handler ends
            // the dialog.
            afxtest::OpenBox()->button(QMessageBox::Ok)->click();
        }
        return 0;
    });
    dialog.OnCommand(1010, [&] {
        // Queued before the box opens, so the ready mark is only written while the box's own loop
        // runs.
        RunSoon([] { MarkReady(kName); });  // inside the box's loop
        afx::AfxMessageBox("Waiting");
        dialog.EndDialog(dialog.IsIconic() ? 2 : 1);
    });
    dialog.onInit = [](TestDialog_t& d) {
        RunSoon([&d] {
            d.ShowWindow(afx::SW_MINIMIZE);
            d.Widget()->findChild<QPushButton*>("1010")->click();
        });
    };
    EXPECT_EQ(dialog.DoModal(), 1);
    // The main window is cleared before the dialog object goes away.
    afx::AfxSetMainWnd(nullptr);
    EXPECT_TRUE(boxWasTheActivePopup);
}

TEST(InstanceCheckerTest, SecondStartRestoresTheFirstsWindowWithItsOpenBox) {
    const std::string root = testsupport::FreshRoot();
    const testsupport::Child_t first =
        testsupport::StartSelf("*DISABLED_FirstInstanceWaitsWithABoxOpen", {{kSharedRoot, root}});
    ASSERT_TRUE(WaitReady(kName));
    afx::InstanceChecker_t second(kName);
    ASSERT_TRUE(second.IsAlreadyRunning());
    second.ActivateOther();
    EXPECT_EQ(testsupport::Wait(first), 0);
}

TEST(InstanceCheckerTest, SecondStartWithoutAFirstWindowDoesNothing) {
    const std::string root = testsupport::FreshRoot();
    const testsupport::Child_t first =
        testsupport::StartSelf("*DISABLED_HoldTheLockUntilKilled", {{kSharedRoot, root}});
    ASSERT_TRUE(WaitReady(kName));
    // The child holds the lock but shows no window of the class, so the activation finds nothing
    // and must not throw.
    afx::InstanceChecker_t second(kName);  // the first holds the lock, serves nobody
    EXPECT_TRUE(second.IsAlreadyRunning());
    EXPECT_NO_THROW(second.ActivateOther());
    ::kill(first.pid, SIGKILL);
    testsupport::Wait(first);
}

TEST(InstanceCheckerTest, ActivationFindsTheWindowByClassAndRestoresIt) {
    // A class with no window yields "no window"; a minimised one yields "activated" and is no
    // longer minimised.
    EXPECT_EQ(afx::InstanceChecker_t::ActivateWindowOfClass("{NO-SUCH-CLASS}"), "no window");
    TestDialog_t dialog;
    dialog.SetClassName("{ACTIVATE-ME}");
    std::string reply;
    bool iconicAfter = true;
    dialog.onInit = [&](TestDialog_t& d) {
        RunSoon([&] {
            d.ShowWindow(afx::SW_MINIMIZE);
            reply = afx::InstanceChecker_t::ActivateWindowOfClass("{ACTIVATE-ME}");
            iconicAfter = d.IsIconic();
            d.EndDialog(1);
        });
    };
    dialog.DoModal();
    EXPECT_EQ(reply, "activated");
    EXPECT_FALSE(iconicAfter);
}

TEST(InstanceCheckerTest, AHiddenWindowStaysHiddenAndIsTold) {
    TestDialog_t dialog;
    dialog.SetClassName("{HIDDEN-ONE}");
    int told = 0;
    dialog.OnMessage(afx::RegisterWindowMessageA(afx::kAnotherStartMessage),
                     [&](afx::WPARAM, afx::LPARAM) {
                         ++told;
                         return 0;
                     });
    std::string reply;
    bool visibleAfter = true;
    dialog.onInit = [&](TestDialog_t& d) {
        RunSoon([&] {
            d.ShowWindow(afx::SW_HIDE);
            reply = afx::InstanceChecker_t::ActivateWindowOfClass("{HIDDEN-ONE}");
            // The hidden window gets the registered another-start message once, waited for up to
            // 10 seconds, while the reply is "hidden" and the window stays hidden.
            EXPECT_TRUE(QTest::qWaitFor([&] { return told == 1; }, 10000));
            visibleAfter = d.IsWindowVisible();
            d.EndDialog(1);
        });
    };
    dialog.DoModal();
    EXPECT_EQ(reply, "hidden");
    EXPECT_FALSE(visibleAfter);
}

}  // namespace
