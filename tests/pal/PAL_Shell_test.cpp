/*
 * Tests command-line splitting and program launching. SplitCommandLineTest checks the Windows
 * argument rules against a table of lines, including that shell metacharacters are plain text.
 * ShellTest writes a small shell script into a fresh test directory; the script records its
 * arguments, its open descriptors and its process id into a file next to itself. The launch test
 * runs it through ShellExecuteA and reads that record. It checks that the arguments arrived split
 * by those rules and not by a shell, that a descriptor left open without close-on-exec was not
 * inherited, and that the child is reaped without the test waiting for it. A second test maps each
 * kind of failure to the small numeric result the shell call gives.
 */
#include "pal/PAL_Shell.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/TestRoot.h"

using namespace pal;
namespace fs = std::filesystem;

namespace {

TEST(SplitCommandLineTest, WindowsRules) {
    struct Case {
        const char* line;
        std::vector<std::string> arguments;
    };
    // Three backslashes before a quote give one backslash and a literal quote. Two backslashes
    // before a quote give one backslash, and the quote toggles quoting. Backslashes not before a
    // quote stay as written. A doubled quote inside quotes is one literal quote. The last line
    // shows that ; $( ` | & > are ordinary characters, split only at spaces.
    const Case cases[] = {
        {"", {}},
        {"  a   b\tc ", {"a", "b", "c"}},
        {R"( /Mode 0 /AppName "Quorvel Test")", {"/Mode", "0", "/AppName", "Quorvel Test"}},
        {R"("a b"c d)", {"a bc", "d"}},
        {R"(a\\\"b)", {"a\\\"b"}},
        {R"("a\\" b)", {"a\\", "b"}},
        {R"(a\b\\c)", {"a\\b\\\\c"}},
        {R"("say ""hi""")", {"say \"hi\""}},
        {R"("")", {""}},
        {R"(; $(rm -rf x) `y` | & > z)", {";", "$(rm", "-rf", "x)", "`y`", "|", "&", ">", "z"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.line;
    }
}

// A program that records its arguments, open descriptors and process id.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::FreshRoot() + "/shell";
        fs::create_directories(dir_);
        program_ = dir_ + "/recorder";
        // The record goes to a temporary name and is renamed only at the end, so the .out file
        // appears complete or not at all.
        std::ofstream(program_)
            << "#!/bin/sh\n"
            << "out=\"$0.out\"\n"
            << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
            << "printf 'fds:' >> \"$out.tmp\"\n"
            << "ls /proc/$$/fd | tr '\\n' ' ' >> \"$out.tmp\"\n"
            << "printf '\\npid:%s\\n' $$ >> \"$out.tmp\"\n"
            << "mv \"$out.tmp\" \"$out\"\n";
        // owner_all includes the execute bit, without which the launch would be refused.
        fs::permissions(program_, fs::perms::owner_all);
    }

    // What the program recorded, once it has (bounded: the child is ours).
    std::string AwaitRecord() {
        const std::string out = program_ + ".out";
        // Waits up to 1000 × 10 ms = 10 s; if the file never appears, the text is empty and the
        // later expectations fail.
        for (int i = 0; i < 1000 && !fs::exists(out); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream file(out);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string dir_;
    std::string program_;
};

TEST_F(ShellTest, StartsTheProgramWithSplitArgumentsAndNoExtraDescriptors) {
    // Opened without close-on-exec and duplicated onto 77, so descriptor 77 would pass to the
    // child unless the launcher drops extra descriptors itself.
    const int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC
    ASSERT_GE(::dup2(leaked, 77), 0);
    const HINSTANCE result =
        ShellExecuteA(0, "open", program_.c_str(), R"( /Mode 0 /AppName "Quorvel $(Test) ;|")",
                      nullptr, SW_SHOWNORMAL);
    ::close(77);
    ::close(leaked);
    // Results above 32 mean success, as with the Windows shell call.
    EXPECT_GT(result, 32);
    const std::string record = AwaitRecord();
    EXPECT_EQ(record.substr(0, record.find("fds:")), "/Mode\n0\n/AppName\nQuorvel $(Test) ;|\n");
    const std::string fds = record.substr(record.find("fds:") + 4);
    // Spaces on both sides stop numbers such as 177 or 770 from matching.
    EXPECT_EQ(fds.find(" 77 "), std::string::npos) << fds;

    // Reaped without our wait: the process disappears by itself.
    const pid_t pid = std::stoi(record.substr(record.find("pid:") + 4));
    // pidfd_open is called through syscall directly; if it is unavailable the result is negative
    // and the test relies on the /proc loop alone.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd ended{pidfd, POLLIN, 0};
        // A pidfd becomes readable once the process has exited; the wait is bounded at 10 s.
        EXPECT_EQ(::poll(&ended, 1, 10000), 1);
        ::close(pidfd);
    }
    bool gone = false;
    // /proc/<pid> remains while the process is an unreaped zombie, so its disappearance shows
    // someone reaped it; the check runs up to 1000 × 5 ms.
    for (int i = 0; i < 1000 && !gone; ++i) {
        gone = !fs::exists("/proc/" + std::to_string(pid));
        if (!gone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    EXPECT_TRUE(gone) << "zombie " << pid;
}

TEST_F(ShellTest, FailuresGiveTheShellsSmallCodes) {
    const std::string text = dir_ + "/text";
    std::ofstream(text) << "not a program\n";
    // Readable and writable but without an execute bit.
    fs::permissions(text, fs::perms::owner_read | fs::perms::owner_write);
    const std::string garbage = dir_ + "/garbage";
    // An executable file whose content is not a loadable program, so the launch fails for format
    // rather than for access.
    std::ofstream(garbage) << "\x7f"
                              "ELFgarbage";
    fs::permissions(garbage, fs::perms::owner_all);
    struct Case {
        const char* verb;
        std::string file;
        const char* directory;
        HINSTANCE result;
    };
    const std::string nodir = dir_ + "/nodir";
    // A missing file gives file-not-found, and so does an empty name. A missing parent directory
    // or a missing working directory gives path-not-found. A directory or a file without an
    // execute bit gives access denied. Any verb other than open gives no association.
    const Case cases[] = {
        {"open", dir_ + "/missing", nullptr, SE_ERR_FNF},
        {"open", dir_ + "/nodir/missing", nullptr, SE_ERR_PNF},
        {"open", program_, nodir.c_str(), SE_ERR_PNF},
        {"open", dir_, nullptr, SE_ERR_ACCESSDENIED},
        {"open", garbage, nullptr, ERROR_BAD_FORMAT_RESULT},
        {"edit", program_, nullptr, SE_ERR_NOASSOC},
        {"open", "", nullptr, SE_ERR_FNF},
        {"open", text, nullptr, SE_ERR_ACCESSDENIED},  // no execute bit, even for root
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShellExecuteA(0, c.verb, c.file.c_str(), "", c.directory, SW_SHOWNORMAL),
                  c.result)
            << c.file;
    }
}

}  // namespace
