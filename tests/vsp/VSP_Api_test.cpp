/*
 * Drives cVspApi against the fixture's fake driver and, further down, against a real port daemon,
 * checking the code each member returns and the requests that reach the other side. The fake
 * records every call by control code and path, and the fixture collects message boxes and registry
 * values, so tests check side effects as well as results. Port operations need a successful Open
 * first, and the fake knows a port only after AddPort. A wait for changes blocks in the driver
 * until a change is signalled, with up to twenty at once per api, so those tests park threads and
 * signal only once the requests are pending.
 */
#include "vsp/VSP_Api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pal/PAL_CommSettings.h"
#include "pal/PAL_Driver.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_Sync.h"
#include "pal/PAL_VspProtocol.h"
#include "support/PortClient.h"
#include "support/PortDaemon.h"
#include "support/VspFixture.h"

using namespace pal;
using namespace vsptest;

namespace {

// Registry path under which each port has a key named after it, holding the Pid and Binding values
// checked below.
const std::string kEnum = "SOFTWARE\\Tessaline\\Virtual Serial Port\\Enum\\";
// Line the constructor prints while the control device cannot be opened; dots and a line break
// follow it.
constexpr const char* kWaitText = "Wait up to 60 seconds for VSP initialization after reboot";

class VspApiTest : public VspFixture {
protected:
    // A client with COM5 open on the fake driver.
    void OpenCom5(cVspApi& api) {
        // AddPort has to come first: Open of a name the fake does not know returns 2.
        driver_->AddPort("COM5");
        char name[] = "COM5";
        ASSERT_EQ(api.Open(name), 0);
    }
};

// The driver's answer, 235 here, passes through unchanged, while the DLL version stays 234
// whatever the driver says; a null out-pointer gives 87 for both calls, and no box is shown.
TEST_F(VspApiTest, OpensTheControlDeviceAndAsksTheDriverVersion) {
    driver_->SetDriverVersion(235);
    cVspApi api;
    DWORD version = 0;
    EXPECT_EQ(api.DriverVersion(&version), 0);
    EXPECT_EQ(version, 235u);
    EXPECT_EQ(api.DllVersion(&version), 0);
    EXPECT_EQ(version, 234u);
    EXPECT_EQ(api.DllVersion(nullptr), 87);
    EXPECT_EQ(api.DriverVersion(nullptr), 87);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(VspApiTest, ControlDeviceAppearingLateEndsTheWaitWithOneLineBreak) {
    // Tries 1 to 7 fail: the text, a dot at the sixth try, then success.
    driver_->SetControlFromAttempt(8);
    // Capture has to start before construction, because the constructor itself waits and prints.
    testing::internal::CaptureStdout();
    cVspApi api;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(kWaitText) + ".\n");
    // Eight attempts and no more: the wait stops at the first open that succeeds.
    EXPECT_EQ(driver_->ControlOpenAttempts(), 8u);
    DWORD version = 0;
    EXPECT_EQ(api.DriverVersion(&version), 0);
    EXPECT_TRUE(Boxes().empty());
}

// With the control device never appearing, the constructor gives up after 60 attempts; each later
// operation runs the same 60-try wait, prints the line again and fails with 1167.
TEST_F(VspApiTest, ControlDeviceMissingGivesUpAfterSixtyTriesWithABox) {
    driver_->SetControlFromAttempt(1000);
    testing::internal::CaptureStdout();
    cVspApi api;  // the constructor's own wait fails quietly
    // Capture is still active here, so the output read below holds both waits.
    ASSERT_EQ(driver_->ControlOpenAttempts(), 60u);
    DWORD version = 0;
    EXPECT_EQ(api.DriverVersion(&version), 1167);  // and the next operation waits again
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(driver_->ControlOpenAttempts(), 120u);
    // Each wait prints the text, eleven dots and one line break.
    const std::string once = std::string(kWaitText) + std::string(11, '.') + "\n";
    EXPECT_EQ(out, once + once);
    // Only the second of the two boxes is checked here.
    const std::vector<Box_t> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text,
              "No VSP CONTROL port.\n\nPlease verify that the VSP Core has been installed.");
    EXPECT_EQ(boxes[1].caption, "ERROR");
}

