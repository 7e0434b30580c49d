// The emulated USB tests need libumockdev-preload in the process from its
// start. A run without it (ctest, or by hand) starts the program again with
// it; if it still is not there, every test skips and says why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/usb/EmulatedUsb.h"

namespace {

constexpr const char* kTriedVariable = "QUORVEL_USB_PRELOAD_TRIED";

void RestartUnderPreload(char** argv) {
    if (usbtest::PreloadActive() || std::getenv(kTriedVariable) != nullptr) {
        return;
    }
    std::string preload = QUORVEL_USB_PRELOAD;
    if (const char* old = std::getenv("LD_PRELOAD"); old != nullptr && *old != '\0') {
        preload += std::string(":") + old;
    }
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv(kTriedVariable, "1", 1);
    execv("/proc/self/exe", argv);
    // exec failed: go on without, and every test skips.
}

}  // namespace

int main(int argc, char** argv) {
    RestartUnderPreload(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
