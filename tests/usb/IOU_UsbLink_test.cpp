// The USB link over real libusb on an emulated unit: start-up, the write
// rule, long packets, streaming, cancellation and termination.
#include "iou/IOU_UsbLink.h"
#include "pal/PalTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "EmulatedUsbFixture.h"
#include "glo/GLO_Exception.h"
#include "ioa/IOA_Channel.h"
#include "ioa/IOA_ReceiveSentences.h"
#include "iol/IOL_UsbPacket.h"
#include "pal/PAL_Device.h"
#include "pal/PAL_File.h"
#include "pal/PAL_Kernel.h"

namespace {

using usbtest::EmulatedUsbTest;

// Encodes an application packet whose data bytes are i * 7 cut to a byte, so each position can be
// checked. Position 4183 holds 4183 * 7 = 29281, which is 97 as a byte. The tests count 12 bytes
// on top of the data; Packet(7, 0) reads back as 12 bytes.
std::vector<std::uint8_t> Packet(std::uint16_t id, std::size_t size) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7);
    }
    return iol::EncodeUsbPacket(iol::kUsbApplication, id, data.data(), data.size());
}

class EmulatedLinkTest : public EmulatedUsbTest {
protected:
    // Registers the driver first, so libusb sees the unit before the link opens its path. tolerant
    // is passed straight to the link.
    std::unique_ptr<iou::UsbLink_t> Open(const std::shared_ptr<usbtest::EmulatedDevice_t>& unit,
                                         bool tolerant = false) {
        Driver();
        return std::make_unique<iou::UsbLink_t>(terminate_, unit->Path(), tolerant);
    }
};

TEST_F(EmulatedLinkTest, StartsAndExchangesFrames) {
    auto unit = Add({}, {}, 42);
    auto link = Open(unit);
    // Id 42 is the unitId passed to Add.
    EXPECT_EQ(link->GetUnitId(), 42u);
    EXPECT_EQ(link->GetStartupReply(), 4096u);
    EXPECT_EQ(link->GetPacketSize(), 64);       // the bulk OUT endpoint's, answered by the driver
    link->WriteFrame(iol::Frame_t(254), 3000);  // product request
    const iol::Frame_t product = link->ReadFrame(3000);
    EXPECT_EQ(product.GetId(), 255);
    EXPECT_GE(product.Size(), 4u);
}

// dataSize is the frame's data. writes lists the bulk OUT transfer sizes the unit saw for it,
// where a zero means a zero-length write.
struct WriteCase {
    std::size_t dataSize;
    std::vector<std::size_t> writes;
};

TEST_F(EmulatedLinkTest, WritesInPiecesWithTheZeroLengthRule) {
    // Each frame adds 12 bytes, so 52, 53, 5000 and 4084 bytes of data make 64, 65, 5012 and 4096
    // bytes, measured against the 64-byte bulk OUT packet and 4096-byte pieces.
    const WriteCase cases[] = {
        {52, {64, 0}},        // 64 bytes: a zero-length write ends the packet
        {53, {65}},           // 65 bytes end it by themselves
        {5000, {4096, 916}},  // 5012 bytes in two pieces
        {4084, {4096, 0}},    // a full last piece
    };
    auto unit = Add();
    auto link = Open(unit);
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.dataSize);
        // BulkWriteSizes keeps growing across cases, so only the entries past before belong to
        // this frame.
        const std::size_t before = unit->Unit().BulkWriteSizes().size();
        link->WriteFrame(
            iol::Frame_t(99, std::vector<std::uint8_t>(c.dataSize, 1).data(), c.dataSize), 3000);
        const std::vector<std::size_t> sizes = unit->Unit().BulkWriteSizes();
        EXPECT_EQ(std::vector<std::size_t>(sizes.begin() + static_cast<long>(before), sizes.end()),
                  c.writes);
    }
}