// Null, empty and over-long names give 87 before any port lookup; 81 characters is the longest
// name accepted, and 82 is refused.
TEST_F(VspApiTest, OpenChecksItsArgumentsInOrder) {
    cVspApi api;
    std::string name81(81, 'A');
    std::string name82(82, 'A');
    char empty[] = "";
    EXPECT_EQ(api.Open(nullptr), 87);
    EXPECT_EQ(api.Open(empty), 87);
    EXPECT_EQ(api.Open(name82.data()), 87);
    driver_->AddPort(name81);
    EXPECT_EQ(api.Open(name81.data()), 0);
    char other[] = "COM6";
    EXPECT_EQ(api.Open(other), 6);  // a port is already open
    EXPECT_EQ(api.Close(), 0);
    EXPECT_EQ(api.Close(), 0);  // no port: nothing to do
}

// A failed Open leaves no half-open port: the write gets the no-port code 110, and after AddPort
// the same api opens the name.
TEST_F(VspApiTest, OpenOfAnUnknownPortFailsAndLeavesNoPortOpen) {
    cVspApi api;
    char name[] = "COM9";
    EXPECT_EQ(api.Open(name), 2);
    DWORD written = 0;
    unsigned char data[] = "x";
    EXPECT_EQ(api.Write(data, 1, &written), 110);
    driver_->AddPort("COM9");
    EXPECT_EQ(api.Open(name), 0);
}

// Each port operation is tried with no port open and must give 110; the loop index names the one
// that fails.
TEST_F(VspApiTest, PortOperationsWithoutAPortGive110) {
    cVspApi api;
    DWORD word = 0;
    unsigned char buffer[8] = {};
    VSP_BUFFER_STATUS status;
    VSP_TIMEOUTS timeouts{};
    VSP_RW_FILE_TIMING timing{};
    DCB dcb;
    const std::vector<std::function<int()>> operations = {
        [&] { return api.Read(buffer, 8, &word); },
        [&] { return api.Write(buffer, 8, &word); },
        [&] { return api.SetVirtualModemStatusLines(1); },
        [&] { return api.GetVirtualModemControlLines(&word); },
        [&] { return api.WaitForChanges(&word); },
        [&] { return api.GetDcb(&dcb); },
        [&] { return api.GetBufferStatus(&status); },
        [&] { return api.SetTimeouts(&timeouts); },
        [&] { return api.SetReadFileTiming(timing); },
        [&] { return api.SetWriteFileTiming(timing); },
        [&] { return api.GetReadFileTiming(&timing); },
        [&] { return api.GetWriteFileTiming(&timing); },
    };
    for (std::size_t i = 0; i < operations.size(); ++i) {
        EXPECT_EQ(operations[i](), 110) << "operation " << i;
    }
}

// GetOpenCount sends the name's bytes without a terminator, so the recorded input is exactly four
// characters; IsVirtualPort answers 1 for a port the fake knows and 0 for another name.
TEST_F(VspApiTest, NamesTravelAsTheirBytes) {
    driver_->AddPort("COM5");
    driver_->SetClientOpens("COM5", 2);
    cVspApi api;
    char name[] = "COM5";
    DWORD count = 0;
    ASSERT_EQ(api.GetOpenCount(name, &count), 0);
    EXPECT_EQ(count, 2u);
    // Seeded with 9 so the check proves that the call wrote its answer.
    DWORD answer = 9;
    ASSERT_EQ(api.IsVirtualPort(name, &answer), 0);
    EXPECT_EQ(answer, 1u);
    char physical[] = "ttyS0";
    ASSERT_EQ(api.IsVirtualPort(physical, &answer), 0);
    EXPECT_EQ(answer, 0u);
    // A single request: IsVirtualPort does not use this code.
    const std::vector<Call_t> calls = driver_->CallsOf(vsp::kIoctlOpenCount);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::string(calls[0].input.begin(), calls[0].input.end()), "COM5");
}

