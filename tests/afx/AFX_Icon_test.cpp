/*
 * Checks icon loading by resource ID, the lookup of icons by handle, and the system metrics for
 * icons and the screen. A second load of the same ID must give the same handle.
 */
#include "afx/AFX_Icon.h"

#include <gtest/gtest.h>

#include <QIcon>

#include "afx/AFX_Wnd.h"
#include "pal/PAL_Error.h"

namespace {

TEST(IconTest, IconsOfTheResourceModuleByHandle) {
    const afx::HICON icon = afx::LoadIconA(100);
    ASSERT_NE(icon, 0u);
    EXPECT_EQ(afx::LoadIconA(100), icon);  // loaded once
    ASSERT_NE(afx::IconFromHandle(icon), nullptr);
    EXPECT_FALSE(afx::IconFromHandle(icon)->isNull());
    EXPECT_EQ(afx::IconFromHandle(0), nullptr);
    // A handle that was never handed out gives null, like handle 0.
    EXPECT_EQ(afx::IconFromHandle(icon + 1000), nullptr);
    // The last error is cleared first, so a nonzero value proves the failed load set it.
    pal::SetLastError(0);
    EXPECT_EQ(afx::LoadIconA(4711), 0u);
    EXPECT_NE(pal::GetLastError(), 0u);
}

TEST(IconTest, SystemMetricsOfIconsAndScreen) {
    for (const int index : {afx::SM_CXICON, afx::SM_CYICON, afx::SM_CXSMICON, afx::SM_CYSMICON,
                            afx::SM_CXSCREEN, afx::SM_CYSCREEN}) {
        EXPECT_GT(afx::GetSystemMetrics(index), 0) << index;
    }
    EXPECT_GT(afx::GetSystemMetrics(afx::SM_CXICON), afx::GetSystemMetrics(afx::SM_CXSMICON));
}

}  // namespace
