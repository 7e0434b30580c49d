// The virtual serial port devices against a real daemon in a fresh root.
#include "pal/internal/PAL_VspDriver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PalTestSupport.h"
#include "pal/PAL_Device.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_File.h"
#include "pal/PAL_Registry.h"
#include "pal/PAL_VspProtocol.h"
#include "pal/internal/PAL_VspLink.h"
#include "support/PortClient.h"
#include "support/PortDaemon.h"
#include "support/Program.h"

using namespace pal;
using namespace pal::vspwire;
using paltest::ScopedHandle;

namespace {

// Every handle in these tests is opened for reading and writing, shared, and overlapped, so
// PendingWait can put a request in flight on the same handle that the synchronous calls use.
HANDLE OpenDevice(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, 0);
}

// A request with the name's bytes as input and a word as output; the
// Windows error, 0 for success.
DWORD NameRequest(HANDLE device, DWORD code, const std::string& name, DWORD* word = nullptr) {
    DWORD returned = 0;
    DWORD output = 0;
    // The name goes without an added terminator: the input size is the string's own length, so
    // std::string("COM7\0", 5) sends five bytes and "COM7" sends four.
    const BOOL ok = DeviceIoControl(device, code, name.data(), static_cast<DWORD>(name.size()),
                                    word != nullptr ? &output : nullptr, word != nullptr ? 4 : 0,
                                    &returned, nullptr);
    // When a word is wanted, anything other than exactly four returned bytes yields 0xFFFFFFFF, so
    // an empty or short reply can never pass for the 0 or 1 the tests expect.
    if (word != nullptr) {
        *word = returned == 4 ? output : 0xFFFFFFFFu;
    }
    // GetLastError is read only when the call failed, so a value left over from an earlier call
    // never turns a success into an error.
    return ok ? ERROR_SUCCESS : GetLastError();
}

// The daemon object is built but never started, so none of the four device names opens, in either
// the backslash or the forward-slash spelling, and each fails with file-not-found rather than some
// other error.
TEST(VspDevicesWithoutDaemon, DoNotExist) {
    testsupport::PortDaemon_t daemon;  // a fresh root where nothing runs
    for (const char* path : {"\\\\.\\VSP-CONTROL", "\\\\.\\VSPW32IF.VXD", "\\\\.\\backdoor.COM5",
                             "//./COM5.backdoor"}) {
        // Clearing the error first proves that the failed open set ERROR_FILE_NOT_FOUND itself,
        // rather than leaving an earlier value in place.
        SetLastError(0);
        EXPECT_EQ(OpenDevice(path), INVALID_HANDLE_VALUE) << path;
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << path;
    }
}

// The daemon starts before the control device is opened, because the device exists only while a
// daemon runs. A fatal assertion in SetUp skips the test body.
class VspControlDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(daemon_.Start());
        control_ = std::make_unique<ScopedHandle>(OpenDevice("\\\\.\\VSP-CONTROL"));
        ASSERT_NE(control_->get(), INVALID_HANDLE_VALUE);
    }
    testsupport::PortDaemon_t daemon_;
    // Declared after daemon_, so the control handle is closed before the daemon is torn down. It
    // is held through a pointer so that SetUp can open it once the daemon has started.
    std::unique_ptr<ScopedHandle> control_;
};

TEST_F(VspControlDevice, ReportsTheDriverVersion) {
    DWORD words[2] = {};
    DWORD returned = 0;
    // The version request takes no input and fills two words, eight bytes in all; the second word
    // must equal the protocol's kVersion.
    ASSERT_TRUE(DeviceIoControl(control_->get(), kDriverVersionCode, nullptr, 0, words,
                                sizeof words, &returned, nullptr));
    EXPECT_EQ(returned, 8u);
    EXPECT_EQ(words[0], 234u);
    EXPECT_EQ(words[1], kVersion);
}

