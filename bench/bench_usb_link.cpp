// Frames per second through the USB link from a simulated unit, and the
// latency from a packet's arrival at the simulated driver to ReadFrame
// returning it.
#include <benchmark/benchmark.h>


#include "BenchUsbLink.h"
#include "iol/IOL_UsbPacket.h"
#include "iou/IOU_UsbLink.h"
#include "pal/PAL_Sync.h"
#include "sim/SIM_UsbBus.h"

namespace {

struct Bench_t {
    Bench_t() {
        pal::RegisterDriver(bus);
        unit = bus->Plug({});
        link = std::make_unique<iou::UsbLink_t>(terminate, bus->PathOf(unit), true);
    }
    ~Bench_t() {
        link.reset();
        pal::UnregisterDriver(bus);
        pal::CloseHandle(terminate);
    }
    std::shared_ptr<sim::UsbBus_t> bus = std::make_shared<sim::UsbBus_t>();
    std::shared_ptr<sim::UsbUnit_t> unit;
    pal::HANDLE terminate = pal::CreateEventA(nullptr, pal::TRUE, pal::FALSE, nullptr);
    std::unique_ptr<iou::UsbLink_t> link;
};

void BM_FramesPerSecond(benchmark::State& state) {
    Bench_t bench;
    bench::MeasureFramesPerSecond(state, *bench.unit, *bench.link);
}
BENCHMARK(BM_FramesPerSecond)->UseRealTime();

void BM_Latency(benchmark::State& state) {
    Bench_t bench;
    bench::MeasureLatency(state, *bench.unit, *bench.link);
}
BENCHMARK(BM_Latency)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
