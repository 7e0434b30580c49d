/*
 * Tests app::VspManager_t in three settings. The first uses a simulated port driver from
 * VspFixture, which can inject failures and exposes per-port open counts, written bytes and
 * registry values; it checks startup takeover, adding, deleting, writing and the module position
 * every error is raised from. The second uses a real daemon with real client processes, and the
 * third runs end to end from a simulated USB unit through the receive loop to a socat client.
 */
#include "app/VspManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "ioa/IOA_Channel.h"
#include "ioa/IOA_ReceiveSentences.h"
#include "iou/IOU_UsbLink.h"
#include "pal/PAL_Device.h"
#include "pal/PAL_Driver.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_File.h"
#include "pal/PAL_Registry.h"
#include "pal/PAL_VspProtocol.h"
#include "sim/SIM_UsbBus.h"
#include "spo/SPO_Enumerate.h"
#include "support/ExpectThrowAt.h"
#include "support/PortClient.h"
#include "support/PortDaemon.h"
#include "support/Program.h"
#include "support/RegistryValue.h"
#include "support/TestRoot.h"
#include "support/VspFixture.h"
#include "vsp/VSP_Exception.h"

using namespace pal;
using namespace vsptest;
using testing::ElementsAre;

namespace {

// Source file every expected exception from the manager must record.
constexpr const char* kModule = "src/app/VspManager.cpp";
// kSerialComm lists existing ports by name. kNtPorts holds the "COMn:" entries a new port
// registration touches.
const std::string kSerialComm = "Hardware\\DeviceMap\\SerialComm";
const std::string kNtPorts = "SOFTWARE\\Microsoft\\Windows Nt\\CurrentVersion\\Ports";

// Runs call and fails if it returns. On an E it checks the recorded file, position and code.
// Exceptions of other types propagate and fail the test.
template <typename E>
void ExpectCodeAt(const std::function<void()>& call, std::uint32_t code, unsigned line) {
    try {
        call();
        ADD_FAILURE() << "expected a throw at line " << line;
    } catch (const E& e) {
        EXPECT_STREQ(e.SourceFile(), kModule);
        EXPECT_EQ(e.SourceLine(), line);
        EXPECT_EQ(e.code, code);
    }
}

class VspManagerTest : public VspFixture {
protected:
    void SetUp() override {
        VspFixture::SetUp();
        // Only the ports of the test: no serial devices of this machine.
        spo::SetSysfsRoot(testsupport::RunRoot() + "/no-sysfs");
        // A fresh, unset stop event for each test, so one test's Set cannot end another's walk.
        stop_ = std::make_unique<thr::Event_t>(nullptr, true, false, nullptr);
    }
    void TearDown() override {
        // Restores the real sysfs root for tests that run after this fixture.
        spo::SetSysfsRoot("/sys");
        VspFixture::TearDown();
    }
    // A virtual port that exists before the program starts.
    void ExistingPort(const std::string& name) {
        driver_->AddPort(name);
        testsupport::SetRegistryValue(kSerialComm, name, REG_SZ, name + std::string(1, '\0'));
    }
    std::unique_ptr<thr::Event_t> stop_;
};

TEST_F(VspManagerTest, ADriverOfAnotherVersionStopsTheStart) {
    // Versions just above and below the expected one, and zero, must all fail in the constructor
    // at the same place.
    for (const DWORD version : {233u, 235u, 0u}) {
        driver_->SetDriverVersion(version);
        testsupport::ExpectThrowAt<vsp::VersionMismatch_t>([] { app::VspManager_t manager; },
                                                           kModule, 42);
    }
}

TEST_F(VspManagerTest, AFailingVersionCallIsAStartupError) {
    FailNext(kNtControlPath, vsp::kIoctlDriverVersion, ERROR_ACCESS_DENIED);
    // The injected ERROR_ACCESS_DENIED comes back as code 5 inside a StartupError_t, not as the
    // raw device error.
    ExpectCodeAt<vsp::StartupError_t>([] { app::VspManager_t manager; }, 5, 36);
}

TEST_F(VspManagerTest, TakesOverTheVirtualPortsInByteOrder) {
    ExistingPort("COM2");
    ExistingPort("COM10");
    // COM4 is registered but has no driver port, so it must not be taken over.
    testsupport::SetRegistryValue(kSerialComm, "COM4", REG_SZ, std::string("COM4\0", 5));
    app::VspManager_t manager;
    // Names sort by bytes: "COM10" precedes "COM2" because '1' < '2'. Each taken-over port was
    // opened exactly once.
    EXPECT_THAT(manager.GetPortNames(), ElementsAre("COM10", "COM2"));
    EXPECT_EQ(driver_->Port("COM2").appOpens, 1u);
    EXPECT_EQ(driver_->Port("COM10").appOpens, 1u);
}

TEST_F(VspManagerTest, AnExistingPortThatWillNotOpenIsAStartupError) {
    ExistingPort("COM2");
    // Makes the timeout setup on COM2's backdoor path fail partway through opening. An open count
    // of 0 afterwards shows the partial open was undone.
    FailNext("\\\\.\\backdoor.COM2", vsp::kIoctlSetTimeouts);
    ExpectCodeAt<vsp::StartupError_t>([] { app::VspManager_t manager; }, 31, 62);
    EXPECT_EQ(driver_->Port("COM2").appOpens, 0u);
}

TEST_F(VspManagerTest, AddPortUpperCasesTheCallersText) {
    app::VspManager_t manager;
    std::string name = "com7";
    const std::shared_ptr<vsp::Port_t> port = manager.AddPort(name);
    // The upper-cased name is written back into the caller's string as well as used for the port.
    EXPECT_EQ(name, "COM7");
    EXPECT_EQ(port->Name(), "COM7");
    EXPECT_THAT(manager.GetPortNames(), ElementsAre("COM7"));
    EXPECT_TRUE(driver_->HasPort("COM7"));
    EXPECT_EQ(driver_->Port("COM7").appOpens, 1u);
}

TEST_F(VspManagerTest, AFailedAddOfANewNameLeavesNoRegistration) {
    // A COM1 entry makes kNtPorts exist with unrelated content. After the failed add, no "COM7:"
    // entry may remain and the manager lists no port.
    testsupport::SetRegistryValue(kNtPorts, "COM1:", REG_SZ, std::string("9600,n,8,1\0", 11));
    app::VspManager_t manager;
    driver_->SetAddError(ERROR_ACCESS_DENIED);
    std::string name = "COM7";
    ExpectCodeAt<vsp::Exception_t>([&] { manager.AddPort(name); }, 5, 125);
    EXPECT_FALSE(RegistryString(kNtPorts, "COM7:").has_value());
    EXPECT_TRUE(manager.GetPortNames().empty());
}

TEST_F(VspManagerTest, AFailedAddOfANameInUseRemovesNothing) {
    app::VspManager_t manager;
    std::string name = "COM7";
    manager.AddPort(name);
    driver_->SetAddError(ERROR_ACCESS_DENIED);
    // The failed second add of an existing name must leave the first add's registry value, driver
    // port and list entry in place.
    ExpectCodeAt<vsp::Exception_t>([&] { manager.AddPort(name); }, 5, 125);
    EXPECT_EQ(RegistryString(kSerialComm, "COM7"), "COM7");
    EXPECT_TRUE(driver_->HasPort("COM7"));
    EXPECT_THAT(manager.GetPortNames(), ElementsAre("COM7"));
}

TEST_F(VspManagerTest, DeletePortRemovesThePortEverywhere) {
    ExistingPort("COM2");
    app::VspManager_t manager;
    manager.DeletePort("COM2");
    EXPECT_TRUE(manager.GetPortNames().empty());
    EXPECT_FALSE(driver_->HasPort("COM2"));
    EXPECT_FALSE(RegistryString(kSerialComm, "COM2").has_value());
    // After a successful delete, the name is unknown, so a second delete hits the manager's
    // assertion instead of a driver error.
    testsupport::ExpectThrowAt<glo::Assert_t>([&] { manager.DeletePort("COM2"); }, kModule, 140);
}

TEST_F(VspManagerTest, DeleteOfAPortAClientHoldsThrowsAndThePortKeepsWorking) {
    ExistingPort("COM2");
    app::VspManager_t manager;
    // One client open makes the port in use. Delete refuses with PortIsInUse_t, keeps the port,
    // and writes still reach it.
    driver_->SetClientOpens("COM2", 1);
    testsupport::ExpectThrowAt<vsp::PortIsInUse_t>([&] { manager.DeletePort("COM2"); }, kModule,
                                                   144);
    EXPECT_THAT(manager.GetPortNames(), ElementsAre("COM2"));
    manager.WriteToPortsInUse("$GPGLL*1\r\n", *stop_);
    EXPECT_EQ(driver_->Port("COM2").written, "$GPGLL*1\r\n");
}

TEST_F(VspManagerTest, AFailedRemovalReopensThePort) {
    ExistingPort("COM2");
    app::VspManager_t manager;
    driver_->SetDeleteError(ERROR_ACCESS_DENIED);
    // The driver refuses the removal. The manager must reopen the port (own open count back to 1)
    // so later writes to a client still arrive.
    ExpectCodeAt<vsp::Exception_t>([&] { manager.DeletePort("COM2"); }, 5, 155);
    EXPECT_THAT(manager.GetPortNames(), ElementsAre("COM2"));
    EXPECT_EQ(driver_->Port("COM2").appOpens, 1u);
    driver_->SetClientOpens("COM2", 1);
    manager.WriteToPortsInUse("x", *stop_);
    EXPECT_EQ(driver_->Port("COM2").written, "x");
}

TEST_F(VspManagerTest, OnlyThePortWithAClientGetsTheSentence) {
    ExistingPort("COM3");
    ExistingPort("COM4");
    app::VspManager_t manager;
    // Only COM4 has a client, so the whole sentence goes there and COM3 receives no bytes.
    driver_->SetClientOpens("COM4", 1);
    manager.WriteToPortsInUse("$GPRMC,1*22\r\n", *stop_);
    EXPECT_EQ(driver_->Port("COM3").written, "");
    EXPECT_EQ(driver_->Port("COM4").written, "$GPRMC,1*22\r\n");
}

TEST_F(VspManagerTest, ASignalledStopEventEndsTheWalk) {
    ExistingPort("COM3");
    app::VspManager_t manager;
    driver_->SetClientOpens("COM3", 1);
    // The stop event is checked before any write: a set event throws Terminate_t without a single
    // write request reaching the driver.
    stop_->Set();
    EXPECT_THROW(manager.WriteToPortsInUse("x", *stop_), glo::Terminate_t);
    EXPECT_TRUE(driver_->CallsOf(vsp::kIoctlWrite).empty());
}

// Destruction only drops the manager's opens. The driver port and its registry value stay, so the
// next start can take the port over again.
TEST_F(VspManagerTest, DestructionClosesThePortsAndKeepsTheRegistrations) {
    ExistingPort("COM3");
    {
        app::VspManager_t manager;
        EXPECT_EQ(driver_->Port("COM3").appOpens, 1u);
    }
    EXPECT_EQ(driver_->Port("COM3").appOpens, 0u);
    EXPECT_TRUE(driver_->HasPort("COM3"));
    EXPECT_EQ(RegistryString(kSerialComm, "COM3"), "COM3");
}

// The receive thread walks the set while the user-interface thread adds and
// deletes ports: no data race (ThreadSanitizer), no write to a closed port.
TEST_F(VspManagerTest, TheReceiveWalkRacesAddAndDelete) {
    ExistingPort("COM3");
    app::VspManager_t manager;
    driver_->SetClientOpens("COM3", 1);
    std::atomic<bool> done{false};
    std::atomic<int> walks{0};
    std::thread receiver([&] {
        // Walks with a client on COM3 for as long as the main thread is adding and deleting COM8.
        while (!done) {
            manager.WriteToPortsInUse("$GP\r\n", *stop_);
            ++walks;
        }
    });
    for (int round = 0; round < 8; ++round) {
        std::string name = "com8";
        manager.AddPort(name);
        // The client open is cleared before the delete, so each round's delete succeeds instead of
        // throwing PortIsInUse_t.
        driver_->SetClientOpens("COM8", 1);  // a client comes and goes again
        driver_->SetClientOpens("COM8", 0);
        manager.DeletePort("COM8");
    }
    done = true;
    receiver.join();
    EXPECT_GT(walks.load(), 0);
    // After eight rounds only the original COM3 remains, and COM8 is gone from the driver.
    EXPECT_THAT(manager.GetPortNames(), ElementsAre("COM3"));
    EXPECT_FALSE(driver_->HasPort("COM8"));
}

}  // namespace

