// The afx suite's program: one application object for all tests, on Qt's
// offscreen platform unless another is asked for. The test support's
// watchdog ends a test stuck in a modal loop.
#include <gtest/gtest.h>

#include <cstdlib>

#include "afx/AFX_WinApp.h"
#include "win/WIN_Exception.h"

extern "C" const char* __asan_default_options() {
    return "allow_user_segv_handler=1";
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    afx::WinApp_t app(argc, argv);
    win::InstallSeTranslator();
    return RUN_ALL_TESTS();
}
