/*
 * Tests of iol::Link_t's Receive and Send through ScriptedLink. ScriptedLink's reads run a script
 * and record their timeouts, and its writes are only recorded. Receive reads frames, drops those
 * whose ID is not the packet's, decodes the first match, and times out once its time is up; that
 * clock must survive the 32-bit tick wrap. A terminate event, duplicated and owned by the link,
 * ends any wait with glo::Terminate_t. testsupport::Bound_t fails a test whose wait outlasts its
 * bound.
 */
#include "iol/IOL_Link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "iol/IOL_Exception.h"
#include "pal/PAL_Kernel.h"
#include "pal/PAL_Sync.h"
#include "support/ChildProcess.h"
#include "support/TestRoot.h"
#include "support/Watchdog.h"
#include "win/WIN_Exception.h"

namespace {

using Clock = std::chrono::steady_clock;

// A link whose reads follow a script; waits block on the terminate event
// as the real link's do.
class ScriptedLink : public iol::Link_t {
public:
    using Script = std::function<iol::Frame_t(ScriptedLink&, std::uint32_t)>;

    // The base constructor takes its own duplicate of the event, so GetTerminateEvent differs from
    // the handle passed.
    ScriptedLink(pal::HANDLE terminateEvent, Script script)
        : Link_t(terminateEvent), script_(std::move(script)) {}

    iol::Frame_t ReadFrame(std::uint32_t timeout) override {
        readTimeouts.push_back(timeout);
        return script_(*this, timeout);
    }
    void WriteFrame(const iol::Frame_t& frame, std::uint32_t timeout) override {
        written.push_back(frame);
        writeTimeouts.push_back(timeout);
    }

    // Waits up to ms on the terminate event: Terminate_t if it is signalled.
    bool WaitTerminated(std::uint32_t ms) {
        // Returns true on a timeout and false for any other result that is not the signalled
        // event.
        const pal::DWORD result = pal::WaitForSingleObject(GetTerminateEvent(), ms);
        if (result == pal::WAIT_OBJECT_0) {
            throw glo::Terminate_t("ScriptedLink", 1);
        }
        return result == pal::WAIT_TIMEOUT;
    }

    // Each call's timeout and each written frame are kept so tests can compare them afterwards.
    std::vector<std::uint32_t> readTimeouts;
    std::vector<std::uint32_t> writeTimeouts;
    std::vector<iol::Frame_t> written;

private:
    Script script_;
};

// Every wait below takes well under a second; a broken clock rule would
// make it endless.
constexpr std::chrono::seconds kWaitBound{10};

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Manual reset and not signalled at first, so once set the event stays set for every later
        // wait.
        stopEvent_ = pal::CreateEventA(nullptr, pal::TRUE, pal::FALSE, nullptr);
        ASSERT_NE(stopEvent_, 0u);
    }
    void TearDown() override { pal::CloseHandle(stopEvent_); }

    // Like the unit's silence: nothing arrives within the timeout.
    static iol::Frame_t Silence(ScriptedLink& link, std::uint32_t timeout) {
        // The wait's result is ignored: only a signalled event leaves by Terminate_t instead of
        // this timeout.
        link.WaitTerminated(timeout);
        throw glo::Timeout_t("ScriptedLink", 2);
    }

    pal::HANDLE stopEvent_ = 0;
};

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST_F(LinkTest, DefaultTimeoutIs3000) {
    ScriptedLink link(stopEvent_, Silence);
    EXPECT_EQ(link.GetTimeout(), 3000u);
}

TEST_F(LinkTest, SilenceEndsWithTheReadsTimeout) {
    const testsupport::Bound_t bound(kWaitBound, "Receive");
    ScriptedLink link(stopEvent_, Silence);
    iol::Packet_t packet(255);
    const auto start = Clock::now();
    try {
        // 400 ms of silence means one read given the whole 400 ms. Its own Timeout_t then reaches
        // the caller unchanged.
        link.Receive(packet, 400);
        FAIL() << "no Timeout_t";
    } catch (const glo::Timeout_t& error) {
        EXPECT_EQ(error.SourceLine(), 2);  // the read's own, passed through
    }
    const auto elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 390);
    EXPECT_LT(elapsed, 2000);
    EXPECT_EQ(link.readTimeouts, (std::vector<std::uint32_t>{400}));
}