// Against a real port driver daemon in a fresh root, with real clients.
namespace {

// Command line for socat copying the port raw, without echo, to its standard output.
std::vector<std::string> ReadPort(const std::string& path) {
    return {"socat", "-u", "FILE:" + path + ",raw,echo=0", "STDOUT"};
}

class VspManagerWithDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(daemon_.Start());
        stop_ = std::make_unique<thr::Event_t>(nullptr, true, false, nullptr);
    }
    // Adds ports through the daemon's administration interface. AddSerialPort takes a mutable char
    // pointer, so each name is copied into a NUL-terminated buffer; 0 means success.
    void AddPorts(std::initializer_list<const char*> names) {
        cVspApi admin;
        for (const char* name : names) {
            std::vector<char> text(name, name + std::strlen(name) + 1);
            ASSERT_EQ(admin.AddSerialPort(text.data()), 0) << name;
        }
    }
    testsupport::PortDaemon_t daemon_;
    std::unique_ptr<thr::Event_t> stop_;
};

TEST_F(VspManagerWithDaemon, TakesOverThePortsAtStartInByteOrder) {
    AddPorts({"COM2", "COM10"});
    app::VspManager_t manager;
    EXPECT_THAT(manager.GetPortNames(), ElementsAre("COM10", "COM2"));
    // An open count of 1 is the manager's own open.
    EXPECT_TRUE(testsupport::AwaitOpenCount("COM2", 1));
    EXPECT_TRUE(testsupport::AwaitOpenCount("COM10", 1));
}