TEST_F(EmulatedLinkTest, PacketsSpanningSeveralReadsArriveWhole) {
    auto unit = Add();
    auto link = Open(unit);
    // 4184 bytes of data make a 4196-byte packet, 100 bytes more than the 4096 one read takes at
    // once.
    unit->Unit().SendOnBulk(Packet(99, 4196 - 12));
    unit->Unit().SendOnBulk(Packet(98, 4096 - 12));  // ends in a zero-length read
    unit->Unit().SendOnBulk(Packet(97, 3));
    const iol::Frame_t first = link->ReadFrame(3000);
    EXPECT_EQ(first.GetId(), 99);
    ASSERT_EQ(first.Size(), 4184u);
    EXPECT_EQ(first.GetData()[4183], static_cast<std::uint8_t>(4183 * 7));
    // 4084 + 12 = 4096, which fills one read exactly.
    EXPECT_EQ(link->ReadFrame(3000).Size(), 4084u);
    EXPECT_EQ(link->ReadFrame(3000).GetId(), 97);
}

TEST_F(EmulatedLinkTest, SentencesStreamByteForByte) {
    sim::UsbUnitConfig_t config;
    // A tolerant link on a unit streaming at rate 200 feeds the sentence receiver until the 400th
    // sentence sets terminate_, which ends ReceiveSentences with Terminate_t.
    config.unit.rate = 200;
    auto unit = bus_->Add({}, config);
    auto link = Open(unit, true);
    std::string delivered;
    std::size_t count = 0;
    {
        ioa::Channel_t channel(*link);
        EXPECT_THROW(ioa::ReceiveSentences(channel,
                                           [&](const std::string& sentence) {
                                               delivered += sentence;
                                               if (++count == 400) {
                                                   pal::SetEvent(terminate_);
                                               }
                                           }),
                     glo::Terminate_t);
    }
    ASSERT_GE(count, 400u);  // a few more may be on their way when it is set
    std::string sent;
    // The transcript's frames with id 180 toward the host are what the unit sent, in order.
    for (const sim::TranscriptEntry_t& entry : unit->Unit().GetUnit().GetTranscript()) {
        if (entry.direction == sim::Direction_t::ToHost && entry.id == 180) {
            // Sent NUL-terminated; the terminator is not part of the sentence.
            const auto end = std::find(entry.data.begin(), entry.data.end(), '\0');
            sent.append(entry.data.begin(), end);
        }
    }
    // What was delivered must be a prefix of what was sent: nothing lost, reordered or changed,
    // though the tail may not have arrived.
    ASSERT_GE(sent.size(), delivered.size());
    EXPECT_TRUE(sent.compare(0, delivered.size(), delivered) == 0)
        << "the " << delivered.size() << " bytes delivered differ from those sent";
}

TEST_F(EmulatedLinkTest, CancelIoCompletesAPendingReadOnceWith995) {
    auto unit = Add();
    // Holding bulk reads keeps the overlapped read pending, so CancelIo has something to cancel.
    unit->HoldBulkReads(true);
    Driver();
    // Opened overlapped, so ReadFile returns at once with ERROR_IO_PENDING.
    const pal::HANDLE file =
        pal::CreateFileA(unit->Path().c_str(), pal::GENERIC_READ | pal::GENERIC_WRITE, 0, nullptr,
                         pal::OPEN_EXISTING, pal::FILE_FLAG_OVERLAPPED, 0);
    ASSERT_NE(file, pal::INVALID_HANDLE_VALUE);
    const pal::HANDLE event = pal::CreateEventA(nullptr, pal::TRUE, pal::FALSE, nullptr);
    pal::OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    std::uint8_t buffer[4096];
    ASSERT_FALSE(pal::ReadFile(file, buffer, sizeof buffer, nullptr, &overlapped));
    ASSERT_EQ(pal::GetLastError(), pal::ERROR_IO_PENDING);
    ASSERT_TRUE(pal::CancelIo(file));
    ASSERT_EQ(pal::WaitForSingleObject(event, 5000), pal::WAIT_OBJECT_0);
    pal::DWORD count = 0;
    EXPECT_FALSE(pal::GetOverlappedResult(file, &overlapped, &count, pal::FALSE));
    EXPECT_EQ(pal::GetLastError(), pal::ERROR_OPERATION_ABORTED);
    // The URB was discarded and reaped; its ENOENT completes nothing again.
    for (int i = 0; i < 5000 && unit->UrbsInFlight() != 0; ++i) {
        pal::Sleep(1);
    }
    // Exactly one discard, so the cancellation reached the device once; the loop above waits up to
    // about 5 s for it to be reaped.
    EXPECT_EQ(unit->DiscardedUrbs(), 1);
    EXPECT_EQ(unit->UrbsInFlight(), 0);
    EXPECT_EQ(overlapped.Internal, pal::ERROR_OPERATION_ABORTED);
    // The next read gets the unit's bytes, none lost to the cancelled one.
    unit->HoldBulkReads(false);
    pal::ResetEvent(event);
    overlapped = {};
    overlapped.hEvent = event;
    // An empty packet is 12 bytes, the count expected below.
    unit->Unit().SendOnBulk(Packet(7, 0));
    ASSERT_FALSE(pal::ReadFile(file, buffer, sizeof buffer, nullptr, &overlapped));
    ASSERT_TRUE(pal::GetOverlappedResult(file, &overlapped, &count, pal::TRUE));
    EXPECT_EQ(count, 12u);
    pal::CloseHandle(event);
    pal::CloseHandle(file);
}

