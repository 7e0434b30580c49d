/*
 * Checks that RegisterWindowMessageA gives one number at or above kFirstRegisteredMessage per
 * name, ignoring case, and the same number from any thread; a null or empty name gives 0 with
 * ERROR_INVALID_PARAMETER.
 */
#include "afx/AFX_Messages.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pal/PAL_Error.h"

namespace {

TEST(RegisterWindowMessageTest, OneNumberPerNameFrom0xC000) {
    const afx::UINT taskbar = afx::RegisterWindowMessageA("TaskbarCreated");
    EXPECT_GE(taskbar, afx::kFirstRegisteredMessage);
    EXPECT_EQ(afx::RegisterWindowMessageA("TaskbarCreated"), taskbar);
    EXPECT_EQ(afx::RegisterWindowMessageA("TASKBARCREATED"), taskbar);
    const afx::UINT other = afx::RegisterWindowMessageA("QuorvelOther");
    EXPECT_GE(other, afx::kFirstRegisteredMessage);
    EXPECT_NE(other, taskbar);
    afx::UINT fromThread = 0;
    // A second thread gets the same number, so the table is shared by the whole process.
    std::thread([&] { fromThread = afx::RegisterWindowMessageA("QuorvelOther"); }).join();
    EXPECT_EQ(fromThread, other);
}

TEST(RegisterWindowMessageTest, NullOrEmptyNameGives87) {
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        // Clearing the error first proves that the call itself sets it.
        pal::SetLastError(0);
        EXPECT_EQ(afx::RegisterWindowMessageA(name), 0u);
        EXPECT_EQ(pal::GetLastError(), pal::ERROR_INVALID_PARAMETER);
    }
}

}  // namespace
