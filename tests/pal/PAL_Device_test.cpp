/*
 * Checks the device model through a test driver. SetUp registers a driver that resolves one fixed
 * path to a HoldingDevice, and the tests open that path through the file calls. They issue
 * controls, reads and writes, then complete, cancel or fault those requests from the test's side.
 * HoldingDevice answers controls inside Start but queues reads and writes under its mutex. A test
 * must therefore take a queued request (Take, or TakeWhenThere from another thread) and complete
 * it before an overlapped wait on that request can return. The registered driver and any injected
 * faults are process-wide, so TearDown unregisters the one and clears the other after each test.
 */
#include "pal/PAL_Device.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "PalTestSupport.h"
#include "pal/PAL_Driver.h"
#include "pal/PAL_File.h"

namespace {

using paltest::NewEvent;
using paltest::ScopedHandle;

// Answers controls at once (4 bytes, the code back) and keeps reads and
// writes until the test completes them.
class HoldingDevice final : public pal::Device_t {
public:
    // Controls finish before Start returns and echo their own code as four output bytes, so a
    // query for 0x222000 reads back 0x222000. Reads and writes are only queued, which is what
    // leaves the caller's call pending.
    void Start(const std::shared_ptr<pal::DeviceRequest_t>& request) override {
        if (request->Kind() == pal::RequestKind_t::Control) {
            const pal::DWORD code = request->Code();
            request->Complete(0, &code, sizeof code);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_.push_back(request);
        }
        // Notifies after the lock is released. TakeWhenThere tests its predicate under the lock,
        // so a request queued before it starts waiting is still seen.
        arrived_.notify_all();
    }
    // Only counts. The request itself is never completed here, yet CancelIo still ends it with
    // ERROR_OPERATION_ABORTED, so the abort comes from the caller's side of the model.
    void Cancelled(const pal::DeviceRequest_t&) override { ++cancelled_; }
    // Counted once per device close. PathsAndOpens expects 1 after its only exclusive handle is
    // closed.
    void Closed() override { ++closed_; }

    // Does not block and returns null when nothing is queued.
    // FileCallsADeviceHasNoNotionOfAreInvalidFunctions relies on that null to show no request
    // reached the device.
    std::shared_ptr<pal::DeviceRequest_t> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (held_.empty()) {
            return nullptr;
        }
        auto request = held_.front();
        held_.pop_front();
        return request;
    }

    // Blocks until a read or write arrives. It is meant for completer threads that run ahead of
    // the call they answer.
    std::shared_ptr<pal::DeviceRequest_t> TakeWhenThere() {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait(lock, [this] { return !held_.empty(); });
        auto request = held_.front();
        held_.pop_front();
        return request;
    }

    int cancelled_ = 0;  // the test's thread only
    int closed_ = 0;

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    // First in, first out, so requests are taken in the order the test issued them.
    std::deque<std::shared_ptr<pal::DeviceRequest_t>> held_;
};

class OneDeviceDriver final : public pal::Driver_t {
public:
    explicit OneDeviceDriver(std::shared_ptr<pal::Device_t> device) : device_(std::move(device)) {}
    // Only an exact match finds the device. Any other path yields null, which the open reports as
    // ERROR_FILE_NOT_FOUND (the "\\\\?\\nobody" open in PathsAndOpens).
    std::shared_ptr<pal::Device_t> Find(const std::string& path) override {
        return path == kPath ? device_ : nullptr;
    }
    // PresentUnitPaths reports this single path while the driver is registered.
    std::vector<std::string> UnitPaths() override { return {kPath}; }
    // Written in the "\\\\?\\" form, which IsDevicePath accepts, so CreateDeviceFile routes it to
    // the driver.
    static constexpr const char* kPath = "\\\\?\\test#unit#0";

private:
    std::shared_ptr<pal::Device_t> device_;
};

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { pal::RegisterDriver(driver_); }
    void TearDown() override {
        pal::UnregisterDriver(driver_);
        pal::testhooks::ClearDeviceFaults();
    }
    // A share of 0 makes the open exclusive: while such a handle is open, a second Open fails with
    // ERROR_SHARING_VIOLATION whatever it shares. Tests pass 3 where two handles must coexist.
    pal::HANDLE Open(pal::DWORD share = 0) {
        return pal::CreateDeviceFile(OneDeviceDriver::kPath, 0xC0000000u, share, 3, 0x40000000u);
    }

    // Members initialise in declaration order, so device_ exists before driver_ is built from it.
    // Swapping the two lines would hand the driver a null device.
    std::shared_ptr<HoldingDevice> device_ = std::make_shared<HoldingDevice>();
    std::shared_ptr<OneDeviceDriver> driver_ = std::make_shared<OneDeviceDriver>(device_);
};

