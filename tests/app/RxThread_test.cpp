// The receive thread against simulated units, a real port daemon and a
// user-interface stand-in that serves its message box and fatal dialog: how
// each way of ending is reported, that the end is always announced and the
// NMEA output switched off, and that sentences reach exactly the ports a
// client holds open.
#include "app/RxThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/ProgramInfo.h"
#include "app/VspManager.h"
#include "dio/DIO_Exception.h"
#include "err/ERR_FatalDialogRef.h"
#include "err/ERR_LogFile.h"
#include "pal/PAL_Driver.h"
#include "pal/PAL_Sync.h"
#include "sim/SIM_UsbBus.h"
#include "spo/SPO_Enumerate.h"
#include "support/PortClient.h"
#include "support/PortDaemon.h"
#include "support/Program.h"
#include "support/TestRoot.h"
#include "support/UIStandIn.h"
#include "thr/THR_Event.h"
#include "tui/TUI_MessageBoxRef.h"
#include "win/WIN_Exception.h"
#include "win/WIN_ResourceString.h"

namespace {

// The upper bound for every wait on boxes, sentences and port state in this file.
constexpr auto kBound = std::chrono::seconds(15);

// The user-interface thread's message box: records each box; a box may be
// held open (a nested loop) until the test lets it go.
class RecordingBox : public tui::MessageBoxIntf_t {
public:
    std::int32_t Show(const std::string& text, std::uint32_t type, std::uint32_t helpId) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            shown_.push_back(text);
            types_.push_back(type);
            helpIds_.push_back(helpId);
        }
        changed_.notify_all();
        if (holdOpen_) {
            diotest::UIStandIn::NestedLoop(closed_.GetHandle());
        }
        return 1;
    }
    // Routes through Show, so a held box blocks this call too.
    void ShowNoWait(const std::string& text, std::uint32_t type, std::uint32_t helpId) override {
        Show(text, type, helpId);
    }

    void HoldOpen() { holdOpen_ = true; }  // before the thread starts
    void Close() { closed_.Set(); }
    // Waits until at least one box has been recorded; returns false if kBound runs out first.
    bool AwaitShown() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return !shown_.empty(); });
    }
    std::vector<std::string> Shown() {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }
    std::vector<std::uint32_t> Types() {
        std::lock_guard<std::mutex> lock(mutex_);
        return types_;
    }
    std::vector<std::uint32_t> HelpIds() {
        std::lock_guard<std::mutex> lock(mutex_);
        return helpIds_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> shown_;
    std::vector<std::uint32_t> types_;
    std::vector<std::uint32_t> helpIds_;
    bool holdOpen_ = false;
    // Set by Close, which ends the nested loop of a held box.
    thr::Event_t closed_{nullptr, true, false, nullptr};
};

// The file, line and message of one fatal dialog call; the other arguments are ignored.
struct FatalReport {
    std::string file;
    unsigned line;
    std::string message;
};

class RecordingFatalDialog : public err::FatalDialogIntf_t {
public:
    void Show(const char* file, std::uint16_t line, const std::string& message, const std::string&,
              const glo::Optional_t<std::uint32_t>&, const std::vector<std::uint32_t>&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.push_back({file, line, message});
    }
    std::vector<FatalReport> Shown() {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }

private:
    std::mutex mutex_;
    std::vector<FatalReport> shown_;
};

// Returns false when end is longer than text, then compares the tail; used because reported file
// names may carry a directory.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Resource string 116 with the product name filled in: the text the user sees when the unit is
// lost.
std::string LostUnitText() {
    return win::ResourceString_t(116, __FILE__, __LINE__)
        .Format(app::ProgramInfo_t::Get().ProductName(), __FILE__, __LINE__);
}

// What the host last asked of the unit's NMEA output: 1 on, 0 off, -1 never.
int LastNmeaSwitch(sim::UsbUnit_t& unit) {
    int last = -1;
    for (const sim::TranscriptEntry_t& entry : unit.GetUnit().GetTranscript()) {
        // Only host-to-unit messages with id 181 and at least one data byte count; the first data
        // byte of the latest such message is kept.
        if (entry.direction == sim::Direction_t::ToUnit && entry.id == 181 && !entry.data.empty()) {
            last = entry.data[0];
        }
    }
    return last;
}

class RxThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(daemon_.Start());
        spo::SetSysfsRoot(testsupport::RunRoot() + "/no-sysfs");  // no machine ports
        pal::RegisterDriver(bus_);
        ui_.Register({tui::kMessageBoxObject, tui::kMessageBoxInstance}, &boxRef_);
        ui_.Register({err::kFatalDialogObject, err::kFatalDialogInstance}, &fatalRef_);
        manager_ = std::make_shared<app::VspManager_t>();
        // Every sentence passes here before it goes to the ports.
        app::testhooks::SetBeforeWrite([this](const std::string& sentence) {
            // fault_ is copied under the lock but called after unlocking and notifying, so a fault
            // that blocks or throws never holds mutex_, and waiters already see this sentence.
            std::function<void(std::size_t)> fault;
            std::size_t count = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                sentences_.push_back(sentence);
                count = sentences_.size();
                fault = fault_;
            }
            changed_.notify_all();
            if (fault) {
                // Anything this throws leaves the hook on the receive thread, where the port write
                // would have been.
                fault(count);
            }
        });
    }
    void TearDown() override {
        // Clears both hooks so that threads from later tests cannot reach this fixture's members.
        app::testhooks::SetBeforeWrite(nullptr);
        app::SetDirectFatalReport(nullptr);
        manager_.reset();
        pal::UnregisterDriver(bus_);
    }

    std::shared_ptr<sim::UsbUnit_t> Plug(const std::string& settings) {
        // at(0) throws if the settings describe no unit.
        auto configs = sim::ParseUsbSimulation(settings);
        return bus_->Plug(configs.at(0));
    }
    std::unique_ptr<dio::Thread_t> Start(const std::string& devicePath) {
        return std::make_unique<dio::Thread_t>(
            &app::RxThreadProc, ui_.Window(), app::kDioCallMessage,
            new app::RxThreadStart_t{manager_, devicePath}, false);
    }
    // Called on the receive thread with the sentence count, before the write.
    void FaultAt(std::function<void(std::size_t)> fault) {
        std::lock_guard<std::mutex> lock(mutex_);
        fault_ = std::move(fault);
    }
    // Returns true once count sentences have passed the hook, false if kBound runs out first.
    bool AwaitSentences(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return sentences_.size() >= count; });
    }
    std::vector<std::string> Sentences() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sentences_;
    }
    bool Ended() { return ui_.AwaitMessage(app::kRxEndedMessage); }
    // Counts every kRxEndedMessage received, so the tests can require the end to be announced
    // exactly once.
    std::size_t EndCount() {
        std::size_t count = 0;
        for (const std::uint32_t message : ui_.Messages()) {
            count += message == app::kRxEndedMessage ? 1 : 0;
        }
        return count;
    }

    testsupport::PortDaemon_t daemon_;
    std::shared_ptr<sim::UsbBus_t> bus_ = std::make_shared<sim::UsbBus_t>();
    RecordingBox box_;
    RecordingFatalDialog fatal_;
    tui::MessageBoxRef_t boxRef_{&box_};
    err::FatalDialogRef_t fatalRef_{&fatal_};
    diotest::UIStandIn ui_;
    std::shared_ptr<app::VspManager_t> manager_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> sentences_;      // mutex_
    std::function<void(std::size_t)> fault_;  // mutex_
};

// Failures of the unit or its link: the user hears of it once, with 116.
struct UnitFault {
    const char* name;
    const char* settings;  // the unit's QUORVEL_SIMULATE part
    // Unplugs the unit when the second sentence is about to be written.
    bool unplugWhileStreaming;
    // Starts on a path that no plugged unit has.
    bool missingDevice;
    bool nmeaSwitchedOff;  // the unit still hears the switch-off
};

const UnitFault kUnitFaults[] = {
    {"silence", "rate=20,silence=3", false, false, true},
    {"unplugged", "rate=20", true, false, false},
    {"start_never_confirmed", "noconfirm", false, false, false},
    {"driver_too_new", "driverversion=2", false, false, false},
    {"no_such_device", "rate=20", false, true, false},
};

class RxThreadUnitFaults : public RxThreadTest, public ::testing::WithParamInterface<UnitFault> {};

