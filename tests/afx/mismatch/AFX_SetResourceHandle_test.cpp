// A program whose language module has another file version.
#include "afx/AFX_SetResourceHandle.h"

#include <gtest/gtest.h>

#include "../AfxTestSupport.h"
#include "afx/AFX_WinApp.h"

namespace {

// With one answer of 1 queued, the refusal shows a single OK box with this fixed text and caption,
// returns false and leaves the resource handle null.
TEST(SetResourceHandleTest, MismatchedModuleGivesTheFixedTextAndFalse) {
    afxtest::BoxAnswers_t answers({1});
    EXPECT_FALSE(afx::SetResourceHandle());
    ASSERT_EQ(answers.records.size(), 1u);
    EXPECT_EQ(answers.records[0].text,
              "Incorrect or missing language dll file.  Please reinstall Quorvel_AFXV2101.so.");
    EXPECT_EQ(answers.records[0].caption, "Quorvel");
    EXPECT_EQ(answers.records[0].style, pal::MB_OK);
    EXPECT_EQ(afx::AfxGetResourceHandle(), nullptr);
}

}  // namespace