TEST_F(DeviceTest, PathsAndOpens) {
    EXPECT_TRUE(pal::IsDevicePath("\\\\.\\QVSP"));
    EXPECT_TRUE(pal::IsDevicePath("//./QVSP"));
    EXPECT_TRUE(pal::IsDevicePath(OneDeviceDriver::kPath));
    EXPECT_FALSE(pal::IsDevicePath("/tmp/x"));

    EXPECT_EQ(pal::CreateDeviceFile("\\\\?\\nobody", 0, 0, 3, 0), pal::INVALID_HANDLE_VALUE);
    EXPECT_EQ(pal::GetLastError(), pal::ERROR_FILE_NOT_FOUND);

    ScopedHandle first(Open());
    ASSERT_NE(first.get(), pal::INVALID_HANDLE_VALUE);
    EXPECT_TRUE(pal::IsDeviceHandle(first.get()));
    EXPECT_EQ(Open(), pal::INVALID_HANDLE_VALUE);
    EXPECT_EQ(pal::GetLastError(), pal::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Open(3), pal::INVALID_HANDLE_VALUE);
    EXPECT_EQ(pal::GetLastError(), pal::ERROR_SHARING_VIOLATION);
    // release() hands the handle over to CloseHandle, so the ScopedHandle does not close it a
    // second time.
    pal::CloseHandle(first.release());
    EXPECT_EQ(device_->closed_, 1);

    // Once the exclusive handle is gone, two handles that both share 3 open side by side.
    ScopedHandle shared(Open(3));
    ScopedHandle second(Open(3));
    EXPECT_NE(second.get(), pal::INVALID_HANDLE_VALUE);
    EXPECT_EQ(pal::PresentUnitPaths(), std::vector<std::string>{OneDeviceDriver::kPath});
}

TEST_F(DeviceTest, ImmediateAndLateCompletion) {
    ScopedHandle file(Open());
    ScopedHandle event(NewEvent(true));
    pal::OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();

    pal::DWORD value = 0;
    pal::DWORD returned = 0;
    // Returns true even with an OVERLAPPED, because the device completed the control inside Start;
    // returned is already 4.
    ASSERT_TRUE(
        pal::DeviceIoControl(file.get(), 0x222000, nullptr, 0, &value, 4, &returned, &overlapped));
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(value, 0x222000u);

    char buffer[8] = {};
    pal::DWORD read = 0;
    EXPECT_FALSE(pal::ReadFile(file.get(), buffer, sizeof buffer, &read, &overlapped));
    EXPECT_EQ(pal::GetLastError(), pal::ERROR_IO_PENDING);
    // Passing FALSE does not wait. While the read is queued the call fails with
    // ERROR_IO_INCOMPLETE and the event stays unset.
    EXPECT_FALSE(pal::GetOverlappedResult(file.get(), &overlapped, &read, pal::FALSE));
    EXPECT_EQ(pal::GetLastError(), pal::ERROR_IO_INCOMPLETE);
    EXPECT_EQ(pal::WaitForSingleObject(event.get(), 0), pal::WAIT_TIMEOUT);

    auto request = device_->Take();
    ASSERT_TRUE(request);
    // The capacity is the caller's 8-byte buffer, not the 11 bytes the device will offer.
    EXPECT_EQ(request->OutputCapacity(), sizeof buffer);
    // Completing from another thread while the test waits with TRUE shows the wait wakes on a
    // completion that arrives later.
    std::thread completer([&] { request->Complete(0, "abcdefghijk", 11); });
    ASSERT_TRUE(pal::GetOverlappedResult(file.get(), &overlapped, &read, pal::TRUE));
    completer.join();
    EXPECT_EQ(read, 8u);  // never more than the buffer holds
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
    EXPECT_FALSE(request->Complete(0, "x", 1));  // exactly once

    // A failed completion reaches the caller with its code.
    ASSERT_FALSE(pal::WriteFile(file.get(), "12", 2, &read, &overlapped));
    // A failed completion still sets the event; only the result carries the error.
    device_->Take()->Complete(pal::ERROR_DEVICE_NOT_CONNECTED, nullptr, 0);
    EXPECT_EQ(pal::WaitForSingleObject(event.get(), 0), pal::WAIT_OBJECT_0);
    EXPECT_FALSE(pal::GetOverlappedResult(file.get(), &overlapped, &read, pal::FALSE));
    EXPECT_EQ(pal::GetLastError(), pal::ERROR_DEVICE_NOT_CONNECTED);
}