TEST_F(LinkTest, UnrelatedFramesStretchTheWaitALittle) {
    const testsupport::Bound_t bound(kWaitBound, "Receive");
    // Each read takes 100 ms and returns ID 180, which a packet of ID 255 drops. So Receive keeps
    // reading and must end by its own elapsed-time check, after at least five reads.
    ScriptedLink link(stopEvent_, [](ScriptedLink& self, std::uint32_t) {
        self.WaitTerminated(100);
        return iol::Frame_t(180);
    });
    iol::Packet_t packet(255);
    const auto start = Clock::now();
    try {
        link.Receive(packet, 500);
        FAIL() << "no Timeout_t";
    } catch (const glo::Timeout_t& error) {
        EXPECT_EQ(error.SourceLine(), 30);
        EXPECT_NE(std::string(error.SourceFile()).find("IOL_Link"), std::string::npos);
    }
    const auto elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 490);  // the tick rule: ends at the first check past 500
    EXPECT_LT(elapsed, 2500);
    ASSERT_GE(link.readTimeouts.size(), 5u);
    for (const auto timeout : link.readTimeouts) {
        EXPECT_EQ(timeout, 500u);  // each read gets the whole timeout
    }
}

// Moves the tick count to just before its 32-bit wrap for one test.
class TicksNearTheWrap {
public:
    explicit TicksNearTheWrap(pal::DWORD msBefore) {
        // The offset makes the tick count read 0xFFFFFFFF minus msBefore, so it wraps to zero
        // msBefore ms later. The destructor puts the real count back.
        pal::testhooks::SetTickOffset(0xFFFFFFFFu - pal::GetTickCount() - msBefore);
    }
    ~TicksNearTheWrap() { pal::testhooks::SetTickOffset(0); }
};

TEST_F(LinkTest, ElapsedTimeIsMeasuredAcrossTheTickWrap) {
    const testsupport::Bound_t bound(kWaitBound, "Receive");
    const TicksNearTheWrap ticks(50);
    ScriptedLink link(stopEvent_, [](ScriptedLink& self, std::uint32_t) {
        self.WaitTerminated(20);
        return iol::Frame_t(180);
    });
    iol::Packet_t packet(255);
    const auto start = Clock::now();
    // The wrap comes 50 ms into a 300 ms wait. Receive must still time out near 300 ms, neither
    // early nor never.
    EXPECT_THROW(link.Receive(packet, 300), glo::Timeout_t);
    const auto elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 290);
    EXPECT_LT(elapsed, 2000);
}

// Run by the next test only, as a program of its own: a wait on the link's
// clock that never ends, as a broken tick rule would make it.
TEST_F(LinkTest, DISABLED_EndlessWait) {
    // No time limit and only unrelated frames: Receive never ends, and the 500 ms bound must stop
    // the program.
    const testsupport::Bound_t bound(std::chrono::milliseconds(500), "the endless Receive");
    ScriptedLink link(stopEvent_, [](ScriptedLink& self, std::uint32_t) {
        self.WaitTerminated(20);
        return iol::Frame_t(180);
    });
    iol::Packet_t packet(255);
    link.Receive(packet, iol::kNoTimeLimit);
}

