/*
 * Runs the ports tool as a shell command against a port daemon that the fixture starts for each
 * test, and checks its exit status and merged output. The tests cover adding, listing and deleting
 * ports, the column layout of the list, refusing to delete an open port, the wording of each
 * failure, and what an unprivileged user may do. RunTool wraps each argument in single quotes, can
 * prefix setpriv to run as nobody, and reads all output before it collects the exit status.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PortDaemon.h"
#include "support/Program.h"
#include "support/TestRoot.h"

namespace {

// Result of one tool run. The status starts at -1, so a Run_t that never ran matches neither the
// tool's success code 0 nor its failure codes 1 and 2.
struct Run_t {
    int status = -1;
    std::string output;  // standard output and error together
};

// Single quotes make each argument reach the tool as one word even when it holds spaces or
// backslashes. The 2>&1 puts standard error into the same stream as standard output.
Run_t RunTool(const std::vector<std::string>& arguments, bool asNobody = false) {
    std::string command = QUORVEL_PORTS_TOOL;
    for (const std::string& argument : arguments) {
        command += " '" + argument + "'";
    }
    std::vector<std::string> argv = {"sh", "-c", command + " 2>&1"};
    // setpriv is put in front of sh, so both the shell and the tool it starts run as
    // nobody:nogroup with no supplementary groups.
    if (asNobody) {
        argv.insert(argv.begin(),
                    {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    }
    testsupport::Program_t tool(argv);
    Run_t run;
    // The output is read before Finish is called, so the run's text is collected first and the
    // exit status second. Both steps are bounded by 20000.
    run.output = tool.ReadOutput(1 << 20, 20000);
    run.status = tool.Finish(false, 20000);
    return run;
}

class PortsTool : public ::testing::Test {
protected:
    // An ASSERT in SetUp stops the test when the daemon fails to start, so no test body runs
    // without one.
    void SetUp() override { ASSERT_TRUE(daemon_.Start()); }
    testsupport::PortDaemon_t daemon_;
};

TEST_F(PortsTool, AddsListsAndDeletesAPort) {
    Run_t add = RunTool({"add", "com5"});
    EXPECT_EQ(add.status, 0) << add.output;
    // The name is given as "com5" but reported as COM5, so the tool upper-cases it, and it prints
    // the port's path as the daemon gives it.
    EXPECT_EQ(add.output, "added COM5 at " + daemon_.PortPath("COM5") + "\n");
    Run_t list = RunTool({"list"});
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("COM5"), std::string::npos) << list.output;
    // A listed port row shows its path linked to a /dev/pts pseudo-terminal.
    EXPECT_NE(list.output.find(daemon_.PortPath("COM5") + " -> /dev/pts/"), std::string::npos);
    Run_t removed = RunTool({"delete", "COM5"});
    EXPECT_EQ(removed.status, 0) << removed.output;
    EXPECT_EQ(RunTool({"list"}).output.find("COM5"), std::string::npos);
}

TEST_F(PortsTool, ListsInColumnsWhateverTheLengths) {
    ASSERT_EQ(RunTool({"add", "A"}).status, 0);
    // This 60-character name is much longer than "A", so the list has to widen its columns to fit
    // it.
    ASSERT_EQ(RunTool({"add", std::string(60, 'L')}).status, 0);
    const Run_t list = RunTool({"list"});
    ASSERT_EQ(list.status, 0) << list.output;
    // The header and both rows: the columns start where the header's do.
    std::istringstream text(list.output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    // Three lines are expected: the header, the row for A and the row for the long name. A wrapped
    // row would add a line and fail here.
    ASSERT_EQ(lines.size(), 3u) << list.output;
    const std::size_t path = lines[0].find("PATH");
    for (const std::string& line : lines) {
        // Every line has the same length, and in every line the PATH column starts at the same
        // offset with a space before it. Both hold only if each cell is padded to the widest one.
        EXPECT_EQ(line.size(), lines[0].size()) << list.output;
        EXPECT_EQ(line[path - 1], ' ') << list.output;
        EXPECT_NE(line[path], ' ') << list.output;
    }
}

TEST_F(PortsTool, RefusesToDeleteAPortInUseUnlessForced) {
    ASSERT_EQ(RunTool({"add", "COM6"}).status, 0);
    {
        // socat holds the port open in raw mode until this block ends and destroys it.
        testsupport::Program_t socat(
            {"socat", "-u", "FILE:" + daemon_.PortPath("COM6") + ",raw,echo=0", "STDOUT"});
        Run_t refused;
        // The daemon counts socat's open within milliseconds; give it a bound.
        for (int i = 0; i < 100 && refused.output.find("in use") == std::string::npos; ++i) {
            refused = RunTool({"delete", "COM6"});
            if (refused.status == 0) {
                break;
            }
        }
        EXPECT_EQ(refused.status, 1) << refused.output;
        EXPECT_NE(refused.output.find("COM6 is in use"), std::string::npos) << refused.output;
        // --force deletes the port even though socat still holds it open.
        EXPECT_EQ(RunTool({"delete", "--force", "COM6"}).status, 0);
    }
}

TEST_F(PortsTool, NamesEveryFailureInWords) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string text;
    };
    // Status 1 marks a failed operation, 2 a usage error and 0 help. Each case only needs its text
    // to appear somewhere in the output.
    const std::vector<Case> cases = {
        {{"add", "../escape"}, 1, "syntax is incorrect. (error 123)"},
        {{"add", std::string(81, 'A')}, 1, "The parameter is incorrect. (error 87)"},
        {{"delete", "COM9"}, 1, "cannot delete COM9: The system cannot find the file specified."},
        {{"frobnicate"}, 2, "usage: quorvel-ports list"},
        {{"add"}, 2, "usage:"},
        {{"--help"}, 0, "quorvel-ports add NAME"},
        {{"--help"}, 0, "quorvel-ports --help | --version"},
    };
    for (const Case& c : cases) {
        const Run_t run = RunTool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments[0] << ": " << run.output;
        EXPECT_NE(run.output.find(c.text), std::string::npos) << run.output;
    }
    // The version block's version and build type.
    const Run_t version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    // regex_match must match the whole output: four dot-separated numbers, one of four build
    // types, and exactly one trailing newline.
    EXPECT_TRUE(std::regex_match(version.output,
                                 std::regex("quorvel-ports [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+ "
                                            "(Release|Beta|Alpha|Internal)\n")))
        << version.output;
}

TEST_F(PortsTool, AnUnprivilegedUserMayListButNotAdd) {
    // Becoming nobody needs root, so without it the test is skipped rather than failed.
    if (!testsupport::CanRunAsNobody()) {
        GTEST_SKIP() << "needs root to become nobody";
    }
    // COM7 is added by the test's own user before any access is narrowed.
    ASSERT_EQ(RunTool({"add", "COM7"}).status, 0);
    // nobody must reach the socket through the test's directories.
    ::chmod(testsupport::RunRoot().c_str(), 0711);
    ::chmod(daemon_.Root().c_str(), 0711);
    // Run as nobody, add fails with status 1 and an access message, yet list succeeds and still
    // shows COM7.
    const Run_t add = RunTool({"add", "COM8"}, true);
    EXPECT_EQ(add.status, 1) << add.output;
    EXPECT_NE(add.output.find("Access is denied. (error 5)"), std::string::npos) << add.output;
    const Run_t list = RunTool({"list"}, true);
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("COM7"), std::string::npos) << list.output;
}

}  // namespace
