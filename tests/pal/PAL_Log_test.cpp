/*
 * Tests the logging functions by sending each formatted line to an in-memory sink, so the checks
 * see the exact text. They cover the line layout of tag, process id, level word and message with
 * one trailing newline, the level threshold, the neutralising of control characters, and the
 * parsing of level names. The fixture installs the sink and tag before each test and restores
 * sink, level and tag afterwards, because these are process-wide settings that other tests share.
 */
#include "pal/PAL_Log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace pal;

namespace {

// Filled by Capture and cleared in SetUp, so each test sees only its own lines.
std::vector<std::string> g_lines;
void Capture(LogLevel_t, const std::string& line) {
    g_lines.push_back(line);
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        // Kept so TearDown can put back whatever level was in force before the test changed it.
        saved_ = LogLevel();
        SetLogSink(&Capture);
        SetLogTag("tester");
    }
    void TearDown() override {
        SetLogSink(nullptr);
        SetLogLevel(saved_);
        SetLogTag("quorvel");
    }
    LogLevel_t saved_ = LogLevel_t::Info;
};

TEST_F(LogTest, LineNamesTagPidAndLevel) {
    SetLogLevel(LogLevel_t::Debug);
    Log(LogLevel_t::Warning, "port COM5 added");
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "tester[" + std::to_string(::getpid()) + "]: warning: port COM5 added\n");
}

TEST_F(LogTest, LinesBelowTheThresholdAreDropped) {
    SetLogLevel(LogLevel_t::Warning);
    Log(LogLevel_t::Info, "quiet");
    Log(LogLevel_t::Debug, "quieter");
    Log(LogLevel_t::Error, "loud");
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_NE(g_lines[0].find("error: loud"), std::string::npos);
}

TEST_F(LogTest, ControlCharactersCannotForgeALine) {
    // 33 visible bytes plus the string literal's terminating NUL make the length of 34, so the
    // message also carries a NUL byte along with an embedded newline and an escape byte.
    Log(LogLevel_t::Error, std::string("name\nquorvel[1]: info: forged\x1b[0m", 34));
    ASSERT_EQ(g_lines.size(), 1u);
    // The only newline may be the terminator the logger appends, so the embedded one cannot start
    // a second, forged line.
    EXPECT_EQ(g_lines[0].find('\n'), g_lines[0].size() - 1);
    EXPECT_EQ(g_lines[0].find('\x1b'), std::string::npos);
}

TEST(LogLevelText, ParsesTheFourNamesOnly) {
    EXPECT_EQ(ParseLogLevel("debug"), LogLevel_t::Debug);
    EXPECT_EQ(ParseLogLevel("error"), LogLevel_t::Error);
    // Matching is case-sensitive, and empty text gives no level at all.
    EXPECT_FALSE(ParseLogLevel("ERROR").has_value());
    EXPECT_FALSE(ParseLogLevel("").has_value());
}

}  // namespace
