/*
 * Checks that SetResourceHandle succeeds without raising a box and makes AfxGetResourceHandle
 * return win::ResourceModule(). It also checks that ReportFatalError reaches the handler set with
 * SetFatalErrorHandler, which returns the previous handler so it can be put back.
 */
#include "afx/AFX_SetResourceHandle.h"

#include <gtest/gtest.h>

#include "AfxTestSupport.h"
#include "afx/AFX_WinApp.h"
#include "win/WIN_Utilities.h"

namespace {

TEST(SetResourceHandleTest, MatchingModuleBecomesTheResourceHandle) {
    // With an empty answer queue, any box fails the test.
    const afxtest::BoxAnswers_t noBoxExpected;
    EXPECT_TRUE(afx::SetResourceHandle());
    EXPECT_EQ(afx::AfxGetResourceHandle(), win::ResourceModule());
}

TEST(SetResourceHandleTest, FatalErrorsGoToTheInstalledHandler) {
    std::vector<std::pair<std::string, unsigned>> reported;
    const afx::FatalErrorHandler_t previous = afx::SetFatalErrorHandler(
        [&](const glo::Exception_t& e) { reported.emplace_back(e.SourceFile(), e.SourceLine()); });
    afx::ReportFatalError(glo::Exception_t("src/afx/AFX_SetResourceHandle.cpp", 61, "", ""));
    afx::SetFatalErrorHandler(previous);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].second, 61u);
}

}  // namespace
