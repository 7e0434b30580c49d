/*
 * Drives ioa::Channel_t against the simulated unit of SimFixture: the identifying exchange its
 * constructor runs, the protocol list it settles on, unit-name queries and how it fails.
 * Start(config) sets up the unit and link_, Wire() lists the frames as "> id" when the channel
 * sends and "< id" when it receives, and clock_ is advanced by the waits, so a time-out shows as
 * an exact jump of Now(). One last test measures the same wait against a steady clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SimFixture.h"
#include "glo/GLO_Exception.h"
#include "ioa/IOA_Channel.h"
#include "ioa/IOA_ProtocolTable.h"
#include "iol/IOL_Exception.h"

namespace {

using simtest::SimFixture;
using Lines = std::vector<std::string>;

// Dereferences the lookup result, so the product and version passed in must have a main-table row.
std::string MainRow(std::uint16_t product, std::int16_t version) {
    return ioa::FormatProtocolRecords(*ioa::LookupMainTable(product, version));
}

class Channel : public SimFixture {};

// Passes every transfer on to the simulated unit's link and notes the
// time-out the channel gave it.
class TimeoutLog : public iol::Link_t {
public:
    // Shares the stop handle with its base class and forwards every transfer to inner_.
    TimeoutLog(pal::HANDLE stop, iol::Link_t& inner) : iol::Link_t(stop), inner_(inner) {}

    iol::Frame_t ReadFrame(std::uint32_t timeout) override {
        iol::Frame_t frame = inner_.ReadFrame(timeout);
        // A read is logged only after the inner read returns, so a read that throws leaves no
        // entry. A write is logged before it is passed on.
        log.push_back("read " + std::to_string(frame.GetId()) + " in " + std::to_string(timeout));
        return frame;
    }
    void WriteFrame(const iol::Frame_t& frame, std::uint32_t timeout) override {
        log.push_back("write " + std::to_string(frame.GetId()) + " in " + std::to_string(timeout));
        inner_.WriteFrame(frame, timeout);
    }

    Lines log;

private:
    iol::Link_t& inner_;
};

TEST_F(Channel, GivesEveryTransferItsTimeout) {
    Start({});
    TimeoutLog link(stop_, *link_);
    ioa::Channel_t channel(link);
    channel.EnableNmea();
    channel.DisableNmea();
    EXPECT_EQ(channel.GetUnitName(), "Simulated Unit");
    // The trace is identification (254, 255, then 253 and 28), EnableNmea and DisableNmea with one
    // 181 each, and the unit-name query (526 and 525). Only the wait for 253 uses 1000; every
    // other transfer uses 3000.
    EXPECT_EQ(link.log, (Lines{"write 254 in 3000", "read 255 in 3000", "read 253 in 1000",
                               "write 28 in 3000", "write 181 in 3000", "write 181 in 3000",
                               "write 526 in 3000", "read 525 in 3000"}));
}

TEST_F(Channel, IdentifiesTheUnitInOrder) {
    Start({});
    ioa::Channel_t channel(*link_);
    // The clock stays at 0 because the protocol array came at once, so the wait never timed out.
    EXPECT_EQ(Wire(), (Lines{"> 254", "< 255", "< 253", "> 28 00 00"}));
    EXPECT_EQ(clock_.Now(), 0u);  // the array came at once: no time-out
    EXPECT_EQ(channel.GetProductData().productId, 77);
    EXPECT_EQ(channel.GetProductData().softwareVersion, 350);
    EXPECT_EQ(channel.GetProductData().GetDescription(), "Simulated Unit");
    // Completed: nothing from the supplement table for 77, then A001.
    EXPECT_EQ(ioa::FormatProtocolRecords(channel.GetProtocols().records),
              ioa::FormatProtocolRecords(sim::UnitConfig_t::DefaultProtocols()) + " A001");
    EXPECT_TRUE(channel.GetProtocols().Supports({'A', 1010}));
}

TEST_F(Channel, WithoutTheArrayWaitsASecondAndTakesTheMainTable) {
    sim::UnitConfig_t config;
    config.protocolArray = sim::ProtocolArray_t::None;
    // The unit reports version 355, yet the expected list is the main-table row for version 350,
    // and it is taken only after the 1000 wait.
    config.softwareVersion = 355;
    Start(config);
    ioa::Channel_t channel(*link_);
    EXPECT_EQ(clock_.Now(), 1000u);
    EXPECT_EQ(ioa::FormatProtocolRecords(channel.GetProtocols().records), MainRow(77, 350));
    EXPECT_EQ(Wire(), (Lines{"> 254", "< 255", "> 28 00 00"}));
}

TEST_F(Channel, AnArrayBeforeTheProductDataIsLost) {
    sim::UnitConfig_t config;
    // The array arrives before the product data (253 before 255), so it is not kept. The channel
    // waits 1000, falls back to the main table, and A601 is missing, so unit names are not
    // supported.
    config.protocolArray = sim::ProtocolArray_t::BeforeProductData;
    Start(config);
    ioa::Channel_t channel(*link_);
    EXPECT_EQ(clock_.Now(), 1000u);
    EXPECT_EQ(ioa::FormatProtocolRecords(channel.GetProtocols().records), MainRow(77, 350));
    EXPECT_FALSE(channel.SupportsUnitName());
    EXPECT_EQ(Wire(), (Lines{"> 254", "< 253", "< 255", "> 28 00 00"}));
}

TEST_F(Channel, AnEmptyArrayCountsAsNone) {
    // An empty array is treated like no array at all: product 77 falls back to its main-table row,
    // and 999 ends up with no protocols.
    for (const std::uint16_t product : {77, 999}) {  // 999 is in no table
        SCOPED_TRACE(product);
        sim::UnitConfig_t config;
        config.protocols.clear();
        config.productId = product;
        Start(config);
        ioa::Channel_t channel(*link_);
        EXPECT_EQ(ioa::FormatProtocolRecords(channel.GetProtocols().records),
                  product == 77 ? MainRow(77, 350) : "");
    }
}

TEST_F(Channel, FramesOfOtherIdsDisturbNoWait) {
    sim::UnitConfig_t config;
    // Frames with id 14 are mixed in between the expected ones. Wire(true) lists them too, and the
    // clock stays at 0, so none of them delays or ends a wait.
    config.faults.noiseId = 14;
    config.unitName = "Hiker";
    Start(config);
    ioa::Channel_t channel(*link_);
    EXPECT_EQ(channel.GetDisplayName("Unit ID 1"), "Hiker");
    EXPECT_EQ(clock_.Now(), 0u);
    EXPECT_EQ(Wire(true), (Lines{"> 254", "< 14", "< 255", "< 14", "< 253", "> 28 00 00", "> 526",
                                 "< 14", "< 525"}));
}

TEST_F(Channel, ShortProductDataIsABadFrame) {
    sim::UnitConfig_t config;
    config.faults.shortProductData = true;
    Start(config);
    // Short product data makes the constructor throw BadFrame_t. The wire stops after 255, so 28
    // is never sent.
    EXPECT_THROW(ioa::Channel_t channel(*link_), iol::BadFrame_t);
    EXPECT_EQ(Wire(), (Lines{"> 254", "< 255"}));  // nothing sent to undo
}

TEST_F(Channel, DisplayName) {
    const struct {
        const char* what;
        std::optional<std::string> name;
        bool a601;
        bool answers;
        const char* suffix;
        const char* label;
        bool asks;
        std::uint64_t waited;
    } cases[] = {
        {"named", "Hiker", true, true, "Unit ID 7", "Hiker", true, 0},
        {"lone NUL", "", true, true, "Unit ID 7", "Simulated Unit (Unit ID 7)", true, 0},
        {"no A601", "Hiker", false, true, "Unit ID 7", "Simulated Unit (Unit ID 7)", false, 0},
        {"empty suffix", "", true, true, "", "Simulated Unit", true, 0},
        {"no answer", "Hiker", true, false, "Unit ID 7", "Simulated Unit (Unit ID 7)", true, 3000},
        {"nameless unit", std::nullopt, true, true, "Unit ID 7", "Simulated Unit (Unit ID 7)", true,
         3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::UnitConfig_t config;
        config.unitName = c.name;
        config.faults.noNameAnswer = !c.answers;
        if (!c.a601) {
            ioa::ParseProtocolRecords("", config.protocols);
            std::erase(config.protocols, ioa::ProtocolRecord_t{'A', 601});
        }
        Start(config);
        ioa::Channel_t channel(*link_);
        EXPECT_EQ(channel.SupportsUnitName(), c.a601);
        const std::uint64_t before = clock_.Now();
        EXPECT_EQ(channel.GetDisplayName(c.suffix), c.label);
        // The time spent is measured from just before GetDisplayName, so the constructor's own
        // exchange is not counted.
        EXPECT_EQ(clock_.Now() - before, c.waited);
        const Lines wire = Wire();
        EXPECT_EQ(std::count(wire.begin(), wire.end(), "> 526"), c.asks ? 1 : 0);
    }
}

TEST_F(Channel, GetUnitNameTimesOutWithoutAnAnswer) {
    sim::UnitConfig_t config;
    config.faults.noNameAnswer = true;
    Start(config);
    ioa::Channel_t channel(*link_);
    // Without an answer GetUnitName throws Timeout_t after exactly 3000 on the clock.
    EXPECT_THROW(channel.GetUnitName(), glo::Timeout_t);
    EXPECT_EQ(clock_.Now(), 3000u);
}

TEST_F(Channel, TerminationEndsTheExchange) {
    Start({});
    // The stop event is set before construction, so the first exchange throws Terminate_t.
    pal::SetEvent(stop_);
    EXPECT_THROW(ioa::Channel_t channel(*link_), glo::Terminate_t);
}

// In real time, once: the missing array costs about a second.
TEST(ChannelRealTime, WithoutTheArrayTakesAboutASecondLonger) {
    // A manual-reset event that starts unsignalled and is never set here, so nothing stops either
    // exchange.
    const pal::HANDLE stop = pal::CreateEventA(nullptr, pal::TRUE, pal::FALSE, nullptr);
    sim::RealClock_t clock;
    // Builds a unit and link on the real clock and times only the Channel_t constructor.
    const auto identify = [&](sim::ProtocolArray_t array) {
        sim::UnitConfig_t config;
        config.protocolArray = array;
        sim::Unit_t unit(config, clock);
        sim::FrameLink_t link(stop, unit);
        const auto start = std::chrono::steady_clock::now();
        ioa::Channel_t channel(link);
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    const auto withArray = identify(sim::ProtocolArray_t::AfterProductData);
    const auto without = identify(sim::ProtocolArray_t::None);
    // Bounds wide enough for a loaded machine, yet only the missing array
    // can explain a run this long. The link counts its second in whole
    // ticks, so it may end a little before a second of this clock.
    EXPECT_LT(withArray, 900);
    EXPECT_GE(without, 980);
    EXPECT_LT(without, 4000);
    pal::CloseHandle(stop);
}

}  // namespace
