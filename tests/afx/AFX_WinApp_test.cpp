/*
 * Checks that WinApp_t::Run calls InitInstance, runs the message loop only when that returns true,
 * and then calls ExitInstance. Run returns the code given to PostQuitMessage, or 0 when the loop
 * is skipped. Get() returns the live application and null once it has been destroyed.
 */
#include "afx/AFX_WinApp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <vector>

#include "AfxTestSupport.h"

namespace {

class TestApp_t : public afx::WinApp_t {
public:
    TestApp_t(bool runLoop, int& argc, char** argv)
        : afx::WinApp_t(argc, argv), runLoop_(runLoop) {}

    bool InitInstance() override {
        steps.push_back("init");
        if (runLoop_) {
            // Queued so that it runs once the loop has started; PostQuitMessage(3) ends the loop,
            // so Run returns 3.
            afxtest::RunSoon([this] {
                steps.push_back("loop");
                PostQuitMessage(3);
            });
        }
        // Returning false skips the loop, giving the steps "init" then "exit" and an exit code of
        // 0.
        return runLoop_;
    }
    int ExitInstance() override {
        steps.push_back("exit");
        return afx::WinApp_t::ExitInstance();
    }

    std::vector<std::string> steps;

private:
    bool runLoop_;
};

TEST(WinAppTest, RunCallsInitInstanceTheLoopAndExitInstance) {
    const struct {
        bool runLoop;
        std::vector<std::string> steps;
        int exitCode;
    } cases[] = {{false, {"init", "exit"}, 0}, {true, {"init", "loop", "exit"}, 3}};
    int argc = 1;
    char name[] = "test_afx";
    char* argv[] = {name, nullptr};
    for (const auto& c : cases) {
        {
            TestApp_t app(c.runLoop, argc, argv);
            EXPECT_EQ(afx::WinApp_t::Get(), &app);
            EXPECT_EQ(QCoreApplication::applicationName(), "Quorvel");
            EXPECT_EQ(app.Run(), c.exitCode);
            EXPECT_EQ(app.steps, c.steps);
        }
        EXPECT_EQ(afx::WinApp_t::Get(), nullptr);
    }
}

}  // namespace
