// The main of the GUI suites: Qt's offscreen platform unless another is
// asked for, pal's posted messages drained by the Qt loop as the application
// does (tests make their own application objects). The test support's
// watchdog ends a test stuck in a modal loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "afx/AFX_WinApp.h"
#include "win/WIN_Exception.h"

extern "C" const char* __asan_default_options() {
    return "allow_user_segv_handler=1";
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    const QApplication application(argc, argv);
    afx::detail::InstallMessagePump();
    win::InstallSeTranslator();
    return RUN_ALL_TESTS();
}