// Both calls share Open's length rule and refuse a null out-pointer with 87.
TEST_F(VspApiTest, GetOpenCountAndIsVirtualPortCheckTheirArguments) {
    cVspApi api;
    DWORD word = 0;
    std::string name81(81, 'B');
    std::string name82(82, 'B');
    driver_->AddPort(name81);
    EXPECT_EQ(api.GetOpenCount(name81.data(), &word), 0);
    EXPECT_EQ(api.GetOpenCount(name82.data(), &word), 87);
    EXPECT_EQ(api.GetOpenCount(name81.data(), nullptr), 87);
    EXPECT_EQ(api.IsVirtualPort(name81.data(), &word), 0);
    EXPECT_EQ(word, 1u);
    EXPECT_EQ(api.IsVirtualPort(name82.data(), &word), 87);
    EXPECT_EQ(api.IsVirtualPort(name81.data(), nullptr), 87);
    // The calls leave the bytes of the caller's name unchanged.
    EXPECT_EQ(name81, std::string(81, 'B'));
}

// Each case first succeeds with the fake's normal reply, then forces a reply length for that code
// which the member rejects with 24; a length of 0 counts as wrong too.
TEST_F(VspApiTest, ReplyOfTheWrongLengthGives24) {
    struct Case {
        DWORD code;
        DWORD length;
        std::function<int(cVspApi&)> call;
    };
    DWORD word = 0;
    VSP_BUFFER_STATUS status;
    VSP_RW_FILE_TIMING timing{};
    char name[] = "COM5";
    const std::vector<Case> cases = {
        {vsp::kIoctlGetModemControl, 3,
         [&](cVspApi& a) { return a.GetVirtualModemControlLines(&word); }},
        {vsp::kIoctlOpenCount, 2, [&](cVspApi& a) { return a.GetOpenCount(name, &word); }},
        {vsp::kIoctlBufferStatus, 12, [&](cVspApi& a) { return a.GetBufferStatus(&status); }},
        {vsp::kIoctlGetReadTiming, 4, [&](cVspApi& a) { return a.GetReadFileTiming(&timing); }},
        {vsp::kIoctlGetWriteTiming, 0, [&](cVspApi& a) { return a.GetWriteFileTiming(&timing); }},
    };
    cVspApi api;
    OpenCom5(api);
    // The codes differ from case to case, so a length set for one case never affects a later one.
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(api), 0) << std::hex << c.code;
        driver_->SetReplyLength(c.code, c.length);
        EXPECT_EQ(c.call(api), 24) << std::hex << c.code;
    }
}

// A wait whose reply is too short must still give back its slot: with twenty slots, iteration 21
// would get 122 instead of 24 if any slot stayed taken.
TEST_F(VspApiTest, WaitForChangesWithAShortReplyGives24AndFreesItsSlot) {
    cVspApi api;
    OpenCom5(api);
    driver_->SetReplyLength(vsp::kIoctlWaitForChanges, 2);
    for (int i = 0; i < 25; ++i) {  // more than the 20 slots: each one came back
        DWORD changes = 0;
        std::thread waiter([&] { EXPECT_EQ(api.WaitForChanges(&changes), 24); });
        // The change is signalled only once the wait is pending, so the signal is the one that
        // ends this wait.
        ASSERT_TRUE(driver_->AwaitPendingWaits(1));
        driver_->SignalChange(5);
        waiter.join();
    }
}

// Twenty waits fill every slot; the twenty-first returns 122 at once on the test thread instead of
// blocking, and one signalled change of 0x4 ends all twenty with 0.
TEST_F(VspApiTest, TwentyWaitsAtOnceAndTheTwentyFirstGives122) {
    cVspApi api;
    OpenCom5(api);
    std::vector<DWORD> changes(20, 0);
    std::vector<int> results(20, -1);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 20; ++i) {
        waiters.emplace_back([&, i] { results[i] = api.WaitForChanges(&changes[i]); });
    }
    ASSERT_TRUE(driver_->AwaitPendingWaits(20));
    DWORD extra = 0;
    EXPECT_EQ(api.WaitForChanges(&extra), 122);
    driver_->SignalChange(0x4);
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_THAT(results, testing::Each(0));
    EXPECT_THAT(changes, testing::Each(0x4u));
}

// Only 1 and 2 are accepted, and neither reaches the driver, since the fake records no call.
TEST_F(VspApiTest, SetDebugModeTakesOneOrTwo) {
    cVspApi api;
    EXPECT_EQ(api.SetDebugMode(0), 87);
    EXPECT_EQ(api.SetDebugMode(3), 87);
    EXPECT_EQ(api.SetDebugMode(2), 0);
    EXPECT_EQ(api.SetDebugMode(1), 0);
    EXPECT_TRUE(driver_->Calls().empty());
}