TEST_F(VspManagerWithDaemon, OnlyThePortWithAClientGetsTheSentence) {
    AddPorts({"COM3", "COM4"});
    app::VspManager_t manager;
    testsupport::Program_t socat(ReadPort(daemon_.PortPath("COM4")));
    ASSERT_TRUE(socat.Started());
    // Count 2: the manager's open plus socat's.
    ASSERT_TRUE(testsupport::AwaitOpenCount("COM4", 2)) << "socat never opened the port";
    const std::string sentence = "$GPRMC,123519,A,4807.038,N,01131.000,E*6A\r\n";
    manager.WriteToPortsInUse(sentence, *stop_);
    EXPECT_EQ(socat.ReadOutput(sentence.size(), 10000), sentence);
    // COM3 had no client: a client that comes now finds nothing waiting.
    testsupport::PortClient_t late(daemon_.PortPath("COM3"));
    ASSERT_TRUE(late.IsOpen());
    EXPECT_EQ(late.ReadAvailable(200), "");
}

TEST_F(VspManagerWithDaemon, DeleteOfAPortAClientHoldsKeepsThePortWorking) {
    AddPorts({"COM5"});
    app::VspManager_t manager;
    testsupport::PortClient_t client(daemon_.PortPath("COM5"));
    ASSERT_TRUE(client.IsOpen());
    ASSERT_TRUE(testsupport::AwaitOpenCount("COM5", 2));
    // While the client holds COM5, delete throws and the port keeps delivering. Once the count
    // falls back to the manager's own open, delete succeeds and the device path disappears.
    EXPECT_THROW(manager.DeletePort("COM5"), vsp::PortIsInUse_t);
    manager.WriteToPortsInUse("$GPGLL*1\r\n", *stop_);
    EXPECT_EQ(client.Read(10), "$GPGLL*1\r\n");
    client.Close();
    ASSERT_TRUE(testsupport::AwaitOpenCount("COM5", 1));
    manager.DeletePort("COM5");
    EXPECT_TRUE(manager.GetPortNames().empty());
    EXPECT_FALSE(std::filesystem::exists(daemon_.PortPath("COM5")));
}