// The completion and its event are one step: whoever sees a request done
// finds its event set, so a caller that reuses its OVERLAPPED for the next
// request is never woken by the previous one's event while the next one
// still writes into its buffer. The caller looks without waiting, as a
// caller that finds the request done on return does.
TEST_F(DeviceTest, ARequestSeenDoneHasItsEventSet) {
    ScopedHandle file(Open());
    ScopedHandle event(NewEvent(true));
    pal::OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    constexpr int kRounds = 2000;
    // Completes each read as soon as it is queued, writing the round number. This races the test
    // thread's polling on purpose.
    std::thread completer([&] {
        for (int round = 0; round < kRounds; ++round) {
            const pal::DWORD word = static_cast<pal::DWORD>(round);
            device_->TakeWhenThere()->Complete(0, &word, sizeof word);
        }
    });
    int unset = 0;
    for (int round = 0; round < kRounds; ++round) {
        pal::DWORD word = 0;
        pal::DWORD read = 0;
        bool done = pal::ReadFile(file.get(), &word, sizeof word, &read, &overlapped);
        // Looks again and again on purpose: the moment of completion is the
        // one that matters.
        while (!done && (pal::GetLastError() == pal::ERROR_IO_PENDING ||
                         pal::GetLastError() == pal::ERROR_IO_INCOMPLETE)) {
            // Passing FALSE polls without waiting, so the loop notices completion at the earliest
            // moment the model reports it.
            done = pal::GetOverlappedResult(file.get(), &overlapped, &read, pal::FALSE);
        }
        ASSERT_TRUE(done) << "round " << round << ": error " << pal::GetLastError();
        // Counts rounds where the request was already reported done but its manual-reset event was
        // not yet set.
        unset += pal::WaitForSingleObject(event.get(), 0) == pal::WAIT_OBJECT_0 ? 0 : 1;
    }
    completer.join();
    EXPECT_EQ(unset, 0) << "requests seen done before their event was set";
}

TEST_F(DeviceTest, BlockingCallWithoutOverlapped) {
    ScopedHandle file(Open());
    std::thread completer([&] {
        const auto request = device_->TakeWhenThere();
        // A write carries its data as Input. Completing with Input().size() and no output reports
        // that many bytes written, here 5 for "hello".
        request->Complete(0, nullptr, static_cast<pal::DWORD>(request->Input().size()));
    });
    pal::DWORD written = 0;
    // With no OVERLAPPED the call blocks until the completer thread finishes the request.
    EXPECT_TRUE(pal::WriteFile(file.get(), "hello", 5, &written, nullptr));
    completer.join();
    EXPECT_EQ(written, 5u);
}