// The fields come from the driver's record, but DCBlength is set to 28 whatever the driver's 12 or
// the caller's 0 were; a null pointer gives 87.
TEST_F(VspApiTest, GetDcbCopiesTheRecordAndSetsItsLength) {
    DCB driverRecord;
    driverRecord.DCBlength = 12;
    driverRecord.BaudRate = 4800;
    driverRecord.StopBits = TWOSTOPBITS;
    driverRecord.XonLim = 77;
    driverRecord.EvtChar = 'e';
    driver_->SetDcb("COM5", driverRecord);
    cVspApi api;
    OpenCom5(api);
    DCB dcb;
    dcb.DCBlength = 0;
    ASSERT_EQ(api.GetDcb(&dcb), 0);
    EXPECT_EQ(dcb.DCBlength, 28u);
    EXPECT_EQ(dcb.BaudRate, 4800u);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    EXPECT_EQ(dcb.XonLim, 77);
    EXPECT_EQ(dcb.EvtChar, 'e');
    EXPECT_EQ(api.GetDcb(nullptr), 87);
    const std::vector<Box_t> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "");
    EXPECT_EQ(boxes[0].caption, "1");
}

// Write, Read, SetTimeouts, GetBufferStatus and GetWriteFileTiming each carry their data to or
// from the fake port; the status words and timing values are what the fake answers with no setup
// here.
TEST_F(VspApiTest, PortRequestsReachTheApplicationSide) {
    cVspApi api;
    OpenCom5(api);
    unsigned char sentence[] = "$GPGGA,1*00\r\n";
    DWORD written = 99;
    ASSERT_EQ(api.Write(sentence, 13, &written), 0);
    EXPECT_EQ(driver_->Port("COM5").written, "$GPGGA,1*00\r\n");
    driver_->SetToRead("COM5", "AT\r");
    unsigned char buffer[16] = {};
    DWORD read = 0;
    ASSERT_EQ(api.Read(buffer, sizeof buffer, &read), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read), "AT\r");
    VSP_TIMEOUTS timeouts{1, 2, 3, 4, 5};
    ASSERT_EQ(api.SetTimeouts(&timeouts), 0);
    // Five 32-bit fields, each laid out low byte first: 1 becomes 1,0,0,0 and so on through 5,
    // twenty bytes in all.
    const std::vector<BYTE> expected = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
    EXPECT_EQ(driver_->Port("COM5").timeouts, expected);
    VSP_BUFFER_STATUS status;
    ASSERT_EQ(api.GetBufferStatus(&status), 0);
    EXPECT_THAT(status.Words, testing::ElementsAre(1u, 2u, 3u, 4u));
    VSP_RW_FILE_TIMING timing{};
    ASSERT_EQ(api.GetWriteFileTiming(&timing), 0);
    EXPECT_EQ(timing.Multiplier, 10u);
    EXPECT_EQ(timing.Constant, 20u);
}

// A zero-length read returns 0 without asking the driver, even with a null buffer.
TEST_F(VspApiTest, ReadOfNothingSendsNoRequest) {
    cVspApi api;
    OpenCom5(api);
    DWORD read = 5;
    EXPECT_EQ(api.Read(nullptr, 0, &read), 0);
    EXPECT_TRUE(driver_->CallsOf(vsp::kIoctlRead).empty());
}

// The injected fault hits one write request on the port's device path: that write gives 31, the
// next goes through, and only its bytes reach the port, so the port stayed open.
TEST_F(VspApiTest, AFailedRequestGivesItsErrorAndLeavesThePortOpen) {
    cVspApi api;
    OpenCom5(api);
    testhooks::DeviceFault_t fault;
    fault.path = "\\\\.\\backdoor.COM5";
    fault.code = vsp::kIoctlWrite;
    fault.error = ERROR_GEN_FAILURE;
    testhooks::InjectDeviceFault(fault);
    unsigned char data[] = "abc";
    DWORD written = 0;
    EXPECT_EQ(api.Write(data, 3, &written), 31);
    EXPECT_EQ(api.Write(data, 3, &written), 0);
    EXPECT_EQ(driver_->Port("COM5").written, "abc");
}

