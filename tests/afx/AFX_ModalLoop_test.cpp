// What a handler lets escape ends every modal loop and reaches the caller
// of the outermost modal run with its type, module and line.
#include "afx/AFX_ModalLoop.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <thread>

#include "AfxTestSupport.h"
#include "afx/AFX_MessageBox.h"
#include "pal/PAL_Window.h"
#include "win/WIN_Exception.h"

namespace {

using afxtest::RunSoon;
using afxtest::TestDialog_t;

constexpr afx::UINT kFail = afx::WM_APP + 3;

// Not inlined and not instrumented, so the fault happens here and the
// sanitizers do not report it first.
__attribute__((noinline, no_sanitize("address", "undefined"))) int ReadNull() {
    int* volatile pointer = nullptr;
    return *pointer;
}

// The outer dialog opens a real box from a command; while the box's nested
// loop runs, a worker posts the message whose handler fails.
void RunFailingInsideABox(const std::function<void()>& fail, bool& codeAfterTheBoxRan) {
    TestDialog_t dialog;
    dialog.OnMessage(kFail, [&](afx::WPARAM, afx::LPARAM) -> afx::LRESULT {
        fail();
        return 0;
    });
    dialog.OnCommand(1010, [&] {
        const afx::HWND target = dialog.GetSafeHwnd();
        RunSoon(
            [target] { std::thread([target] { pal::PostMessageA(target, kFail, 0, 0); }).join(); });
        afx::AfxMessageBox("nested");
        codeAfterTheBoxRan = true;
    });
    dialog.onInit = [](TestDialog_t& d) {
        RunSoon([&d] { d.Widget()->findChild<QPushButton*>("1010")->click(); });
    };
    dialog.DoModal();
}

TEST(ModalLoopTest, ProgramExceptionReachesTheOuterCallerWithModuleAndLine) {
    bool after = false;
    try {
        RunFailingInsideABox([] { throw glo::OutOfRange_t(__FILE__, 4242, "handler"); }, after);
        ADD_FAILURE() << "no exception";
    } catch (const glo::OutOfRange_t& e) {
        EXPECT_STREQ(e.SourceFile(), "tests/afx/AFX_ModalLoop_test.cpp");
        EXPECT_EQ(e.SourceLine(), 4242);
        EXPECT_STREQ(e.what(), "handler");
    }
    EXPECT_FALSE(after);
    EXPECT_EQ(afxtest::VisibleTopLevels(), 0);
    EXPECT_FALSE(afx::FailurePending());
}

TEST(ModalLoopTest, NullReadInAHandlerReachesTheOuterCallerAsAStructuredException) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "faults cannot be translated under ThreadSanitizer";
#endif
    bool after = false;
    try {
        RunFailingInsideABox([] { ReadNull(); }, after);
        ADD_FAILURE() << "no exception";
    } catch (const win::StructuredException_t& e) {
        EXPECT_EQ(e.code, win::kAccessViolation);
        // The fault's module offset lies inside the faulting function.
        const std::uint32_t start = glo::ModuleOffset(reinterpret_cast<const void*>(&ReadNull));
        EXPECT_GE(e.programAddress, start);
        EXPECT_LT(e.programAddress, start + 256);
        EXPECT_EQ(e.SourceLine(), 32);
        EXPECT_NE(std::string(e.SourceFile()).find("WIN_Exception"), std::string::npos);
        EXPECT_FALSE(e.stackTrace.empty());
    }
    EXPECT_FALSE(after);
    EXPECT_EQ(afxtest::VisibleTopLevels(), 0);
}

TEST(ModalLoopTest, MessagesBehindAFailureWaitForTheNextRun) {
    // A message window of the thread outlives the failing dialog.
    int delivered = 0;
    const pal::HWND later = pal::CreateMessageWindow(
        [&delivered](pal::HWND, pal::UINT, pal::WPARAM, pal::LPARAM) -> pal::LRESULT {
            ++delivered;
            return 0;
        });
    ASSERT_TRUE(pal::IsWindow(later));
    {
        TestDialog_t dialog;
        dialog.OnMessage(kFail, [](afx::WPARAM, afx::LPARAM) -> afx::LRESULT {
            throw glo::Exception_t(__FILE__, __LINE__, "handler", "");
        });
        // The failure comes inside a loop that is no modal run (a tracked
        // menu's, the splash's hold), which goes on for a while.
        dialog.onInit = [later](TestDialog_t& d) {
            const afx::HWND target = d.GetSafeHwnd();
            RunSoon([target, later] {
                std::thread([target, later] {
                    pal::PostMessageA(target, kFail, 0, 0);
                    pal::PostMessageA(later, afx::WM_APP, 0, 0);
                }).join();
                QEventLoop other;
                QTimer::singleShot(200, &other, &QEventLoop::quit);
                other.exec();
            });
        };
        EXPECT_THROW(dialog.DoModal(), glo::Exception_t);
    }
    EXPECT_EQ(delivered, 0) << "delivered while the loops were ending";
    TestDialog_t next;
    next.onInit = [](TestDialog_t& d) { RunSoon([&d] { d.EndDialog(7); }); };
    EXPECT_EQ(next.DoModal(), 7);
    EXPECT_EQ(delivered, 1);
    pal::DestroyWindow(later);
}

TEST(ModalLoopTest, AfterAFailureTheNextModalRunWorks) {
    bool after = false;
    EXPECT_THROW(RunFailingInsideABox([] { throw glo::Exception_t(__FILE__, 1, "", ""); }, after),
                 glo::Exception_t);
    TestDialog_t dialog;
    dialog.onInit = [](TestDialog_t& d) { RunSoon([&d] { d.EndDialog(7); }); };
    EXPECT_EQ(dialog.DoModal(), 7);
}

}  // namespace
