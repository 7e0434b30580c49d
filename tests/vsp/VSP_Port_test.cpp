/*
 * Tests vsp::Port_t, one port held open from the application side, against the fake driver and
 * registry that VspFixture supplies. Constructing a port opens it and hands the driver zero
 * timeouts. IsInUse counts client opens apart from the port's own, and WriteIfInUse and
 * CloseUnlessInUse act on that answer. A failed driver request becomes a vsp::Exception_t that
 * carries the module, the source line, the error code and the code again as text. A stop event
 * that is already signalled ends a write with glo::Terminate_t before any request reaches the
 * driver. SetUp adds COM5 to the fake driver before each test, so every test except the failure
 * cases opens that port.
 */
#include "vsp/VSP_Port.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pal/PAL_Device.h"
#include "pal/PAL_Driver.h"
#include "pal/PAL_Error.h"
#include "support/ExpectThrowAt.h"
#include "support/VspFixture.h"
#include "vsp/VSP_Exception.h"

using namespace pal;
using namespace vsptest;

namespace {

constexpr const char* kModule = "src/vsp/VSP_Port.cpp";
const std::string kEnum = "SOFTWARE\\Tessaline\\Virtual Serial Port\\Enum\\";

// Fails the test unless call throws vsp::Exception_t. That exception must name kModule as its
// source file, the given source line, the given code, and a subId that is the code in decimal, so
// code 31 needs subId "31". An exception of any other type leaves this function and fails the test
// through gtest.
void ExpectCodeAt(const std::function<void()>& call, std::uint32_t code, unsigned line) {
    try {
        call();
        ADD_FAILURE() << "expected vsp::Exception_t at line " << line;
    } catch (const vsp::Exception_t& e) {
        EXPECT_STREQ(e.SourceFile(), kModule);
        EXPECT_EQ(e.SourceLine(), line);
        EXPECT_EQ(e.code, code);
        EXPECT_EQ(e.subId, std::to_string(code));
    }
}

class PortTest : public VspFixture {
protected:
    void SetUp() override {
        VspFixture::SetUp();
        driver_->AddPort("COM5");
        // This is the stop event every Write receives. Only the cancellation test signals it.
        stop_ = std::make_unique<thr::Event_t>(nullptr, true, false, nullptr);
    }
    std::unique_ptr<thr::Event_t> stop_;
};

TEST_F(PortTest, InUseCountsEveryOpenButOurOwn) {
    struct Case {
        bool open;
        DWORD clientOpens;
        bool inUse;
    };
    // Our own open of the application side counts as one while open.
    const Case cases[] = {
        {true, 0, false}, {true, 1, true}, {true, 3, true}, {false, 0, false}, {false, 1, true}};
    // The cases run in order on one port. Each closed case ends by reopening, so the next case
    // starts with the port open again.
    vsp::Port_t port("COM5");
    for (const Case& c : cases) {
        // In the case {false, 1, true} the port is closed first, then one client open is set, and
        // the port counts as in use from that client alone.
        if (!c.open) {
            port.Close();
        }
        driver_->SetClientOpens("COM5", c.clientOpens);
        EXPECT_EQ(port.IsInUse(), c.inUse) << c.open << " " << c.clientOpens;
        if (!c.open) {
            port.Open();
        }
    }
}

TEST_F(PortTest, AConstructedPortIsOpenWithZeroTimeouts) {
    vsp::Port_t port("COM5");
    EXPECT_EQ(driver_->Port("COM5").appOpens, 1u);
    // The driver records the timeout block it received, which is 20 bytes, all zero.
    EXPECT_EQ(driver_->Port("COM5").timeouts, std::vector<BYTE>(20, 0));
    EXPECT_EQ(port.Name(), "COM5");
}

TEST_F(PortTest, ASignalledStopEventEndsTheWriteBeforeTheDriver) {
    vsp::Port_t port("COM5");
    stop_->Set();
    // The event is set before the call, so Write throws at its own stop check. The next two checks
    // show that no write request was sent and that nothing was written.
    testsupport::ExpectThrowAt<glo::Terminate_t>([&] { port.Write("$GP\r\n", 5, *stop_); }, kModule,
                                                 54);
    EXPECT_TRUE(driver_->CallsOf(vsp::kIoctlWrite).empty());
    EXPECT_EQ(driver_->Port("COM5").written, "");
}

TEST_F(PortTest, AFailingSetTimeoutsThrowsAt95AndTheClientClosesThePort) {
    // The next SetTimeouts request on the port's device path fails. The constructor then throws
    // code 31, and the driver shows no application open left.
    FailNext("\\\\.\\backdoor.COM5", vsp::kIoctlSetTimeouts);
    ExpectCodeAt([] { vsp::Port_t port("COM5"); }, 31, 95);
    EXPECT_EQ(driver_->Port("COM5").appOpens, 0u);
    // The port's Pid word under its Enum key reads 0 after the failed construction.
    EXPECT_EQ(RegistryWord(kEnum + "COM5", "Pid"), 0u);
}

TEST_F(PortTest, ClientFailuresBecomeExceptionsAtTheirLines) {
    // COM9 was never added to the fake driver, so opening it fails with code 2.
    ExpectCodeAt([] { vsp::Port_t port("COM9"); }, 2, 79);
    vsp::Port_t port("COM5");
    // The error given to FailNext comes back unchanged as the exception code: ERROR_ACCESS_DENIED
    // gives 5.
    FailNext(kNtControlPath, vsp::kIoctlOpenCount, ERROR_ACCESS_DENIED);
    ExpectCodeAt([&] { port.IsInUse(); }, 5, 127);
    FailNext("\\\\.\\backdoor.COM5", vsp::kIoctlWrite);
    // The failed write of "x" leaves nothing in the driver's record, so "y" is the whole record
    // afterwards.
    ExpectCodeAt([&] { port.Write("x", 1, *stop_); }, 31, 63);
    // The port stays usable after a failed request.
    port.Write("y", 1, *stop_);
    EXPECT_EQ(driver_->Port("COM5").written, "y");
}

TEST_F(PortTest, WriteIfInUseWritesOnlyToAPortWithAClient) {
    vsp::Port_t port("COM5");
    // With no client open, nothing is written and the call returns false.
    EXPECT_FALSE(port.WriteIfInUse("a", 1, *stop_));
    driver_->SetClientOpens("COM5", 1);
    EXPECT_TRUE(port.WriteIfInUse("b", 1, *stop_));
    // A client holds the port, so it stays open with its single application open.
    EXPECT_FALSE(port.CloseUnlessInUse());
    EXPECT_EQ(driver_->Port("COM5").appOpens, 1u);
    driver_->SetClientOpens("COM5", 0);
    // With the client gone, the port closes and the call returns true. After that, later writes
    // are skipped even when a client appears.
    EXPECT_TRUE(port.CloseUnlessInUse());
    driver_->SetClientOpens("COM5", 1);
    // Closed for deletion: the walk passes it by even though a client came.
    EXPECT_FALSE(port.WriteIfInUse("c", 1, *stop_));
    EXPECT_EQ(driver_->Port("COM5").written, "b");
}

TEST_F(PortTest, WriteGivesTheBytesTheDriverTook) {
    {
        // This port lives in its own block, so it is destroyed before Present9x switches the
        // fixture to the 9x family.
        vsp::Port_t port("COM5");
        EXPECT_EQ(port.Write("$GPGSV\r\n", 8, *stop_), 8);
    }
    // On the 9x family, Write still returns the count the driver accepted: 8 of 8 bytes.
    Present9x();
    vsp::Port_t port("COM3");
    EXPECT_EQ(port.Write("$GPRMC\r\n", 8, *stop_), 8);
    EXPECT_EQ(driver_->Port("COM3").written, "$GPRMC\r\n");
}

}  // namespace