// Sentences go straight into the terminal we hold, so the few written
// before the link thread sees the daemon's end still reach the client; from
// then on every write fails.
TEST_F(VspManagerWithDaemon, ADaemonKilledMidStreamFailsTheWritesWithinASecond) {
    AddPorts({"COM7"});
    app::VspManager_t manager;
    testsupport::PortClient_t client(daemon_.PortPath("COM7"));
    ASSERT_TRUE(testsupport::AwaitOpenCount("COM7", 2));
    manager.WriteToPortsInUse("$GPGSA*1\r\n", *stop_);
    ASSERT_TRUE(daemon_.Kill());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Writes every 5 ms until one throws. The error must be ERROR_DEVICE_NOT_CONNECTED raised in
    // the port code, within a second of the kill.
    for (;;) {
        try {
            manager.WriteToPortsInUse("$GPGSA*2\r\n", *stop_);
        } catch (const vsp::Exception_t& e) {
            EXPECT_EQ(e.code, ERROR_DEVICE_NOT_CONNECTED);
            EXPECT_STREQ(e.SourceFile(), "src/vsp/VSP_Port.cpp");
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "writes without a daemon still succeed after a second";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST_F(VspManagerWithDaemon, APortInUseCountsEveryOpenButOurOwn) {
    AddPorts({"COM6"});
    // A port opened directly counts its own open. IsInUse is true only while some other open
    // exists: after Close, the client's open still counts, and with count 0 nothing does.
    vsp::Port_t port("COM6");
    EXPECT_FALSE(port.IsInUse());
    {
        testsupport::PortClient_t client(daemon_.PortPath("COM6"));
        ASSERT_TRUE(testsupport::AwaitOpenCount("COM6", 2));
        EXPECT_TRUE(port.IsInUse());
        port.Close();
        ASSERT_TRUE(testsupport::AwaitOpenCount("COM6", 1));
        EXPECT_TRUE(port.IsInUse());
    }
    ASSERT_TRUE(testsupport::AwaitOpenCount("COM6", 0));
    EXPECT_FALSE(port.IsInUse());
    // A program nobody here wrote holds the port, then lets it go.
    {
        testsupport::Program_t socat(
            {"socat", "-u", "FILE:" + daemon_.PortPath("COM6") + ",raw,echo=0", "STDOUT"});
        // With our port closed, socat's open alone brings the count to 1 and makes the port in
        // use. Finish(true) ends socat so the count can drop to 0.
        ASSERT_TRUE(testsupport::AwaitOpenCount("COM6", 1)) << "socat's open never counted";
        EXPECT_TRUE(port.IsInUse());
        socat.Finish(true);
    }
    ASSERT_TRUE(testsupport::AwaitOpenCount("COM6", 0));
    EXPECT_FALSE(port.IsInUse());
}

}  // namespace

// End to end without the application: a simulated USB unit, the USB link,
// the channel, the receive loop and the manager deliver the unit's sentences
// to a client of a port, byte for byte; a served port without a client gets
// none of them.
namespace {

// COM1 gets a socat client and COM2 none. The callback sets stop after the 30th sentence, so
// ReceiveSentences must end in Terminate_t with exactly 30 delivered.
TEST_F(VspManagerWithDaemon, ASimulatedUnitsSentencesReachTheClientOfAPort) {
    AddPorts({"COM1", "COM2"});
    auto bus = std::make_shared<sim::UsbBus_t>();
    RegisterDriver(bus);
    sim::UsbUnitConfig_t config;
    config.unit.rate = 50;  // fixes a second: a short test
    const std::shared_ptr<sim::UsbUnit_t> unit = bus->Plug(config);
    {
        app::VspManager_t manager;
        testsupport::Program_t socat(ReadPort(daemon_.PortPath("COM1")));
        ASSERT_TRUE(testsupport::AwaitOpenCount("COM1", 2)) << "socat never opened the port";
        std::string delivered;
        std::size_t count = 0;
        {
            // This scope destroys the link and channel before the output is read and the unit is
            // unplugged.
            iou::UsbLink_t link(stop_->GetHandle(), bus->PathOf(unit), true);
            ioa::Channel_t channel(link);
            EXPECT_THROW(ioa::ReceiveSentences(channel,
                                               [&](const std::string& sentence) {
                                                   manager.WriteToPortsInUse(sentence, *stop_);
                                                   delivered += sentence;
                                                   if (++count == 30) {
                                                       stop_->Set();
                                                   }
                                               }),
                         glo::Terminate_t);
        }
        ASSERT_EQ(count, 30u);
        // socat must have received the 30 sentences byte for byte, in order.
        EXPECT_EQ(socat.ReadOutput(delivered.size(), 10000), delivered);
        std::map<std::string, pal::vspwire::PortInfo_t> ports;
        for (const pal::vspwire::PortInfo_t& port : testsupport::ListPorts()) {
            ports[port.name] = port;
        }
        ASSERT_EQ(ports.size(), 2u);
        EXPECT_EQ(ports["COM1"].sentencesWritten, 30u);
        EXPECT_EQ(ports["COM1"].sentencesDropped, 0u);
        // The daemon refuses writes to a port nobody holds, so a write that
        // should not have happened shows as a dropped sentence.
        EXPECT_EQ(ports["COM2"].sentencesWritten + ports["COM2"].sentencesDropped, 0u);
    }
    // Unplugged and unregistered only after the manager's scope has closed its ports.
    bus->Unplug(unit);
    UnregisterDriver(bus);
}

}  // namespace
