// Frames per second and packet-to-ReadFrame latency through the USB link
// over real libusb and an emulated device (umockdev), to set beside
// bench_usb_link's figures on the simulated driver. The emulation adds a
// socket round trip to umockdev's thread for every usbfs ioctl;
// BM_EmulatedIoctl measures one, so the share that is ours can be told.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "../BenchUsbLink.h"
#include "iol/IOL_UsbPacket.h"
#include "iou/IOU_UsbLink.h"
#include "pal/PAL_Driver.h"
#include "pal/PAL_Sync.h"
#include "pal/PAL_UsbDriver.h"
#include "support/usb/EmulatedUsb.h"

namespace {

struct Bench_t {
    Bench_t() {
        setenv("QUORVEL_USB_IDS", "1234:5678", 1);
        device = bus.Add({});
        driver = std::make_shared<pal::UsbDriver_t>();
        pal::RegisterDriver(driver);
        link = std::make_unique<iou::UsbLink_t>(terminate, device->Path(), true);
    }
    ~Bench_t() {
        link.reset();
        pal::UnregisterDriver(driver);
        driver.reset();
        pal::CloseHandle(terminate);
    }
    usbtest::EmulatedBus_t bus;
    std::shared_ptr<usbtest::EmulatedDevice_t> device;
    std::shared_ptr<pal::UsbDriver_t> driver;
    pal::HANDLE terminate = pal::CreateEventA(nullptr, pal::TRUE, pal::FALSE, nullptr);
    std::unique_ptr<iou::UsbLink_t> link;
};

bool Skipped(benchmark::State& state) {
    if (!usbtest::PreloadActive()) {
        state.SkipWithError("libumockdev-preload is not loaded");
        return true;
    }
    return false;
}

void BM_FramesPerSecond(benchmark::State& state) {
    if (Skipped(state)) {
        return;
    }
    Bench_t bench;
    bench::MeasureFramesPerSecond(state, bench.device->Unit(), *bench.link);
}
BENCHMARK(BM_FramesPerSecond)->UseRealTime();

void BM_Latency(benchmark::State& state) {
    if (Skipped(state)) {
        return;
    }
    Bench_t bench;
    bench::MeasureLatency(state, bench.device->Unit(), *bench.link);
}
BENCHMARK(BM_Latency)->UseRealTime();

// One usbfs ioctl through the emulation (a reap that finds nothing): the
// emulator's cost per ioctl, none of it ours.
void BM_EmulatedIoctl(benchmark::State& state) {
    if (Skipped(state)) {
        return;
    }
    usbtest::EmulatedBus_t bus;
    auto device = bus.Add({});
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", device->Bus(), device->Port() + 1);
    const int fd = open(node, O_RDWR);
    if (fd < 0) {
        state.SkipWithError("cannot open the emulated node");
        return;
    }
    void* urb = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ioctl(fd, USBDEVFS_REAPURBNDELAY, &urb));
    }
    close(fd);
}
BENCHMARK(BM_EmulatedIoctl)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    usbtest::RestartUnderPreload(argv, QUORVEL_USB_PRELOAD);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
