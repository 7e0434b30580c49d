/*
 * Tests the message-box replacement. An installed handler receives owner, text, caption and type,
 * and whatever it returns becomes the result. A null caption becomes "Error" and null text becomes
 * empty. With no handler, the box is written as one error log line and the answer is IDOK. Setting
 * a handler returns the previous one so it can be restored. TearDown clears both the handler and
 * the log sink because both are process-wide.
 */
#include "pal/PAL_MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pal/PAL_Log.h"

using namespace pal;

namespace {

// A record of one call, with text and caption copied into strings so it does not depend on the
// caller's buffers.
struct Box_t {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

std::vector<std::string> g_lines;
void CaptureLine(LogLevel_t, const std::string& line) {
    g_lines.push_back(line);
}

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { g_lines.clear(); }
    void TearDown() override {
        SetMessageBoxHandler({});
        SetLogSink(nullptr);
    }
};

TEST_F(MessageBoxTest, HandlerGetsTheBoxAndChoosesTheAnswer) {
    std::vector<Box_t> boxes;
    SetMessageBoxHandler([&](HWND owner, const char* text, const char* caption, UINT type) {
        boxes.push_back({owner, text, caption, type});
        // IDCANCEL differs from the no-handler answer IDOK, which shows that the handler's choice
        // is passed through unchanged.
        return IDCANCEL;
    });
    EXPECT_EQ(MessageBoxA(7, "No port.\n\nCheck.", "ERROR", MB_OKCANCEL), IDCANCEL);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, 7u);
    EXPECT_EQ(boxes[0].text, "No port.\n\nCheck.");
    EXPECT_EQ(boxes[0].caption, "ERROR");
    EXPECT_EQ(boxes[0].type, MB_OKCANCEL);
}

TEST_F(MessageBoxTest, NullCaptionIsTheSystemDefaultAndNullTextIsEmpty) {
    std::vector<Box_t> boxes;
    SetMessageBoxHandler([&](HWND owner, const char* text, const char* caption, UINT type) {
        boxes.push_back({owner, text, caption, type});
        return IDOK;
    });
    MessageBoxA(0, nullptr, nullptr, MB_OK);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "");
}

TEST_F(MessageBoxTest, WithoutHandlerTheBoxIsALogLineAndTheAnswerIsOk) {
    SetLogSink(&CaptureLine);
    // Even for MB_YESNO the answer without a handler is IDOK.
    EXPECT_EQ(MessageBoxA(0, "CreateMutex\nfailed", nullptr, MB_YESNO), IDOK);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_NE(g_lines[0].find("error: "), std::string::npos) << g_lines[0];
    // The caption is quoted and the text's newline is shown as " / ", so one box stays on one log
    // line.
    EXPECT_NE(g_lines[0].find("\"Error\": CreateMutex / failed"), std::string::npos) << g_lines[0];
}

TEST_F(MessageBoxTest, SettingAHandlerReturnsThePreviousOne) {
    SetMessageBoxHandler([](HWND, const char*, const char*, UINT) { return IDYES; });
    MessageBoxHandler_t previous =
        SetMessageBoxHandler([](HWND, const char*, const char*, UINT) { return IDNO; });
    ASSERT_TRUE(previous);
    EXPECT_EQ(MessageBoxA(0, "", "", MB_YESNO), IDNO);
    // Putting the returned handler back restores its answer, IDYES.
    SetMessageBoxHandler(previous);
    EXPECT_EQ(MessageBoxA(0, "", "", MB_YESNO), IDYES);
}

}  // namespace