// Open stores this process's id in the port's key and counts one application open; the destructor,
// with no Close called, sets Pid back to 0 and the count to 0.
TEST_F(VspApiTest, OpenHoldsThePidInThePortKeyAndDestructionClearsIt) {
    {
        cVspApi api;
        OpenCom5(api);
        EXPECT_EQ(RegistryWord(kEnum + "COM5", "Pid"), static_cast<DWORD>(::getpid()));
        EXPECT_EQ(RegistryString(kEnum + "COM5", "Binding"), "");
        EXPECT_EQ(driver_->Port("COM5").appOpens, 1u);
    }
    EXPECT_EQ(RegistryWord(kEnum + "COM5", "Pid"), 0u);
    EXPECT_EQ(RegistryString(kEnum + "COM5", "Binding"), "");
    EXPECT_EQ(driver_->Port("COM5").appOpens, 0u);
}

// The first state allocation fails, so the constructor shows a box and each member listed below
// returns 122 without a driver call; DllVersion needs no state and still gives 234.
TEST_F(VspApiTest, WithoutStateEveryMemberButDllVersionGives122) {
    vsp::testhooks::FailStateAllocations(1);
    cVspApi api;
    const std::vector<Box_t> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error: cVspApi - malloc ( ) failed\n");
    EXPECT_EQ(boxes[0].caption, "Error");
    DWORD word = 0;
    EXPECT_EQ(api.DllVersion(&word), 0);
    EXPECT_EQ(word, 234u);
    char name[] = "COM5";
    unsigned char buffer[4] = {};
    VSP_TIMEOUTS timeouts{};
    const std::vector<std::function<int()>> operations = {
        [&] { return api.Open(name); },
        [&] { return api.Close(); },
        [&] { return api.Read(buffer, 4, &word); },
        [&] { return api.Write(buffer, 4, &word); },
        [&] { return api.DriverVersion(&word); },
        [&] { return api.GetOpenCount(name, &word); },
        [&] { return api.WaitForChanges(&word); },
        [&] { return api.SetTimeouts(&timeouts); },
        [&] { return api.SetDebugMode(2); },
        [&] { return api.AddSerialPort(name); },
        [&] { return api.DeleteSerialPort(name); },
        [&] { return api.IsVirtualPort(name, &word); },
        [&] { return api.SetDeviceOptions(name, 3); },
        [&] { return api.GetDeviceOptions(name, &word); },
    };
    for (std::size_t i = 0; i < operations.size(); ++i) {
        EXPECT_EQ(operations[i](), 122) << "operation " << i;
    }
    // No member reached the driver.
    EXPECT_TRUE(driver_->Calls().empty());
}

// On Windows 95 the constructor shows the refusal box and makes no attempt to open the control
// device.
TEST_F(VspApiTest, Windows95IsRefusedWithABox) {
    PresentWindows95();
    cVspApi api;
    const std::vector<Box_t> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "The Virtual Serial Port Framework \nis not supported under Windows 95.\n");
    EXPECT_EQ(boxes[0].caption, "OS Not Supported");
    EXPECT_EQ(driver_->ControlOpenAttempts(), 0u);
    // Later operations still open the 9x control device and run without events.
    DWORD version = 0;
    EXPECT_EQ(api.DriverVersion(&version), 0);
    EXPECT_EQ(version, 234u);
    EXPECT_EQ(driver_->Calls().at(0).path, k9xControlPath);
}

// On the 9x family a missing driver gives a box naming error 2 after two open attempts, with no
// 60-try wait, and operations return 1167; only the first of the two boxes is checked.
TEST_F(VspApiTest, The9xFamilyWithoutItsDriverShowsTheErrorAndDoesNotWait) {
    Present9x();
    driver_->SetControlFromAttempt(1000);
    cVspApi api;
    DWORD version = 0;
    EXPECT_EQ(api.DriverVersion(&version), 1167);
    EXPECT_EQ(driver_->ControlOpenAttempts(), 2u);
    const std::vector<Box_t> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "No VSP DRIVER (VSPSER.VXD)\nError: 2");
    EXPECT_EQ(boxes[0].caption, "Error");
}