TEST_F(EmulatedLinkTest, TerminateEventEndsAWaitingRead) {
    auto unit = Add();
    auto link = Open(unit, true);
    std::thread signaller([&] {
        paltest::AwaitWaiters(terminate_, 1);  // once the owner really waits
        pal::SetEvent(terminate_);
    });
    // The 20 s read timeout is far longer than the 10 s limit checked below, so only the terminate
    // event can end the read in time.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(link->ReadFrame(20000), glo::Terminate_t);
    signaller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The event is manual-reset, so it must be cleared before the link can read again; the frame
    // sent next shows the link still works.
    pal::ResetEvent(terminate_);
    unit->Unit().SendOnBulk(Packet(5, 0));
    EXPECT_EQ(link->ReadFrame(3000).GetId(), 5);
}

// Faults through libusb.

TEST_F(EmulatedLinkTest, UnpluggingMidStreamFailsTheNextCallWithinASecond) {
    sim::UsbUnitConfig_t config;
    // A streaming unit, so reads are in flight when Unplug ends them.
    config.unit.rate = 100;
    auto unit = bus_->Add({}, config);
    auto link = Open(unit, true);
    const std::uint8_t on = 1;
    link->WriteFrame(iol::Frame_t(181, &on, 1), 3000);  // sentences on
    for (int i = 0; i < 20; ++i) {
        link->ReadFrame(3000);  // streaming
    }
    unit->Unplug();
    const auto unplugged = std::chrono::steady_clock::now();
    try {
        for (;;) {
            link->ReadFrame(3000);  // what was already queued, then the error
        }
    } catch (const glo::CommunicationsError_t& error) {
        EXPECT_LT(std::chrono::steady_clock::now() - unplugged, std::chrono::seconds(1))
            << error.what();
    }
    // Writes also fail after the unplug.
    EXPECT_THROW(link->WriteFrame(iol::Frame_t(1), 3000), glo::CommunicationsError_t);
    // Destroying the link must reap every URB and release the interface even though the device is
    // gone.
    link.reset();
    EXPECT_EQ(unit->UrbsInFlight(), 0) << "every transfer reaped";
    EXPECT_FALSE(unit->InterfaceClaimed());
}

// error is the errno FailNextUrb queues; the URB then ends with -error as its status.
struct UrbFault_t {
    int error;
    pal::DWORD code;  // what the reading request fails with
};

