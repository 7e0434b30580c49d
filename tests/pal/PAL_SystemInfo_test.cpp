/*
 * Checks the system-information layer against the kernel's own sysinfo figures. It also covers the
 * override that substitutes a SYSTEM_INFO record until it is cleared with null, and the
 * descriptive texts for the operating system and the processor. The override test ends with no
 * override set, because the setting is process-wide.
 */
#include "pal/PAL_SystemInfo.h"

#include <sys/sysinfo.h>

#include <gtest/gtest.h>

using namespace pal;

namespace {

TEST(SystemInfoTest, MemoryIsTheRealTotal) {
    struct sysinfo info {};
    ASSERT_EQ(::sysinfo(&info), 0);
    MEMORYSTATUS status;
    GlobalMemoryStatus(&status);
    // totalram counts units of mem_unit bytes; it is widened to 64 bits before multiplying so that
    // large memory sizes do not overflow.
    EXPECT_EQ(status.dwTotalPhys, std::uint64_t{info.totalram} * info.mem_unit);
    EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
    EXPECT_LE(status.dwMemoryLoad, 100u);
}

TEST(SystemInfoTest, OverrideReplacesTheRecordUntilCleared) {
    SYSTEM_INFO real;
    GetSystemInfo(&real);
    EXPECT_GT(real.dwPageSize, 0u);
    EXPECT_GE(real.dwNumberOfProcessors, 1u);
    EXPECT_FALSE(IsSystemInfoOverridden());
    SYSTEM_INFO fake;
    fake.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    fake.wProcessorLevel = 5;
    SetSystemInfoOverride(&fake);
    SYSTEM_INFO seen;
    GetSystemInfo(&seen);
    EXPECT_TRUE(IsSystemInfoOverridden());
    // Only fields that were set on fake are compared, because the rest of it is uninitialised.
    EXPECT_EQ(seen.wProcessorLevel, 5);
    SetSystemInfoOverride(nullptr);
    GetSystemInfo(&seen);
    EXPECT_EQ(seen.wProcessorArchitecture, real.wProcessorArchitecture);
    EXPECT_FALSE(IsSystemInfoOverridden());
}

TEST(SystemInfoTest, TextsDescribeThisMachine) {
    EXPECT_NE(OperatingSystemText().find("Linux"), std::string::npos) << OperatingSystemText();
    EXPECT_NE(ProcessorText().find("processor"), std::string::npos) << ProcessorText();
    // The processor text must not begin with padding.
    EXPECT_NE(ProcessorText().substr(0, 1), " ");
}

}  // namespace