TEST_F(LinkTest, AnEndlessWaitFailsWithinItsOwnBound) {
    const std::string errors = testsupport::RunRoot() + "/endless.err";
    const auto start = Clock::now();
    // sh runs this same program with $0 as its path and $1 as the file for its standard error,
    // filtered to the disabled test.
    const int exitCode = testsupport::Wait(testsupport::StartProgram(
        "/bin/sh",
        {"-c",
         "exec \"$0\" --gtest_filter=LinkTest.DISABLED_EndlessWait "
         "--gtest_also_run_disabled_tests 2>\"$1\"",
         std::filesystem::read_symlink("/proc/self/exe").string(), errors},
        {}));
    // Exit code 1 and the bound's message show that the bound ended the run, well within 10 s.
    EXPECT_EQ(exitCode, 1);
    EXPECT_LT(MillisecondsSince(start), 10000);
    std::ifstream input(errors);
    const std::string text((std::istreambuf_iterator<char>(input)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("LinkTest.DISABLED_EndlessWait: the endless Receive has not ended "
                        "within its bound of 500 ms"),
              std::string::npos)
        << text;
}

TEST_F(LinkTest, DropsOtherIdsAndDecodesTheMatchingFrame) {
    std::vector<iol::Frame_t> script = {iol::Frame_t(180), iol::Frame_t(253), iol::Frame_t(255)};
    std::size_t next = 0;
    // script.at throws if Receive reads past the third frame. Exactly three reads means the ID-255
    // frame ended it.
    ScriptedLink link(stopEvent_, [&](ScriptedLink&, std::uint32_t) { return script.at(next++); });
    iol::Packet_t packet(255);
    link.Receive(packet, 3000);
    EXPECT_EQ(next, 3u);
}

TEST_F(LinkTest, NoLimitEndsOnlyByTheTerminateEvent) {
    const testsupport::Bound_t bound(kWaitBound, "Receive");
    ScriptedLink link(stopEvent_, Silence);
    // After 200 ms the event is set, which ends the silent read's wait with Terminate_t.
    std::thread stopper([this] {
        pal::Sleep(200);
        pal::SetEvent(stopEvent_);
    });
    iol::Packet_t packet(255);
    EXPECT_THROW(link.Receive(packet, iol::kNoTimeLimit), glo::Terminate_t);
    stopper.join();
    // A single read: Receive passes kNoTimeLimit straight on to it.
    EXPECT_EQ(link.readTimeouts, (std::vector<std::uint32_t>{iol::kNoTimeLimit}));
}

TEST_F(LinkTest, ErrorsOfReadAndDecodePassThrough) {
    // Errors from the read and from the packet's FromFrame both reach the caller unchanged.
    ScriptedLink failing(stopEvent_, [](ScriptedLink&, std::uint32_t) -> iol::Frame_t {
        throw iol::Exception_t("ScriptedLink", 3, "pipe broke");
    });
    iol::Packet_t packet(255);
    try {
        failing.Receive(packet, 3000);
        FAIL() << "no iol::Exception_t";
    } catch (const iol::Exception_t& error) {
        EXPECT_EQ(error.message, "pipe broke");
    }

    // A packet that cannot decode what arrives.
    struct Strict : iol::Packet_t {
        Strict() : Packet_t(255) {}
        void FromFrame(const iol::Frame_t& frame) override {
            throw iol::BadFrame_t(frame, "Strict", 4);
        }
    } strict;
    ScriptedLink link(stopEvent_, [](ScriptedLink&, std::uint32_t) { return iol::Frame_t(255); });
    EXPECT_THROW(link.Receive(strict, 3000), iol::BadFrame_t);
}

TEST_F(LinkTest, SendHandsTheEncodedFrameToWrite) {
    ScriptedLink link(stopEvent_, Silence);
    // Send encodes the packet and hands the frame and its timeout to WriteFrame once.
    link.Send(iol::Packet_t(254), 1234);
    ASSERT_EQ(link.written.size(), 1u);
    EXPECT_EQ(link.written[0].GetId(), 254);
    EXPECT_EQ(link.written[0].Size(), 0u);
    EXPECT_EQ(link.writeTimeouts, (std::vector<std::uint32_t>{1234}));
}

TEST_F(LinkTest, OwnsADuplicateOfTheCreatorsEvent) {
    const pal::HANDLE creators = pal::CreateEventA(nullptr, pal::TRUE, pal::FALSE, nullptr);
    pal::HANDLE duplicate = 0;
    {
        // The link holds its own handle to the same event. Setting the creator's handle is seen
        // through it, and closing the creator's handle leaves it working.
        ScriptedLink link(creators, Silence);
        duplicate = link.GetTerminateEvent();
        EXPECT_NE(duplicate, creators);
        pal::SetEvent(creators);
        EXPECT_TRUE(pal::CloseHandle(creators));  // the creator closes its own
        EXPECT_THROW(link.WaitTerminated(0), glo::Terminate_t);
    }
    // Closing it again fails because the link closed its duplicate when it was destroyed.
    EXPECT_FALSE(pal::CloseHandle(duplicate));  // closed by the link
}

TEST_F(LinkTest, FailedDuplicationIsAWindowsError) {
    try {
        // Duplicating this handle value fails, and the constructor raises win::Error_t from
        // WIN_Handle with the error's code.
        ScriptedLink link(0xBAD0BAD0u, Silence);
        FAIL() << "no win::Error_t";
    } catch (const win::Error_t& error) {
        EXPECT_EQ(error.SourceLine(), 144);
        EXPECT_NE(std::string(error.SourceFile()).find("WIN_Handle"), std::string::npos);
        EXPECT_EQ(error.code, 6u);
    }
}

}  // namespace