TEST_F(EmulatedLinkTest, FailedUrbsGiveTheMappedError) {
    const UrbFault_t cases[] = {
        {EPIPE, pal::ERROR_GEN_FAILURE},    // a stalled endpoint
        {EPROTO, pal::ERROR_GEN_FAILURE},   // a protocol error on the wire
        {EOVERFLOW, pal::ERROR_MORE_DATA},  // the unit babbled past the buffer
        {ENODEV, pal::ERROR_DEVICE_NOT_CONNECTED},
    };
    auto unit = Add();
    Driver();
    // Opened without FILE_FLAG_OVERLAPPED, so each call below waits for its URB and fails with the
    // mapped error.
    const pal::HANDLE file =
        pal::CreateFileA(unit->Path().c_str(), pal::GENERIC_READ | pal::GENERIC_WRITE, 0, nullptr,
                         pal::OPEN_EXISTING, 0, 0);
    ASSERT_NE(file, pal::INVALID_HANDLE_VALUE);
    for (const UrbFault_t& c : cases) {
        SCOPED_TRACE(c.error);
        std::uint8_t buffer[64];
        pal::DWORD count = 0;
        // Each endpoint in turn: bulk IN through ReadFile, interrupt IN through DeviceIoControl
        // with kUsbIoctlInterruptRead, and bulk OUT through WriteFile. Each queued fault is taken
        // by the next URB on that endpoint.
        unit->FailNextUrb(0x81, c.error);
        EXPECT_FALSE(pal::ReadFile(file, buffer, sizeof buffer, &count, nullptr));
        EXPECT_EQ(pal::GetLastError(), c.code);
        unit->FailNextUrb(0x83, c.error);
        EXPECT_FALSE(pal::DeviceIoControl(file, pal::kUsbIoctlInterruptRead, nullptr, 0, buffer,
                                          sizeof buffer, &count, nullptr));
        EXPECT_EQ(pal::GetLastError(), c.code);
        unit->FailNextUrb(0x02, c.error);
        EXPECT_FALSE(pal::WriteFile(file, buffer, 1, &count, nullptr));
        EXPECT_EQ(pal::GetLastError(), c.code);
    }
    pal::CloseHandle(file);
}

TEST_F(EmulatedLinkTest, AFailedUrbEndsTheLinksNextReadWithoutHanging) {
    // The same mapping as the test above, without ENODEV.
    const UrbFault_t cases[] = {
        {EPIPE, pal::ERROR_GEN_FAILURE},
        {EPROTO, pal::ERROR_GEN_FAILURE},
        {EOVERFLOW, pal::ERROR_MORE_DATA},
    };
    for (const UrbFault_t& c : cases) {
        SCOPED_TRACE(c.error);
        // A fresh unit and link for each case, so one failed link does not carry over into the
        // next.
        auto unit = Add();
        auto link = Open(unit, true);
        unit->FailNextUrb(0x81, c.error);
        unit->Unit().SendOnBulk(Packet(5, 0));  // announced: the bulk reader reads
        try {
            link->ReadFrame(3000);
            ADD_FAILURE() << "read on after a failed transfer";
        } catch (const glo::Timeout_t&) {
            ADD_FAILURE() << "the failure never reached the owner";
        } catch (const glo::CommunicationsError_t& error) {
            // The error text must start with the numeric code followed by " : ".
            EXPECT_EQ(std::string(error.what()).rfind(std::to_string(c.code) + " : ", 0), 0u)
                << error.what();
        }
    }
}

TEST_F(EmulatedLinkTest, NoStartConfirmationTimesOutAndReleasesTheDevice) {
    sim::UsbFaults_t faults;
    faults.noStartConfirmation = true;
    auto unit = Add({}, faults);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(Open(unit), glo::Timeout_t);
    // Without the start confirmation, Open waits at least 3 s before timing out.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(unit->UrbsInFlight(), 0) << "both readers stopped";
    EXPECT_FALSE(unit->InterfaceClaimed());
    // A second open claims the interface again, which shows the failed open let the device go.
    const pal::HANDLE again =
        pal::CreateFileA(unit->Path().c_str(), pal::GENERIC_READ | pal::GENERIC_WRITE, 0, nullptr,
                         pal::OPEN_EXISTING, 0, 0);
    EXPECT_NE(again, pal::INVALID_HANDLE_VALUE);
    EXPECT_TRUE(unit->InterfaceClaimed());
    pal::CloseHandle(again);
}

}  // namespace