// On the 9x family the port is opened by name through the control device, and later requests name
// it by the id the fake assigned.
TEST_F(VspApiTest, The9xFamilyNamesThePortByItsId) {
    Present9x();
    cVspApi api;
    char name[] = "COM3";
    ASSERT_EQ(api.Open(name), 0);
    const DWORD id = driver_->Port("COM3").id;
    const std::vector<Call_t> opens = driver_->CallsOf(vsp::kIoctlOpenPort9x);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(std::string(opens[0].input.begin(), opens[0].input.end()), "COM3");
    unsigned char data[] = "$GP";
    DWORD written = 0;
    ASSERT_EQ(api.Write(data, 3, &written), 0);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(driver_->Port("COM3").written, "$GP");
    const std::vector<Call_t> writes = driver_->CallsOf(vsp::kIoctlWrite);
    ASSERT_EQ(writes.size(), 1u);
    // The write's input is the port id as four bytes, low byte first, followed by the data.
    EXPECT_EQ(writes[0].input, (std::vector<BYTE>{static_cast<BYTE>(id), 0, 0, 0, '$', 'G', 'P'}));
    EXPECT_EQ(writes[0].path, k9xControlPath);
    DWORD lines = 0;
    EXPECT_EQ(api.GetVirtualModemControlLines(&lines), 0);
    EXPECT_EQ(lines, 3u);
    ASSERT_EQ(api.Close(), 0);
    const std::vector<Call_t> closes = driver_->CallsOf(vsp::kIoctlClosePort9x);
    ASSERT_EQ(closes.size(), 1u);
    // Close sends the id alone and brings the application open count back to 0.
    EXPECT_EQ(closes[0].input, (std::vector<BYTE>{static_cast<BYTE>(id), 0, 0, 0}));
    EXPECT_EQ(driver_->Port("COM3").appOpens, 0u);
}

}  // namespace

// Against a real port driver daemon in a fresh root.
namespace {

// Each test gets its own daemon with COM1 added; the admin api used for that is destroyed at the
// end of SetUp, and the port remains for the test.
class VspApiWithDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(daemon_.Start());
        cVspApi admin;
        char name[] = "COM1";
        ASSERT_EQ(admin.AddSerialPort(name), 0);
    }
    testsupport::PortDaemon_t daemon_;
};

// True once the process has sent `sent` requests in all (no event tells a
// test that much, so the count is polled within a bound) and one more
// answered request of the port shows the daemon holds them: a change that
// comes before a wait reached the daemon is no change for that wait.
bool AwaitWaitsHeldByTheDaemon(cVspApi& api, std::size_t sent) {
    // The count is polled every 5 ms for at most ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (testhooks::VspRequestsSent() < sent) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        Sleep(5);
    }
    DCB dcb{};
    return api.GetDcb(&dcb) == 0;
}

// The C entry points act like the members, and a null object gives 87 from each; the daemon
// reports version 234.
TEST_F(VspApiWithDaemon, VersionsAndTheNullObjectRule) {
    cVspApi api;
    DWORD version = 0;
    ASSERT_EQ(api.DriverVersion(&version), 0);
    EXPECT_EQ(version, 234u);
    version = 0;
    EXPECT_EQ(cVspApiDriverVersion(&api, &version), 0);
    EXPECT_EQ(version, 234u);
    EXPECT_EQ(cVspApiDriverVersion(nullptr, &version), 87);
    EXPECT_EQ(cVspApiDllVersion(nullptr, &version), 87);
    char name[] = "COM1";
    EXPECT_EQ(cVspApiOpen(nullptr, name), 87);
    EXPECT_EQ(api.SetDebugMode(0), 87);
    EXPECT_EQ(api.SetDebugMode(3), 87);
    EXPECT_EQ(api.SetDebugMode(2), 0);
}

