// The bridge's path without the application: a simulated USB unit, the USB
// link, the channel and the receive loop hand each sentence to the port
// manager, and a real client reading a real port gets it byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/VspManager.h"
#include "glo/GLO_Exception.h"
#include "ioa/IOA_Channel.h"
#include "ioa/IOA_ReceiveSentences.h"
#include "iou/IOU_UsbLink.h"
#include "pal/PAL_Device.h"
#include "pal/PAL_File.h"
#include "pal/PAL_Sync.h"
#include "pal/PAL_VspProtocol.h"
#include "sim/SIM_Nmea.h"
#include "sim/SIM_UsbBus.h"
#include "spo/SPO_Enumerate.h"
#include "support/PortDaemon.h"
#include "support/Program.h"
#include "support/TestRoot.h"

namespace {

// Bound on every wait in this file, so a hang becomes a failed expectation instead of a stuck
// test.
constexpr int kBoundMs = 15000;

// Opens the daemon's control device, sends the list-ports request into a buffer of the maximum
// payload size and decodes the reply. Failures are recorded with EXPECT, not ASSERT, so the
// returned list may be empty.
std::vector<pal::vspwire::PortInfo_t> ListPorts() {
    const pal::HANDLE control = pal::CreateFileA(
        "\\\\.\\VSP-CONTROL", pal::GENERIC_READ | pal::GENERIC_WRITE,
        pal::FILE_SHARE_READ | pal::FILE_SHARE_WRITE, nullptr, pal::OPEN_EXISTING, 0, 0);
    std::vector<pal::BYTE> reply(pal::vspwire::kMaxPayload);
    pal::DWORD returned = 0;
    EXPECT_TRUE(pal::DeviceIoControl(control, pal::vspwire::kListPortsCode, nullptr, 0,
                                     reply.data(), static_cast<pal::DWORD>(reply.size()), &returned,
                                     nullptr));
    pal::CloseHandle(control);
    // Trims to the bytes actually returned, so the decoder never reads the unused tail of the
    // buffer.
    reply.resize(returned);
    std::vector<pal::vspwire::PortInfo_t> ports;
    EXPECT_TRUE(pal::vspwire::DecodePortList(reply, ports));
    return ports;
}

// Waits, with a bound, for another program to open the port.
bool AwaitClient(vsp::Port_t& port) {
    // Polls every 10 ms until the port reports another opener or kBoundMs passes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (!port.IsInUse()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Starts a real port daemon, hides the machine's serial devices behind a sysfs root that does not
// exist, and serves USB from a simulated bus. TearDown unregisters the bus so it does not leak
// into later tests.
class BridgeEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(daemon_.Start());
        spo::SetSysfsRoot(testsupport::RunRoot() + "/no-sysfs");  // no machine ports
        pal::RegisterDriver(bus_);
    }
    void TearDown() override { pal::UnregisterDriver(bus_); }

    // The receive loop on a thread of its own, as the receive thread runs
    // it, until count sentences have passed or it fails.
    void Stream(app::VspManager_t& manager, std::size_t count) {
        sim::UsbUnitConfig_t config;
        config.unit.rate = 25;  // fixes a second, several sentences each
        // Each Stream call plugs its own unit and unplugs it only after the receiver has joined,
        // so the link never outlives the device.
        const auto unit = bus_->Plug(config);
        const std::string path = bus_->PathOf(unit);
        // The link waits on stop_, so setting it ends ReceiveSentences with Terminate_t. Each
        // sentence is written to the ports before it is recorded, so every counted sentence has
        // already gone to the manager.
        std::thread receiver([&] {
            try {
                iou::UsbLink_t link(stop_.GetHandle(), path, true);
                ioa::Channel_t channel(link);
                ioa::ReceiveSentences(channel, [&](const std::string& sentence) {
                    manager.WriteToPortsInUse(sentence, stop_);
                    const std::lock_guard<std::mutex> lock(mutex_);
                    sentences_.push_back(sentence);
                    changed_.notify_all();
                });
            } catch (const glo::Terminate_t&) {
            } catch (...) {
                const std::lock_guard<std::mutex> lock(mutex_);
                failure_ = std::current_exception();
                changed_.notify_all();
            }
        });
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Returns on the count, on a failure or at the bound. stop_ must be set before join,
            // or the receiver would run forever.
            changed_.wait_for(lock, std::chrono::milliseconds(kBoundMs),
                              [&] { return sentences_.size() >= count || failure_; });
        }
        stop_.Set();
        receiver.join();
        bus_->Unplug(unit);
    }

    // Joins the sentences in arrival order, which is the exact byte stream a client of a port in
    // use must read.
    std::string Streamed() {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::string text;
        for (const std::string& sentence : sentences_) {
            text += sentence;
        }
        return text;
    }

    testsupport::PortDaemon_t daemon_;
    std::shared_ptr<sim::UsbBus_t> bus_ = std::make_shared<sim::UsbBus_t>();
    thr::Event_t stop_{nullptr, true, false, nullptr};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> sentences_;
    std::exception_ptr failure_;
};

// COM3 gets a socat client and COM4 stays without one. After 40 sentences, socat's bytes must
// equal the concatenation, and the daemon's counters must show every sentence on COM3 and none
// elsewhere.
TEST_F(BridgeEndToEnd, TheClientGetsEverySentenceAndTheIdlePortNothing) {
    app::VspManager_t manager;
    // AddPort takes a mutable string because it upper-cases the caller's text, so literals cannot
    // be passed.
    std::string read = "COM3";
    std::string idle = "COM4";
    const auto port = manager.AddPort(read);
    manager.AddPort(idle);
    testsupport::Program_t socat(
        {"socat", "-u", "FILE:" + daemon_.PortPath("COM3") + ",raw,echo=0", "STDOUT"});
    ASSERT_TRUE(AwaitClient(*port)) << "socat never opened the port";

    Stream(manager, 40);
    ASSERT_FALSE(failure_) << "the receive loop failed";
    ASSERT_GE(sentences_.size(), 40u);
    for (const std::string& sentence : sentences_) {
        EXPECT_TRUE(sim::IsValidNmeaSentence(sentence)) << sentence;
    }
    const std::string expected = Streamed();
    // Reads exactly as many bytes as were streamed, so a missing, extra or reordered byte fails
    // the comparison.
    EXPECT_EQ(socat.ReadOutput(expected.size(), kBoundMs), expected);

    for (const auto& info : ListPorts()) {
        if (info.name == "COM3") {
            EXPECT_EQ(info.sentencesWritten, sentences_.size());
            EXPECT_EQ(info.sentencesDropped, 0u);
        } else {
            // Any port other than COM3 (here COM4) must show zero writes, proving the manager
            // skips ports without a client.
            EXPECT_EQ(info.sentencesWritten, 0u) << info.name << " got sentences";
        }
    }
}

}  // namespace