// The order of steps matters. COM7 is added first so the queries can see it, and a fresh port has
// an open count of 0. Deleting the unknown COM8 fails with ERROR_FILE_NOT_FOUND. After COM7 is
// deleted, the same IsVirtualPort query reports 0.
TEST_F(VspControlDevice, CarriesTheNameRequests) {
    DWORD word = 0;
    EXPECT_EQ(NameRequest(control_->get(), kAddPortCode, "COM7"), 0u);
    // A terminator sent along is no part of the name.
    EXPECT_EQ(NameRequest(control_->get(), kIsVirtualPortCode, std::string("COM7\0", 5), &word),
              0u);
    EXPECT_EQ(word, 1u);
    EXPECT_EQ(NameRequest(control_->get(), kIsVirtualPortCode, "COM8", &word), 0u);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(NameRequest(control_->get(), kOpenCountCode, "COM7", &word), 0u);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(NameRequest(control_->get(), kAddPortCode, "../COM7"), ERROR_INVALID_NAME);
    EXPECT_EQ(NameRequest(control_->get(), kDeletePortCode, "COM8"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(NameRequest(control_->get(), kDeletePortCode, "COM7"), 0u);
    EXPECT_EQ(NameRequest(control_->get(), kIsVirtualPortCode, "COM7", &word), 0u);
    EXPECT_EQ(word, 0u);
}

// The control device carries only requests: a ReadFile and a write request sent to it both fail
// with ERROR_INVALID_FUNCTION.
TEST_F(VspControlDevice, RefusesReadsWritesAndUnknownCodes) {
    char buffer[8];
    DWORD count = 0;
    EXPECT_FALSE(ReadFile(control_->get(), buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(DeviceIoControl(control_->get(), kWriteCode, "x", 1, nullptr, 0, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
}

// After the kill, both requests must fail with ERROR_DEVICE_NOT_CONNECTED within one second
// together, rather than waiting for a reply that will never come.
TEST_F(VspControlDevice, AVanishedDaemonFailsRequestsAtOnce) {
    ASSERT_TRUE(daemon_.Kill());
    const auto start = std::chrono::steady_clock::now();
    DWORD word = 0;
    EXPECT_EQ(NameRequest(control_->get(), kIsVirtualPortCode, "COM7", &word),
              ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(NameRequest(control_->get(), kOpenCountCode, "COM7", &word),
              ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// The bound, ten seconds, for every wait in the app-side tests: socat output, the poll in
// ReadUntilALineEnds, and PendingWait::Await by default.
constexpr DWORD kBoundMs = 10000;

// The number goes in the third field, so a reader can recover the order of the sentences. Its
// digits begin at character 14, right after "$GPGGA,123519,", and each sentence ends in "\r\n".
std::string Sentence(int number) {
    return "$GPGGA,123519," + std::to_string(number) + ",4807.038,N,01131.000,E,1,08*47\r\n";
}

// Reads what the client has until a line ends.
std::string ReadUntilALineEnds(int client) {
    ::fcntl(client, F_SETFL, O_NONBLOCK);
    std::string text;
    char buffer[4096];
    // Drains everything readable without blocking, then returns only if the text so far ends in
    // '\n'. Otherwise it polls up to kBoundMs for more; if nothing comes, the test fails and the
    // partial text is returned.
    for (;;) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (!text.empty() && text.back() == '\n') {
            return text;
        }
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(kBoundMs)) != 1) {
            ADD_FAILURE() << "no line end came";
            return text;
        }
    }
}

// A wait for changes on a handle, pending until the daemon reports one.
class PendingWait {
public:
    // The request is issued at once, with the event as its completion signal. By default the input
    // is the mask as one word; a caller may pass a whole input instead, as the 9x test does with a
    // port id. started_ is true when the call completed at once or is pending.
    PendingWait(HANDLE device, DWORD mask, DWORD code = kWaitForChangesCode,
                std::vector<BYTE> input = {})
        : event_(paltest::NewEvent(true)), device_(device) {
        overlapped_.hEvent = event_.get();
        if (input.empty()) {
            input = Words({mask});
        }
        started_ = DeviceIoControl(device, code, input.data(), static_cast<DWORD>(input.size()),
                                   &changes_, sizeof changes_, &returned_, &overlapped_) != 0 ||
                   GetLastError() == ERROR_IO_PENDING;
    }
    bool Started() const { return started_; }
    // The request's outcome: its error, 0 for success; 258 when still pending.
    DWORD Await(DWORD boundMs = kBoundMs) {
        // The event is manual-reset and is signalled on completion, so GetOverlappedResult is then
        // asked without waiting and yields the request's own status.
        if (WaitForSingleObject(event_.get(), boundMs) != WAIT_OBJECT_0) {
            return WAIT_TIMEOUT_ERROR;
        }
        DWORD count = 0;
        return GetOverlappedResult(device_, &overlapped_, &count, FALSE) ? 0 : GetLastError();
    }
    DWORD Changes() const { return changes_; }

private:
    ScopedHandle event_;
    HANDLE device_;
    // overlapped_, changes_ and returned_ are handed to DeviceIoControl, which writes the
    // request's outcome and output word into them.
    OVERLAPPED overlapped_;
    DWORD changes_ = 0;
    DWORD returned_ = 0;
    bool started_ = false;
};

// Adds COM5 through the control device and opens its application side. That open is itself
// counted, which is why the tests expect 1 with no client and 2 once one client holds the port.
class VspAppDevice : public VspControlDevice {
protected:
    void SetUp() override {
        VspControlDevice::SetUp();
        ASSERT_EQ(NameRequest(control_->get(), kAddPortCode, "COM5"), 0u);
        app_ = std::make_unique<ScopedHandle>(OpenDevice("\\\\.\\backdoor.COM5"));
        ASSERT_NE(app_->get(), INVALID_HANDLE_VALUE);
    }

    // 0 and the bytes taken, or the error.
    DWORD Write(const std::string& text, DWORD& taken) {
        // taken starts at 0xFFFFFFFF, so a call that never sets it stays distinct from a write of
        // zero bytes. A taken of 0 is how a dropped sentence shows.
        taken = 0xFFFFFFFFu;
        return DeviceIoControl(app_->get(), kWriteCode, text.data(),
                               static_cast<DWORD>(text.size()), nullptr, 0, &taken, nullptr)
                   ? 0
                   : GetLastError();
    }
    DWORD OpenCount() {
        DWORD count = 0;
        EXPECT_EQ(NameRequest(control_->get(), kOpenCountCode, "COM5", &count), 0u);
        return count;
    }
    // Waits for the count instead of reading it once, because a client such as socat opens the
    // port from another process, independently of the test.
    static bool AwaitOpenCount(DWORD count) { return testsupport::AwaitOpenCount("COM5", count); }
    static std::vector<PortInfo_t> Ports() { return testsupport::ListPorts(); }

    std::unique_ptr<ScopedHandle> app_;
};

// 300 writes must each be taken whole. socat copies the port to stdout, and its output must equal
// their concatenation byte for byte, so no sentence is split, merged or reordered; the port
// listing then reports 300 written.
TEST_F(VspAppDevice, SentencesReachTheClientWholeAndInOrder) {
    testsupport::Program_t socat(
        {"socat", "-u", "FILE:" + daemon_.PortPath("COM5") + ",raw,echo=0", "STDOUT"});
    ASSERT_TRUE(AwaitOpenCount(2)) << "socat's open never counted";
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        DWORD taken = 0;
        ASSERT_EQ(Write(Sentence(i), taken), 0u);
        EXPECT_EQ(taken, Sentence(i).size());
        expected += Sentence(i);
    }
    EXPECT_EQ(socat.ReadOutput(expected.size(), kBoundMs), expected);
    EXPECT_EQ(Ports().at(0).sentencesWritten, 300u);
}

// The count goes from 1 (the application handle) to 2 with socat, back to 1 after socat finishes,
// and to 0 once app_ is reset and its handle closed.
TEST_F(VspAppDevice, OpenCountFollowsTheClientsAndOurOwnOpen) {
    EXPECT_EQ(OpenCount(), 1u);  // the application side itself
    {
        testsupport::Program_t socat(
            {"socat", "-u", "FILE:" + daemon_.PortPath("COM5") + ",raw,echo=0", "STDOUT"});
        EXPECT_TRUE(AwaitOpenCount(2));
        socat.Finish(true);
    }
    EXPECT_TRUE(AwaitOpenCount(1));
    app_.reset();
    EXPECT_TRUE(AwaitOpenCount(0));
}

// 20000 sentences sent to a client that never reads must fill the terminal. Each write still
// succeeds, taking 0 for a dropped sentence and the full length otherwise. The daemon's dropped
// count must match the test's own tally.
TEST_F(VspAppDevice, AClientThatNeverReadsNeverBlocksTheWriter) {
    const int client = ::open(daemon_.PortPath("COM5").c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(AwaitOpenCount(2));
    int dropped = 0;
    int last = -1;
    for (int i = 0; i < 20000; ++i) {
        DWORD taken = 0;
        ASSERT_EQ(Write(Sentence(i), taken), 0u);  // returns at once, never blocks
        if (taken == 0) {
            ++dropped;
        } else {
            EXPECT_EQ(taken, Sentence(i).size());
        }
    }
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(Ports().at(0).sentencesDropped, static_cast<std::uint64_t>(dropped));

    // What the client finally reads is whole sentences, in order. The rest of
    // a sentence the terminal took only in part follows once there is room,
    // from the link's own thread, so read on until the text ends a line.
    const std::string text = ReadUntilALineEnds(client);
    ::close(client);
    ASSERT_FALSE(text.empty());
    std::istringstream lines(text);
    std::string line;
    // Each line must equal the sentence rebuilt from its number, so a line missing its start or
    // its end fails. Numbers must strictly increase, and gaps left by dropped sentences are
    // allowed.
    while (std::getline(lines, line)) {
        const std::size_t comma = line.find(',', 7);
        ASSERT_NE(comma, std::string::npos) << line;
        // std::stoi reads the digits that start at character 14 and stops at the first character
        // that is not a digit.
        const int number = std::stoi(line.substr(14, comma - 14));
        EXPECT_EQ(line + "\n", Sentence(number)) << "a partial line";
        EXPECT_GT(number, last);
        last = number;
    }
}

// Fills the terminal until the session holds the unsent rest of a sentence, then the client leaves
// and a new one opens. The new client must read exactly the next sentence whole, so the leftover
// rest is never sent to it.
TEST_F(VspAppDevice, TheRestOfASentenceWhoseClientLeftNeverReachesTheNext) {
    // The in-process session is looked up so the test can see HasRemainder directly; the
    // 100000-write cap bounds the fill loop.
    const std::shared_ptr<VspSession> session = FindLocalSession("COM5");
    ASSERT_NE(session, nullptr);
    const int first = ::open(daemon_.PortPath("COM5").c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(AwaitOpenCount(2));
    // A client that never reads: sooner or later the terminal takes only the
    // start of a sentence.
    for (int i = 0; i < 100000 && !session->HasRemainder(); ++i) {
        DWORD taken = 0;
        ASSERT_EQ(Write(Sentence(i), taken), 0u);
    }
    ASSERT_TRUE(session->HasRemainder()) << "the terminal never took part of a sentence";
    ::close(first);
    ASSERT_TRUE(AwaitOpenCount(1));

    const int next = ::open(daemon_.PortPath("COM5").c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(next, 0);
    ASSERT_TRUE(AwaitOpenCount(2));
    DWORD taken = 0;
    ASSERT_EQ(Write(Sentence(999999), taken), 0u);
    EXPECT_EQ(taken, Sentence(999999).size());
    EXPECT_EQ(ReadUntilALineEnds(next), Sentence(999999));
    ::close(next);
}

// A wait that was pending before the kill must end with ERROR_DEVICE_NOT_CONNECTED. A later write
// and a control request must fail the same way, all within one second of the kill.
TEST_F(VspAppDevice, AVanishedDaemonEndsPendingAndLaterRequests) {
    PendingWait wait(app_->get(), kChangeLineSettings);
    ASSERT_TRUE(wait.Started());
    ASSERT_TRUE(daemon_.Kill());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait.Await(), ERROR_DEVICE_NOT_CONNECTED);
    DWORD taken = 0;
    EXPECT_EQ(Write(Sentence(1), taken), ERROR_DEVICE_NOT_CONNECTED);
    DWORD count = 0;
    EXPECT_EQ(NameRequest(control_->get(), kOpenCountCode, "COM5", &count),
              ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(VspAppDevice, ACancelledWaitEndsAtOnce) {
    PendingWait wait(app_->get(), kChangeLineSettings);
    ASSERT_TRUE(wait.Started());
    ASSERT_TRUE(CancelIo(app_->get()));
    // CancelIo ends the pending wait with ERROR_OPERATION_ABORTED, and the write after it shows
    // that the session survives the cancel.
    EXPECT_EQ(wait.Await(), ERROR_OPERATION_ABORTED);
    DWORD taken = 0;
    EXPECT_EQ(Write(Sentence(1), taken), 0u);  // the handle goes on working
}

TEST_F(VspAppDevice, CancelledWaitsDoNotPileUpInTheDaemon) {
    // The daemon keeps at most 64 pending requests of a session: more than
    // that cancelled waits still leave room for a new one.
    for (int i = 0; i < 70; ++i) {
        PendingWait wait(app_->get(), kChangeLineSettings);
        ASSERT_TRUE(wait.Started());
        ASSERT_TRUE(CancelIo(app_->get()));
        ASSERT_EQ(wait.Await(), ERROR_OPERATION_ABORTED);
    }
    // After 70 cancelled waits a new wait must still be accepted. Timing out after 300 ms shows
    // that it pends rather than being refused, and the final CancelIo ends it before the fixture
    // goes away.
    PendingWait last(app_->get(), kChangeLineSettings);
    ASSERT_TRUE(last.Started());
    EXPECT_EQ(last.Await(300), WAIT_TIMEOUT_ERROR) << "the wait did not pend";
    CancelIo(app_->get());
}

// Both name forms reach COM5, so the second open raises the count to 2. The same form for a port
// that was never added fails with file-not-found.
TEST_F(VspAppDevice, TheSecondNameFormOpensTheSamePort) {
    ScopedHandle other(OpenDevice("\\\\.\\COM5.backdoor"));
    ASSERT_NE(other.get(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(AwaitOpenCount(2));
    SetLastError(0);
    EXPECT_EQ(OpenDevice("\\\\.\\backdoor.COM6"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The 9x device names a port by the id its open returned, and opens only a
// port the 9x registration lists.
TEST_F(VspControlDevice, The9xDeviceCarriesPortRequestsById) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Enum\\Root\\Ports\\2001", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    // The value written is five bytes, COM6 with its terminator.
    ASSERT_EQ(RegSetValueExA(key, "PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>("COM6"), 5),
              0);
    RegCloseKey(key);
    ScopedHandle vxd(OpenDevice("\\\\.\\VSPW32IF.VXD"));
    ASSERT_NE(vxd.get(), INVALID_HANDLE_VALUE);
    DWORD id = 0;
    EXPECT_EQ(NameRequest(vxd.get(), kOpenPort9xCode, "COM9", &id), ERROR_FILE_NOT_FOUND);
    // The open returns the port's id as its output word, and every later 9x request names the port
    // by that id as its first input word.
    ASSERT_EQ(NameRequest(vxd.get(), kOpenPort9xCode, "COM6", &id), 0u);

    testsupport::Program_t socat(
        {"socat", "-u", "FILE:" + daemon_.PortPath("COM6") + ",raw,echo=0", "STDOUT"});
    // A 9x write takes the id word followed by the sentence bytes, and returns the number of bytes
    // taken as a four-byte output.
    std::vector<BYTE> input = Words({id});
    const std::string text = Sentence(6);
    input.insert(input.end(), text.begin(), text.end());
    DWORD taken = 0;
    DWORD returned = 0;
    // Written only once socat holds the port: before, nothing would arrive.
    DWORD status[4] = {};
    // Tries up to 100 times for the count to reach 2, waiting up to 200 ms per try on a change
    // wait for this id. The buffer status request on each try also checks that the id is accepted.
    for (int tries = 0; tries < 100; ++tries) {
        const std::vector<BYTE> idOnly = Words({id});
        ASSERT_TRUE(DeviceIoControl(vxd.get(), kBufferStatusCode, idOnly.data(), 4, status,
                                    sizeof status, &returned, nullptr));
        DWORD count = 0;
        ASSERT_EQ(NameRequest(vxd.get(), kOpenCountCode, "COM6", &count), 0u);
        if (count == 2) {
            break;
        }
        PendingWait wait(vxd.get(), 0, kWaitForChangesCode, Words({id}));
        wait.Await(200);
    }
    ASSERT_TRUE(DeviceIoControl(vxd.get(), kWriteCode, input.data(),
                                static_cast<DWORD>(input.size()), &taken, 4, &returned, nullptr));
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(taken, text.size());
    EXPECT_EQ(socat.ReadOutput(text.size(), kBoundMs), text);

    // The only id opened here is id, so id + 7 fails with ERROR_INVALID_HANDLE. Once the id is
    // closed, a write with the same input fails the same way.
    const std::vector<BYTE> wrongId = Words({id + 7});
    EXPECT_FALSE(DeviceIoControl(vxd.get(), kBufferStatusCode, wrongId.data(), 4, status,
                                 sizeof status, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    const std::vector<BYTE> idOnly = Words({id});
    EXPECT_TRUE(DeviceIoControl(vxd.get(), kClosePort9xCode, idOnly.data(), 4, nullptr, 0,
                                &returned, nullptr));
    EXPECT_FALSE(DeviceIoControl(vxd.get(), kWriteCode, input.data(),
                                 static_cast<DWORD>(input.size()), &taken, 4, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