// A device handle is an I/O object: what a device has no notion of is an
// invalid function for it, not an invalid handle, and nothing reaches the
// driver.
TEST_F(DeviceTest, FileCallsADeviceHasNoNotionOfAreInvalidFunctions) {
    ScopedHandle file(Open());
    pal::LARGE_INTEGER size{};
    EXPECT_FALSE(pal::GetFileSizeEx(file.get(), &size));
    EXPECT_EQ(pal::GetLastError(), pal::ERROR_INVALID_FUNCTION);
    EXPECT_EQ(pal::SetFilePointer(file.get(), 0, nullptr, pal::FILE_BEGIN),
              pal::INVALID_SET_FILE_POINTER);
    EXPECT_EQ(pal::GetLastError(), pal::ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(pal::FlushFileBuffers(file.get()));
    EXPECT_EQ(pal::GetLastError(), pal::ERROR_INVALID_FUNCTION);
    // None of the three calls created a request or reached the device queue.
    EXPECT_EQ(pal::testhooks::PendingDeviceRequests(), 0u);
    EXPECT_FALSE(device_->Take());
}

TEST_F(DeviceTest, CancelIoCancelsOnlyTheCallingThreadsRequests) {
    ScopedHandle file(Open());
    ScopedHandle mine(NewEvent(true));
    ScopedHandle theirs(NewEvent(true));
    pal::OVERLAPPED myOverlapped{};
    myOverlapped.hEvent = mine.get();
    pal::OVERLAPPED theirOverlapped{};
    theirOverlapped.hEvent = theirs.get();
    char a[4];
    char b[4];
    ASSERT_FALSE(pal::ReadFile(file.get(), a, 4, nullptr, &myOverlapped));
    // Joined before CancelIo so the second read is surely issued. Its thread has ended while the
    // request stays pending.
    std::thread other(
        [&] { EXPECT_FALSE(pal::ReadFile(file.get(), b, 4, nullptr, &theirOverlapped)); });
    other.join();
    EXPECT_EQ(pal::testhooks::PendingDeviceRequests(), 2u);

    // Only the calling thread's read is cancelled, so Cancelled runs exactly once.
    ASSERT_TRUE(pal::CancelIo(file.get()));
    EXPECT_EQ(device_->cancelled_, 1);
    pal::DWORD count = 0;
    // Waiting with TRUE returns at once, because the cancel already finished this request.
    EXPECT_FALSE(pal::GetOverlappedResult(file.get(), &myOverlapped, &count, pal::TRUE));
    EXPECT_EQ(pal::GetLastError(), pal::ERROR_OPERATION_ABORTED);
    // The other thread's read is untouched and still pending.
    EXPECT_FALSE(pal::GetOverlappedResult(file.get(), &theirOverlapped, &count, pal::FALSE));
    EXPECT_EQ(pal::GetLastError(), pal::ERROR_IO_INCOMPLETE);

    // Closing the handle cancels the rest.
    pal::CloseHandle(file.release());
    // Closing the handle aborts the remaining request: its event is set and Internal holds the
    // abort code.
    EXPECT_EQ(pal::WaitForSingleObject(theirs.get(), 0), pal::WAIT_OBJECT_0);
    EXPECT_EQ(theirOverlapped.Internal, pal::ERROR_OPERATION_ABORTED);
    EXPECT_EQ(pal::testhooks::PendingDeviceRequests(), 0u);
}

TEST_F(DeviceTest, InjectedFaults) {
    using Action = pal::testhooks::DeviceFault_t::Action_t;
    ScopedHandle file(Open());
    ScopedHandle event(NewEvent(true));
    pal::OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    pal::DWORD value = 0;
    pal::DWORD returned = 0;

    // Fail the second version query with 31.
    pal::testhooks::InjectDeviceFault({OneDeviceDriver::kPath, pal::RequestKind_t::Control,
                                       0x222000, Action::Fail, pal::ERROR_GEN_FAILURE, 0, 1, 1});
    // With these fault values the first matching control passes, the next fails, and the one after
    // passes again, so the fault fires once.
    EXPECT_TRUE(
        pal::DeviceIoControl(file.get(), 0x222000, nullptr, 0, &value, 4, &returned, &overlapped));
    EXPECT_FALSE(
        pal::DeviceIoControl(file.get(), 0x222000, nullptr, 0, &value, 4, &returned, &overlapped));
    EXPECT_EQ(pal::GetLastError(), pal::ERROR_GEN_FAILURE);
    EXPECT_TRUE(
        pal::DeviceIoControl(file.get(), 0x222000, nullptr, 0, &value, 4, &returned, &overlapped));

    // A query left pending stays so until cancelled.
    pal::testhooks::InjectDeviceFault(
        {OneDeviceDriver::kPath, pal::RequestKind_t::Control, 0, Action::Pend, 0, 0, 0, 1});
    // The fault names code 0, yet this call with 0x222144 is held pending. The check depends on
    // that fault still applying.
    EXPECT_FALSE(
        pal::DeviceIoControl(file.get(), 0x222144, nullptr, 0, &value, 2, &returned, &overlapped));
    EXPECT_EQ(pal::GetLastError(), pal::ERROR_IO_PENDING);
    // A 50 ms wait confirms the pended request is not completed on its own.
    EXPECT_EQ(pal::WaitForSingleObject(event.get(), 50), pal::WAIT_TIMEOUT);
    pal::CancelIo(file.get());
    EXPECT_EQ(pal::WaitForSingleObject(event.get(), 0), pal::WAIT_OBJECT_0);

    // A late one completes through the event.
    pal::testhooks::InjectDeviceFault(
        {OneDeviceDriver::kPath, pal::RequestKind_t::Control, 0, Action::Delay, 0, 30, 0, 1});
    // Cleared so that 0x222140 can only come from the delayed completion.
    value = 0;
    const pal::DWORD start = pal::GetTickCount();
    EXPECT_FALSE(
        pal::DeviceIoControl(file.get(), 0x222140, nullptr, 0, &value, 4, &returned, &overlapped));
    ASSERT_TRUE(pal::GetOverlappedResult(file.get(), &overlapped, &returned, pal::TRUE));
    // The floor sits a little under the 30 given in the fault, which leaves room for tick-count
    // granularity.
    EXPECT_GE(pal::GetTickCount() - start, 25u);
    EXPECT_EQ(value, 0x222140u);
}

}  // namespace