// A second Open on the same api gives 6, and a client opening the port's device path counts as the
// second open; the write then reaches the client byte for byte.
TEST_F(VspApiWithDaemon, OpenRulesAndTheBytesAClientReceives) {
    cVspApi api;
    std::string name82(82, 'N');
    EXPECT_EQ(api.Open(name82.data()), 87);
    std::string name81(81, 'N');
    EXPECT_EQ(api.Open(name81.data()), 2);  // the client lets it through, the daemon has none
    // Close after the failed Open still returns 0, since no port was left open.
    EXPECT_EQ(api.Close(), 0);
    char name[] = "COM1";
    ASSERT_EQ(api.Open(name), 0);
    EXPECT_EQ(api.Open(name), 6);
    testsupport::PortClient_t client(daemon_.PortPath("COM1"));
    ASSERT_TRUE(client.IsOpen());
    // Writing only after the daemon counts both opens makes sure the client is attached when the
    // bytes go out.
    ASSERT_TRUE(testsupport::AwaitOpenCount("COM1", 2));
    unsigned char sentence[] = "$GPGGA,123519,4807.038,N*47\r\n";
    DWORD written = 0;
    ASSERT_EQ(api.Write(sentence, 29, &written), 0);
    EXPECT_EQ(written, 29u);
    EXPECT_EQ(client.Read(29), std::string(reinterpret_cast<char*>(sentence), 29));
}

TEST_F(VspApiWithDaemon, LineSettingsOfAClientComeBackAsADcb) {
    cVspApi api;
    char name[] = "COM1";
    ASSERT_EQ(api.Open(name), 0);
    DWORD changes = 0x1;  // the daemon's bit for a client's line settings
    int waited = -1;
    const std::size_t sentBefore = testhooks::VspRequestsSent();
    // The waiter runs on its own thread because WaitForChanges blocks until the daemon reports a
    // change.
    std::thread waiter([&] { waited = api.WaitForChanges(&changes); });
    ASSERT_TRUE(AwaitWaitsHeldByTheDaemon(api, sentBefore + 1));
    // stty on the client's side sets 4800 baud and two stop bits; that change ends the wait.
    ASSERT_EQ(std::system(("stty -F " + daemon_.PortPath("COM1") + " 4800 cstopb").c_str()), 0);
    waiter.join();
    EXPECT_EQ(waited, 0);
    EXPECT_EQ(changes, 0x1u);
    DCB dcb;
    dcb.DCBlength = 3;
    // The 3 is overwritten with 28, as with the fake.
    ASSERT_EQ(api.GetDcb(&dcb), 0);
    EXPECT_EQ(dcb.DCBlength, 28u);
    EXPECT_EQ(dcb.BaudRate, 4800u);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
}

// Against the daemon, twenty waits are held as twenty pending device requests, and the
// twenty-first gets 122.
TEST_F(VspApiWithDaemon, TwentyWaitsPendInTheDaemonAndTheTwentyFirstGives122) {
    cVspApi api;
    char name[] = "COM1";
    ASSERT_EQ(api.Open(name), 0);
    std::vector<DWORD> changes(20, 0);
    std::vector<int> results(20, -1);
    std::vector<std::thread> waiters;
    const std::size_t sentBefore = testhooks::VspRequestsSent();
    for (int i = 0; i < 20; ++i) {
        waiters.emplace_back([&, i] { results[i] = api.WaitForChanges(&changes[i]); });
    }
    ASSERT_TRUE(AwaitWaitsHeldByTheDaemon(api, sentBefore + 20));
    EXPECT_EQ(testhooks::PendingDeviceRequests(), 20u);
    DWORD word = 0;
    const int extra = api.WaitForChanges(&word);
    EXPECT_EQ(extra, 122);
    // A client's open is a change every waiter sees.
    testsupport::PortClient_t client(daemon_.PortPath("COM1"));
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_THAT(results, testing::Each(0));
}

// Destroying the api with COM1 open clears the port key, and the daemon's open count for the port
// then drops to 0.
TEST_F(VspApiWithDaemon, DestroyingWithAPortOpenClearsThePortKey) {
    {
        cVspApi api;
        char name[] = "COM1";
        ASSERT_EQ(api.Open(name), 0);
        EXPECT_EQ(RegistryWord(kEnum + "COM1", "Pid"), static_cast<DWORD>(::getpid()));
    }
    EXPECT_EQ(RegistryWord(kEnum + "COM1", "Pid"), 0u);
    EXPECT_EQ(RegistryString(kEnum + "COM1", "Binding"), "");
    EXPECT_TRUE(testsupport::AwaitOpenCount("COM1", 0));
}

}  // namespace
