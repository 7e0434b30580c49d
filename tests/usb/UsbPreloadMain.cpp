// The emulated USB tests need libumockdev-preload in the process from its
// start (usbtest::RestartUnderPreload); without it every test skips and says
// why.
#include <gtest/gtest.h>

#include "support/usb/EmulatedUsb.h"

int main(int argc, char** argv) {
    usbtest::RestartUnderPreload(argv, QUORVEL_USB_PRELOAD);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
