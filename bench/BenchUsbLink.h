// The measurements both USB link benchmarks make, whatever driver carries
// the unit's packets to the link.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "BenchSentence.h"
#include "iou/IOU_UsbLink.h"
#include "sim/SIM_UsbUnit.h"

namespace bench {

// Bursts of 64 packets, all read back.
inline void MeasureFramesPerSecond(benchmark::State& state, sim::UsbUnit_t& unit,
                                   iou::UsbLink_t& link) {
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            unit.SendOnBulk(SentencePacket());
        }
        for (int i = 0; i < 64; ++i) {
            benchmark::DoNotOptimize(link.ReadFrame(3000));
        }
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

// One packet at a time: from its queueing at the unit to ReadFrame's return.
inline void MeasureLatency(benchmark::State& state, sim::UsbUnit_t& unit, iou::UsbLink_t& link) {
    unit.TakeBulkQueueTimes();
    std::vector<double> micros;
    for (auto _ : state) {
        unit.SendOnBulk(SentencePacket());
        benchmark::DoNotOptimize(link.ReadFrame(3000));
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
        const std::vector<std::int64_t> queued = unit.TakeBulkQueueTimes();
        if (!queued.empty()) {
            micros.push_back(static_cast<double>(now - queued.back()) / 1000.0);
        }
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}

}  // namespace bench
