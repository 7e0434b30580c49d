// A test bed of emulated USB units and a libusb driver that sees them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "pal/PAL_Driver.h"
#include "pal/PAL_Sync.h"
#include "pal/PAL_UsbDriver.h"
#include "support/Watchdog.h"
#include "support/usb/EmulatedUsb.h"

namespace usbtest {

class EmulatedUsbTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PreloadActive()) {
            GTEST_SKIP() << "libumockdev-preload is not loaded (install umockdev; see "
                            "docs/usb.md): the libusb driver is untested here";
        }
        setenv("QUORVEL_USB_IDS", "1234:5678", 1);
    }
    void TearDown() override {
        if (driver_) {
            pal::UnregisterDriver(driver_);
            driver_.reset();
        }
        unsetenv("QUORVEL_USB_IDS");
        pal::CloseHandle(terminate_);
    }

    // A unit with the listed ids that streams nothing until asked.
    std::shared_ptr<EmulatedDevice_t> Add(DeviceShape_t shape = {}, sim::UsbFaults_t usb = {},
                                          std::uint32_t unitId = 1, const char* name = "") {
        sim::UsbUnitConfig_t config;
        config.unit.unitId = unitId;
        config.unit.unitName = name;
        config.usb = usb;
        return bus_->Add(shape, config);
    }

    // The driver, made on first use: libusb sees the devices added before.
    pal::UsbDriver_t& Driver() {
        if (!driver_) {
            driver_ = std::make_shared<pal::UsbDriver_t>();
            pal::RegisterDriver(driver_);
        }
        return *driver_;
    }

    // The longest wait here is a start-up of about 3 + 3 s on the link's clock.
    const testsupport::Bound_t bound_{std::chrono::seconds(30), "the emulated USB test"};
    std::unique_ptr<EmulatedBus_t> bus_ = std::make_unique<EmulatedBus_t>();
    std::shared_ptr<pal::UsbDriver_t> driver_;
    pal::HANDLE terminate_ = pal::CreateEventA(nullptr, pal::TRUE, pal::FALSE, nullptr);
};

}  // namespace usbtest
