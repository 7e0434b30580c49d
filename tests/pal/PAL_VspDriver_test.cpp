// The virtual serial port devices against a real daemon in a fresh root.
#include "pal/PAL_VspDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PalTestSupport.h"
#include "pal/PAL_Device.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_File.h"
#include "pal/PAL_VspProtocol.h"
#include "support/PortDaemon.h"

using namespace pal;
using namespace pal::vspwire;
using paltest::ScopedHandle;

namespace {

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
    const BOOL ok = DeviceIoControl(device, code, name.data(), static_cast<DWORD>(name.size()),
                                    word != nullptr ? &output : nullptr, word != nullptr ? 4 : 0,
                                    &returned, nullptr);
    if (word != nullptr) {
        *word = returned == 4 ? output : 0xFFFFFFFFu;
    }
    return ok ? ERROR_SUCCESS : GetLastError();
}

TEST(VspDevicesWithoutDaemon, DoNotExist) {
    testsupport::PortDaemon_t daemon;  // a fresh root where nothing runs
    for (const char* path : {"\\\\.\\VSP-CONTROL", "\\\\.\\VSPW32IF.VXD", "\\\\.\\backdoor.COM5",
                             "//./COM5.backdoor"}) {
        SetLastError(0);
        EXPECT_EQ(OpenDevice(path), INVALID_HANDLE_VALUE) << path;
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << path;
    }
}

class VspControlDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(daemon_.Start());
        control_ = std::make_unique<ScopedHandle>(OpenDevice("\\\\.\\VSP-CONTROL"));
        ASSERT_NE(control_->get(), INVALID_HANDLE_VALUE);
    }
    testsupport::PortDaemon_t daemon_;
    std::unique_ptr<ScopedHandle> control_;
};

TEST_F(VspControlDevice, ReportsTheDriverVersion) {
    DWORD words[2] = {};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(control_->get(), kDriverVersionCode, nullptr, 0, words, sizeof words,
                                &returned, nullptr));
    EXPECT_EQ(returned, 8u);
    EXPECT_EQ(words[0], 234u);
    EXPECT_EQ(words[1], kVersion);
}

TEST_F(VspControlDevice, CarriesTheNameRequests) {
    DWORD word = 0;
    EXPECT_EQ(NameRequest(control_->get(), kAddPortCode, "COM7"), 0u);
    // A terminator sent along is no part of the name.
    EXPECT_EQ(NameRequest(control_->get(), kIsVirtualPortCode, std::string("COM7\0", 5), &word), 0u);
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

TEST_F(VspControlDevice, RefusesReadsWritesAndUnknownCodes) {
    char buffer[8];
    DWORD count = 0;
    EXPECT_FALSE(ReadFile(control_->get(), buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(DeviceIoControl(control_->get(), kWriteCode, "x", 1, nullptr, 0, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
}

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

}  // namespace
