// A program whose version block names no language module.
#include "afx/AFX_SetResourceHandle.h"

#include <gtest/gtest.h>

#include "../AfxTestSupport.h"
#include "support/ExpectThrowAt.h"

namespace {

TEST(SetResourceHandleTest, NamelessModuleFailsTheCheckOnTheOptionalName) {
    const afxtest::BoxAnswers_t noBoxExpected;
    testsupport::ExpectThrowAt<glo::Assert_t>([] { afx::SetResourceHandle(); },
                                              "src/glo/GLO_Optional.h", 105);
}

}  // namespace