// Each fault must produce exactly one box with the lost-unit text, type 0 and help id 0, no fatal
// dialog, and one end announcement.
TEST_P(RxThreadUnitFaults, ShowLostUnitOnceAndAnnounceTheEnd) {
    const UnitFault& fault = GetParam();
    const auto unit = Plug(fault.settings);
    if (fault.unplugWhileStreaming) {
        // Runs on the receive thread just before the second write, so the unit disappears
        // mid-stream.
        FaultAt([&](std::size_t count) {
            if (count == 2) {
                bus_->Unplug(unit);
            }
        });
    }
    const std::string path =
        fault.missingDevice ? std::string("\\\\?\\quorvel-sim#unit-99#") : bus_->PathOf(unit);
    auto thread = Start(path);

    ASSERT_TRUE(box_.AwaitShown());
    ASSERT_TRUE(Ended());
    thread.reset();
    EXPECT_EQ(box_.Shown(), std::vector<std::string>{LostUnitText()});
    EXPECT_NE(box_.Shown()[0].find(app::ProgramInfo_t::Get().ProductName()), std::string::npos);
    EXPECT_EQ(box_.Types(), std::vector<std::uint32_t>{0});
    EXPECT_EQ(box_.HelpIds(), std::vector<std::uint32_t>{0});
    EXPECT_TRUE(fatal_.Shown().empty());
    EXPECT_EQ(EndCount(), 1u);
    // Only cases marked true check the switch-off, since only there does the unit still hear it.
    if (fault.nmeaSwitchedOff) {
        EXPECT_EQ(LastNmeaSwitch(*unit), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, RxThreadUnitFaults, ::testing::ValuesIn(kUnitFaults),
                         [](const auto& param) { return std::string(param.param.name); });

// Failures that no unit makes, thrown where a port write would fail.
struct ThrownFault {
    const char* name;
    std::function<void()> raise;
    bool directReport;         // the seam on the receive thread, not the proxy
    std::string fatalFileEnd;  // empty: no fatal dialog
    // The expected line number; checked only when fatalFileEnd is not empty.
    unsigned fatalLine;
    // Empty means the message is not compared.
    std::string fatalMessage;
};

[[noreturn]] void RaiseStructured() {
    throw win::StructuredException_t("WIN_Fault.cpp", 1, 0xC0000005u, nullptr);
}

// Quiet exits and terminations are reported nowhere; a dio::Exception_t goes only to the direct
// seam; the rest reach the fatal dialog. Structured, standard and unknown exceptions are reported
// at fixed lines in RxThread.cpp, while a program exception keeps the file and line it was thrown
// with.
const ThrownFault kThrownFaults[] = {
    {"quiet_exit", [] { throw dio::ExitThread_t{}; }, false, "", 0, ""},
    {"terminate", [] { throw glo::Terminate_t("PAL_Sync.cpp", 5); }, false, "", 0, ""},
    {"call_mechanism", [] { throw dio::Exception_t("DIO_Stack.cpp", 88, "stack broken"); }, true,
     "", 0, ""},
    {"hardware_fault", &RaiseStructured, false, "RxThread.cpp", 170, ""},
    {"program_exception", [] { throw glo::OutOfRange_t("Origin.cpp", 77, "bad index"); }, false,
     "Origin.cpp", 77, "bad index"},
    {"standard_exception", [] { throw std::runtime_error("boom"); }, false, "RxThread.cpp", 186,
     "boom"},
    {"unknown", [] { throw 7; }, false, "RxThread.cpp", 194, "Unknown error."},
};

class RxThreadThrownFaults : public RxThreadTest,
                             public ::testing::WithParamInterface<ThrownFault> {};

// Each fault is raised just before the third write, and then the unit must have been told to
// switch NMEA off and the end must be announced once.
TEST_P(RxThreadThrownFaults, ReportedByTheTableSwitchedOffAndAnnounced) {
    const ThrownFault& fault = GetParam();
    std::mutex directMutex;
    std::vector<std::string> direct;
    // Captures direct reports on the receive thread; TearDown clears this seam again.
    app::SetDirectFatalReport([&](const glo::Exception_t& failure) {
        std::lock_guard<std::mutex> lock(directMutex);
        direct.push_back(failure.message);
    });
    const auto unit = Plug("rate=20");
    FaultAt([&](std::size_t count) {
        if (count == 3) {
            fault.raise();
        }
    });
    auto thread = Start(bus_->PathOf(unit));
    ASSERT_TRUE(Ended());
    thread.reset();

    EXPECT_TRUE(box_.Shown().empty());
    const auto shown = fatal_.Shown();
    if (fault.fatalFileEnd.empty()) {
        EXPECT_TRUE(shown.empty());
    } else {
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(EndsWith(shown[0].file, fault.fatalFileEnd)) << shown[0].file;
        EXPECT_EQ(shown[0].line, fault.fatalLine);
        if (!fault.fatalMessage.empty()) {
            EXPECT_EQ(shown[0].message, fault.fatalMessage);
        }
    }
    {
        std::lock_guard<std::mutex> lock(directMutex);
        EXPECT_EQ(direct, fault.directReport ? std::vector<std::string>{"stack broken"}
                                             : std::vector<std::string>{});
    }
    EXPECT_EQ(LastNmeaSwitch(*unit), 0);
    EXPECT_EQ(EndCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, RxThreadThrownFaults, ::testing::ValuesIn(kThrownFaults),
                         [](const auto& param) { return std::string(param.param.name); });

// No direct seam is set here, so the dio::Exception_t message must appear in the error report
// file, and the fatal dialog is not used.
TEST_F(RxThreadTest, WithoutTheGuiTheCallFailureGoesToTheErrorReport) {
    const auto unit = Plug("rate=20");
    FaultAt([](std::size_t count) {
        if (count == 2) {
            throw dio::Exception_t("DIO_Stack.cpp", 88, "stack broken");
        }
    });
    auto thread = Start(bus_->PathOf(unit));
    ASSERT_TRUE(Ended());
    thread.reset();

    EXPECT_TRUE(fatal_.Shown().empty());
    std::ifstream file(err::LogFile_t::ReportPath());
    ASSERT_TRUE(file.good()) << "no error report";
    std::stringstream report;
    report << file.rdbuf();
    EXPECT_NE(report.str().find("stack broken"), std::string::npos);
}

TEST_F(RxThreadTest, AGarbledPacketDoesNotEndTheBridge) {
    const auto unit = Plug("rate=20,garble=3");
    auto thread = Start(bus_->PathOf(unit));
    // Twenty sentences still arrive after the garbled packet, showing the bridge kept going.
    EXPECT_TRUE(AwaitSentences(20));
    thread.reset();
    ASSERT_TRUE(Ended());
    EXPECT_TRUE(box_.Shown().empty());
    EXPECT_TRUE(fatal_.Shown().empty());
}

TEST_F(RxThreadTest, StoppedWhileStreamingEndsQuietlyWithTheOutputOff) {
    const auto unit = Plug("rate=20");
    auto thread = Start(bus_->PathOf(unit));
    ASSERT_TRUE(AwaitSentences(5));
    thread.reset();  // the owner's stop: the event, then at most 3000 ms
    ASSERT_TRUE(Ended());
    EXPECT_TRUE(box_.Shown().empty());
    EXPECT_TRUE(fatal_.Shown().empty());
    // A stop while streaming still leaves the unit's NMEA output switched off.
    EXPECT_EQ(LastNmeaSwitch(*unit), 0);
}

TEST_F(RxThreadTest, StoppedWhileTheLostUnitBoxIsOpenStillAnnouncesTheEnd) {
    box_.HoldOpen();
    const auto unit = Plug("rate=20,silence=2");
    auto thread = Start(bus_->PathOf(unit));
    ASSERT_TRUE(box_.AwaitShown());
    thread.reset();  // the pending box call ends with the stop event
    EXPECT_TRUE(Ended()) << "the end was not announced while the box was open";
    // The box is released only after the end was seen, so the announcement cannot have waited for
    // it.
    box_.Close();
    EXPECT_EQ(box_.Shown().size(), 1u);
    EXPECT_TRUE(fatal_.Shown().empty());
}

TEST_F(RxThreadTest, SentencesReachEveryOpenPortUnchangedAndInOrderAndNoOtherPort) {
    std::string first = "COM3";
    std::string second = "COM5";
    std::string idle = "COM4";
    const auto firstPort = manager_->AddPort(first);
    const auto secondPort = manager_->AddPort(second);
    manager_->AddPort(idle);
    testsupport::Program_t firstClient(
        {"socat", "-u", "FILE:" + daemon_.PortPath("COM3") + ",raw,echo=0", "STDOUT"});
    testsupport::Program_t secondClient(
        {"socat", "-u", "FILE:" + daemon_.PortPath("COM5") + ",raw,echo=0", "STDOUT"});
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    // Polls every 10 ms until both socat clients hold their ports, so no sentence is written
    // before a reader is there.
    while (!(firstPort->IsInUse() && secondPort->IsInUse())) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "socat never opened the ports";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const auto unit = Plug("rate=25");
    auto thread = Start(bus_->PathOf(unit));
    // The 41st sentence comes only once the 40th is written.
    ASSERT_TRUE(AwaitSentences(41));
    std::string expected;
    const auto sentences = Sentences();
    for (std::size_t i = 0; i < 40; ++i) {
        expected += sentences[i];
    }
    // Reads at least the expected length within 15000 ms and compares only that prefix, since more
    // sentences may have followed.
    EXPECT_EQ(firstClient.ReadOutput(expected.size(), 15000).substr(0, expected.size()), expected);
    EXPECT_EQ(secondClient.ReadOutput(expected.size(), 15000).substr(0, expected.size()), expected);
    thread.reset();
    ASSERT_TRUE(Ended());
    EXPECT_TRUE(box_.Shown().empty());
    // The idle COM4 must have received nothing; each opened port at least the 40 sentences
    // compared above.
    for (const auto& info : testsupport::ListPorts()) {
        if (info.name == "COM4") {
            EXPECT_EQ(info.sentencesWritten, 0u) << "the idle port got sentences";
        } else {
            EXPECT_GE(info.sentencesWritten, 40u) << info.name;
        }
    }
}

TEST_F(RxThreadTest, PortsComeAndGoWhileStreamingAtFiftyFixesASecond) {
    const auto unit = Plug("rate=50");
    auto thread = Start(bus_->PathOf(unit));
    ASSERT_TRUE(AwaitSentences(1));
    for (int round = 0; round < 9; ++round) {
        // Cycles through COM7, COM8 and COM9, so each name is added and deleted three times.
        std::string name = "COM" + std::to_string(7 + round % 3);
        const auto port = manager_->AddPort(name);
        {
            testsupport::Program_t client(
                {"socat", "-u", "FILE:" + daemon_.PortPath(name) + ",raw,echo=0", "STDOUT"});
            // Whole sentences from the moment it opened.
            const std::string read = client.ReadOutput(200, 15000);
            ASSERT_GE(read.size(), 200u) << name << " got too little";
            // The first byte being '$' shows that a newly opened client gets whole sentences, not
            // the tail of one.
            EXPECT_EQ(read[0], '$') << read;
        }  // the client ends
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        // The port is deleted only after the daemon reports it free, polled every 5 ms up to
        // kBound.
        while (port->IsInUse()) {  // until the daemon has seen the close
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << name << " stays in use";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        manager_->DeletePort(name);
    }
    thread.reset();
    ASSERT_TRUE(Ended());
    EXPECT_TRUE(box_.Shown().empty());
    EXPECT_TRUE(fatal_.Shown().empty());
}

// The owner's leases: a thread that outlives its stop keeps the manager it
// writes to until it ends, and the owner can tell when it has.
TEST_F(RxThreadTest, AThreadPastItsStopKeepsItsManagerUntilItEnds) {
    const auto unit = Plug("rate=20");
    thr::Event_t inWrite(nullptr, true, false, nullptr);
    thr::Event_t release(nullptr, true, false, nullptr);
    // Blocks the receive thread inside its third write until release is set, so that Stop times
    // out.
    FaultAt([&](std::size_t count) {
        if (count == 3) {
            inWrite.Set();
            pal::WaitForSingleObject(release.GetHandle(), pal::INFINITE);
        }
    });
    app::RxThreadOwner_t owner;
    owner.Start(ui_.Window(), manager_, bus_->PathOf(unit));
    ASSERT_EQ(pal::WaitForSingleObject(inWrite.GetHandle(), 15000), pal::WAIT_OBJECT_0);
    owner.Stop();  // runs out its 3000 ms: the thread is still in the write
    // After a timed-out stop the owner no longer reports it running, yet its late end has not yet
    // happened.
    EXPECT_FALSE(owner.Running());
    EXPECT_FALSE(owner.AwaitLateEnds(0));
    const std::weak_ptr<app::VspManager_t> watched = manager_;
    manager_.reset();  // the owner's side lets go
    // The blocked thread's own lease keeps the manager alive after the test drops its reference.
    EXPECT_FALSE(watched.expired()) << "the late thread lost the manager it writes to";
    release.Set();
    // Waits for the late thread without a limit; once it ends, its lease is gone and the manager
    // is freed.
    EXPECT_TRUE(owner.AwaitLateEnds());
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(Ended());
}

TEST_F(RxThreadTest, AStartStopsTheThreadBefore) {
    const auto unit = Plug("rate=20");
    app::RxThreadOwner_t owner;
    owner.Start(ui_.Window(), manager_, bus_->PathOf(unit));
    ASSERT_TRUE(AwaitSentences(2));
    owner.Start(ui_.Window(), manager_, bus_->PathOf(unit));  // the first ends first
    EXPECT_TRUE(Ended());
    // After the restart, only the test's pointer and the new thread's lease remain; the first
    // thread's lease was released when it ended.
    EXPECT_EQ(manager_.use_count(), 2) << "ours and the running thread's lease only";
    owner.Stop();
    // A zero wait succeeds because this stop finished in time, leaving no late thread; the manager
    // is then held by the test alone.
    EXPECT_TRUE(owner.AwaitLateEnds(0));
    EXPECT_EQ(manager_.use_count(), 1);
}

}  // namespace
