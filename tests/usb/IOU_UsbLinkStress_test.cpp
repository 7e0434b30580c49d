// Links opened, streamed from and destroyed many times over real libusb,
// with the unit pulled out at random moments: no hang (the bound), no leak
// (AddressSanitizer at exit), every transfer reaped and the device let go.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "EmulatedUsbFixture.h"
#include "glo/GLO_Exception.h"
#include "iou/IOU_UsbLink.h"

namespace {

using usbtest::EmulatedUsbTest;

constexpr int kRounds = 40;

TEST_F(EmulatedUsbTest, OpenStreamUnplugAndDestroyManyTimes) {
    std::mt19937 random(20261211);
    int unplugged = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        sim::UsbUnitConfig_t config;
        config.unit.rate = 100;
        auto unit = bus_->Add({}, config);
        // A fresh context each round, so its start and end are stressed too.
        auto driver = std::make_shared<pal::UsbDriver_t>();
        pal::RegisterDriver(driver);
        const bool unplug = random() % 2 == 0;
        const auto delay = std::chrono::milliseconds(random() % 60);
        {
            iou::UsbLink_t link(terminate_, unit->Path(), true);
            const std::uint8_t on = 1;
            link.WriteFrame(iol::Frame_t(181, &on, 1), 3000);
            std::thread puller;
            if (unplug) {
                puller = std::thread([&] {
                    std::this_thread::sleep_for(delay);  // a random moment, not a wait
                    unit->Unplug();
                });
            }
            try {
                for (int i = 0; i < 60; ++i) {
                    link.ReadFrame(3000);
                }
            } catch (const glo::Timeout_t&) {
                ADD_FAILURE() << "the unit fell silent";
            } catch (const glo::CommunicationsError_t&) {
                EXPECT_TRUE(unplug) << "failed without an unplug";
                ++unplugged;
            }
            if (puller.joinable()) {
                puller.join();
            }
        }
        pal::UnregisterDriver(driver);
        driver.reset();
        EXPECT_EQ(unit->UrbsInFlight(), 0);
        EXPECT_FALSE(unit->InterfaceClaimed());
    }
    EXPECT_GT(unplugged, 0) << "no round met its unplug";
}

}  // namespace
