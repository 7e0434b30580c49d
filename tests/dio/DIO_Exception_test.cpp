/*
 * Checks three exception types. A Windows error built from the thread's last error, or from an
 * explicit code, carries the system's message text and has the decimal code as its subId. Check
 * returns true on a true condition; on a false one it throws a bare dio::Exception_t that holds
 * only the given file and line. The launch-failure exception keeps a shell result of 2 but raises
 * glo::Assert_t for 33.
 */
#include "dio/DIO_Exception.h"

#include <gtest/gtest.h>

#include "err/ERR_LaunchErrorReporter.h"
#include "pal/PAL_Error.h"

namespace {

TEST(DioExceptionTest, WindowsErrorCarriesTheBareSystemText) {
    pal::SetLastError(1400);
    const dio::WindowsError_t fromLastError(__FILE__, 33);
    EXPECT_EQ(fromLastError.code, 1400u);
    // The message is the system text unchanged, trailing CR LF included, with nothing put in front
    // of it.
    EXPECT_EQ(fromLastError.message, "Invalid window handle.\r\n");
    EXPECT_EQ(fromLastError.subId, "1400");
    const dio::WindowsError_t quota(__FILE__, 33, 1816);
    EXPECT_EQ(quota.message, "Not enough quota is available to process this command.\r\n");
    EXPECT_EQ(quota.subId, "1816");
    // A Windows error captures no stack trace.
    EXPECT_TRUE(quota.stackTrace.empty());
}

TEST(DioExceptionTest, CheckThrowsDioExceptionWithoutMessage) {
    EXPECT_TRUE(dio::Check(true, "f", 1));
    try {
        dio::Check(false, "DIO_Test", 77);
        FAIL();
    } catch (const dio::Exception_t& e) {
        EXPECT_STREQ(e.SourceFile(), "DIO_Test");
        EXPECT_EQ(e.SourceLine(), 77);
        EXPECT_TRUE(e.message.empty());
        EXPECT_TRUE(e.subId.empty());
        EXPECT_TRUE(e.stackTrace.empty());
    }
}

TEST(DioExceptionTest, LaunchFailureHoldsOnlyShellFailures) {
    const err::ErrorReporterLaunchFailureException_t failure("ERR", 60, 2, "");
    EXPECT_EQ(failure.shellResult, 2);
    EXPECT_THROW(err::ErrorReporterLaunchFailureException_t("ERR", 60, 33, ""), glo::Assert_t);
}

}  // namespace
