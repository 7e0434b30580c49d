/*
 * Tests how the error reporter is found and started. Its install directory comes from the
 * InstallDir value under kKey, or else from the program's own directory. Launching runs the
 * ErrorReporter found there with /Mode and /AppName arguments. A shell script written into a
 * scratch directory acts as the reporter and records its arguments and open descriptors in a file
 * that the test polls. The fixture clears the registry value before and after each test, so no
 * test sees another's value. The last tests cover win::FileFound: a name that is absent gives
 * false, but other lookup errors are raised, including one a child run as nobody meets.
 */
#include "err/ERR_LaunchErrorReporter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ErrTestSupport.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_Registry.h"
#include "support/ChildProcess.h"
#include "support/ExpectThrowAt.h"
#include "support/RegistryValue.h"
#include "support/TestRoot.h"
#include "win/WIN_Exception.h"
#include "win/WIN_FoundFile.h"
#include "win/WIN_Utilities.h"

using errtest::FileText;
using errtest::TestProgram;
namespace fs = std::filesystem;

namespace {

const char kKey[] = "Software\\Halvex\\ErrorReporter";

// A stand-in reporter that records its arguments and open descriptors.
void MakeFakeReporter(const std::string& path) {
    // The script prints each argument inside brackets, then a line starting "fds:" with the
    // entries of its /proc fd directory. It writes to launched.tmp and renames it only when done,
    // so the polling test never reads a half-written record.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "out=\"$(dirname \"$0\")/launched\"\n"
                        << "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$out.tmp\"\n"
                        << "printf '\\nfds:' >> \"$out.tmp\"\n"
                        << "ls /proc/$$/fd | tr '\\n' ' ' >> \"$out.tmp\"\n"
                        << "mv \"$out.tmp\" \"$out\"\n";
    // owner_all gives the owner read, write and execute, and execute is needed for the launch to
    // run the script.
    fs::permissions(path, fs::perms::owner_all);
}

// What the reporter in directory recorded (bounded wait for the child).
std::string AwaitLaunch(const std::string& directory) {
    const std::string record = directory + "/launched";
    // Polls at most 1000 times, 10 ms apart, which is about ten seconds. If the record never
    // appears, the expectations on its text fail.
    for (int i = 0; i < 1000 && !fs::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return FileText(record);
}

void SetInstallDir(const std::string& directory) {
    // The data includes the string's terminating NUL, as REG_SZ data is stored.
    testsupport::SetRegistryValue(kKey, "InstallDir", pal::REG_SZ,
                                  directory + std::string(1, '\0'));
}

void RemoveInstallDir() {
    pal::HKEY key = 0;
    // Opening fails when the key is absent, and then there is no value to delete.
    if (pal::RegOpenKeyExA(pal::HKEY_LOCAL_MACHINE, kKey, 0, pal::KEY_ALL_ACCESS, &key) ==
        pal::ERROR_SUCCESS) {
        pal::RegDeleteValueA(key, "InstallDir");
        pal::RegCloseKey(key);
    }
}

class ReporterTest : public ::testing::Test {
protected:
    // Each test gets a new numbered scratch directory and starts with no InstallDir value, so the
    // program-directory fallback applies unless the test sets one.
    void SetUp() override {
        dir_ = errtest::ScratchDirectory() + "/reporter";
        fs::create_directories(dir_);
        RemoveInstallDir();
    }
    void TearDown() override { RemoveInstallDir(); }
    std::string dir_;
};

TEST_F(ReporterTest, StartsTheInstalledReporterWithItsSwitches) {
    MakeFakeReporter(dir_ + "/ErrorReporter");
    SetInstallDir(dir_);
    // The product name holds shell metacharacters. The expectations check that it arrives as one
    // unchanged argument and that no file x was created, so it never passed through a shell.
    const app::ProgramInfo_t program = TestProgram("Beta", "Quorvel Test $(touch x); `y` | z");
    EXPECT_TRUE(err::ErrorReporterSupported(program));
    err::LaunchErrorReporter(0, program);
    const std::string record = AwaitLaunch(dir_);
    EXPECT_EQ(record.substr(0, record.find('\n')),
              "[/Mode][0][/AppName][Quorvel Test $(touch x); `y` | z]");
    // Descriptors 0, 1 and 2 must all be open in the launched process.
    const std::string fds = record.substr(record.find("fds:") + 4);
    EXPECT_FALSE(fs::exists(dir_ + "/x"));
    for (const char* fd : {"0 ", "1 ", "2 "}) {
        EXPECT_NE(fds.find(fd), std::string::npos) << fds;
    }
}

TEST_F(ReporterTest, TheReporterItselfNeverLaunchesOne) {
    MakeFakeReporter(dir_ + "/ErrorReporter");
    SetInstallDir(dir_);
    // A program whose product name is ErrorReporter is refused: support is false, and a launch
    // trips an assertion in the launcher's source.
    const app::ProgramInfo_t reporter = TestProgram("Beta", "ErrorReporter");
    EXPECT_FALSE(err::ErrorReporterSupported(reporter));
    testsupport::ExpectThrowAt<glo::Assert_t>([&] { err::LaunchErrorReporter(0, reporter); },
                                              "src/err/ERR_LaunchErrorReporter.cpp", 30);
    // Mode 2 with an ordinary program trips the assertion at that same source location.
    testsupport::ExpectThrowAt<glo::Assert_t>([&] { err::LaunchErrorReporter(2, TestProgram()); },
                                              "src/err/ERR_LaunchErrorReporter.cpp", 30);
    // Neither refused call may have run the script.
    EXPECT_FALSE(fs::exists(dir_ + "/launched"));
}

TEST_F(ReporterTest, PathFromTheRegistryIsNotNormalised) {
    SetInstallDir(dir_ + "/");
    // The path is the registry text with "/ErrorReporter" appended as is, so a trailing slash
    // yields "//"; the launch still works through that path.
    EXPECT_EQ(err::ErrorReporterPath(), dir_ + "//ErrorReporter");
    MakeFakeReporter(dir_ + "/ErrorReporter");
    err::LaunchErrorReporter(0, TestProgram());
    EXPECT_NE(AwaitLaunch(dir_).find("[/Mode][0]"), std::string::npos);
}

TEST_F(ReporterTest, ADirectoryWithoutTheReporterFailsToLaunch) {
    SetInstallDir(dir_);
    // Support here depends only on a directory being configured, so the launch itself has to fail.
    EXPECT_TRUE(err::ErrorReporterSupported(TestProgram()));  // the file is not checked
    try {
        err::LaunchErrorReporter(0, TestProgram());
        FAIL();
    } catch (const err::ErrorReporterLaunchFailureException_t& e) {
        EXPECT_STREQ(e.SourceFile(), "src/err/ERR_LaunchErrorReporter.cpp");
        EXPECT_EQ(e.SourceLine(), 60);
        // The failure carries the launch's shell result and an empty message.
        EXPECT_EQ(e.shellResult, 2);
        EXPECT_TRUE(e.message.empty());
    }
}

TEST_F(ReporterTest, WithoutTheRegistryTheProgramsDirectoryDecides) {
    // ProgramDirectory ends with a separator, since the file name is appended directly.
    const std::string besideProgram = win::ProgramDirectory() + "ErrorReporter";
    ASSERT_FALSE(fs::exists(besideProgram));
    // Without a registry value, support does depend on the file: false before the script exists,
    // true after.
    EXPECT_FALSE(err::ErrorReporterSupported(TestProgram()));
    EXPECT_EQ(err::ErrorReporterPath(), besideProgram);
    MakeFakeReporter(besideProgram);
    const bool supported = err::ErrorReporterSupported(TestProgram());
    // Removed before the expectation runs, so a failure cannot leave the file beside the program
    // for later tests.
    fs::remove(besideProgram);
    EXPECT_TRUE(supported);
}

TEST(FoundFileTest, SearchErrorsOtherThanNotFoundAreRaised) {
    const std::string dir = errtest::ScratchDirectory();
    std::ofstream(dir + "/file") << "x";
    // A missing file, a missing parent directory and a regular file used as a directory all give
    // false rather than an error.
    EXPECT_TRUE(win::FileFound(dir + "/file"));
    EXPECT_FALSE(win::FileFound(dir + "/missing"));
    EXPECT_FALSE(win::FileFound(dir + "/nodir/missing"));
    EXPECT_FALSE(win::FileFound(dir + "/file/below"));
    // A name the system cannot even look up.
    try {
        // A 300-character path component cannot even be looked up. FileFound raises win::Error_t
        // for it, with a code other than 2, instead of returning false.
        win::FileFound(dir + "/" + std::string(300, 'n') + "/x");
        FAIL();
    } catch (const win::Error_t& e) {
        EXPECT_STREQ(e.SourceFile(), "src/win/WIN_FoundFile.cpp");
        EXPECT_EQ(e.SourceLine(), 88);
        EXPECT_NE(e.code, 2u);
    }
}

// Run as nobody: a directory that user may not search.
TEST(FoundFileChild, DISABLED_UnsearchableDirectoryRaises) {
    // Disabled so that it runs only when started as a child. It takes the directory from
    // ERR_TEST_PRIVATE and exits with status 1 on failure, so the parent sees a nonzero result.
    testsupport::ExpectThrowAt<win::Error_t>(
        [] { win::FileFound(std::string(std::getenv("ERR_TEST_PRIVATE")) + "/ErrorReporter"); },
        "src/win/WIN_FoundFile.cpp", 88);
    if (HasFailure()) {
        std::exit(1);
    }
}

TEST(FoundFileTest, AnUnsearchableDirectoryIsRaisedNotMissing) {
    if (!testsupport::CanRunAsNobody()) {
        GTEST_SKIP() << "needs root to run a child as nobody";
    }
    const std::string dir = errtest::ScratchDirectory() + "/private";
    fs::create_directories(dir);
    std::ofstream(dir + "/ErrorReporter") << "x";
    // The private directory is owner-only while its parent and the run root are opened to all, so
    // the child's lookup is refused only at the last directory.
    fs::permissions(dir, fs::perms::owner_all);
    fs::permissions(fs::path(dir).parent_path(), fs::perms::all);
    fs::permissions(testsupport::RunRoot(), fs::perms::all);
    // Starts this test binary again, running just the disabled child test with ERR_TEST_PRIVATE
    // set; it must exit with status 0.
    const testsupport::Child_t child = testsupport::StartSelf(
        "FoundFileChild.DISABLED_UnsearchableDirectoryRaises", {{"ERR_TEST_PRIVATE", dir}}, true);
    EXPECT_EQ(testsupport::Wait(child), 0);
}

}  // namespace
