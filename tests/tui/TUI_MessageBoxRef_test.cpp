/*
 * Tests the message box's remote call path. A ProxyMessageBox_t sends Show and ShowNoWait through
 * a RemoteReference_t and UIAccessPoint_t to the MessageBoxRef_t registered on a UIStandIn, which
 * calls a ScriptedBox. The first test checks that answers and arguments arrive unchanged. The
 * second hands MessageBoxRef_t malformed call stacks directly and checks that each throws a
 * dio::Exception_t at its expected place, before anything is shown or a reply is signalled.
 */
#include "tui/TUI_MessageBoxRef.h"

#include <gtest/gtest.h>

#include <future>

#include "dio/DIO_Exception.h"
#include "dio/DIO_RemoteReference.h"
#include "dio/DIO_UIAccessPoint.h"
#include "pal/PAL_Sync.h"
#include "support/ExpectThrowAt.h"
#include "support/UIStandIn.h"
#include "tui/TUI_ProxyMessageBox.h"

using testsupport::ExpectThrowAt;

namespace {

constexpr dio::ObjectKey_t kBoxKey{tui::kMessageBoxObject, tui::kMessageBoxInstance};

// The user's part: records what the box was asked to show and answers.
class ScriptedBox : public tui::MessageBoxIntf_t {
public:
    // Records each call as text|type|helpId in decimal, so type 0x30 with help id 4711 appears as
    // 48|4711.
    std::int32_t Show(const std::string& text, std::uint32_t type, std::uint32_t helpId) override {
        shown.push_back(text + "|" + std::to_string(type) + "|" + std::to_string(helpId));
        return answer;
    }
    // Blocks after recording until release is set, so the user-interface side stays busy while the
    // proxy's caller must already have returned.
    void ShowNoWait(const std::string& text, std::uint32_t type, std::uint32_t helpId) override {
        Show(text, type, helpId);
        if (release != nullptr) {
            pal::WaitForSingleObject(release->GetHandle(), pal::INFINITE);
        }
    }
    std::vector<std::string> shown;
    std::int32_t answer = 1;  // OK
    thr::Event_t* release = nullptr;
};

TEST(MessageBoxProxyTest, ShowReturnsTheAnswerWithTheArgumentsIntact) {
    diotest::UIStandIn ui;
    ScriptedBox box;
    tui::MessageBoxRef_t boxRef(&box);
    ui.Register(kBoxKey, &boxRef);
    thr::Event_t stop(nullptr, true, false, nullptr);
    dio::UIAccessPoint_t accessPoint(ui.Window(), diotest::kCallMessage, stop);
    dio::RemoteReference_t reference(kBoxKey, &accessPoint);
    tui::ProxyMessageBox_t proxy(&reference);

    // Quotes, non-ASCII bytes, a newline and a percent sign check that the text reaches the box
    // byte for byte.
    const std::string text = "Port \"COM5\" in use: \xC3\xBC\n%0";
    EXPECT_EQ(proxy.Show("x", 0, 0), 1);
    box.answer = 7;
    EXPECT_EQ(proxy.Show(text, 0x30, 4711), 7);

    thr::Event_t release(nullptr, true, false, nullptr);
    box.release = &release;
    proxy.ShowNoWait("later", 0x40, 0);  // returns while the box is still open
    release.Set();
    ui.Run([] {});
    // The ShowNoWait call comes last, with its 0x40 type shown as 64.
    EXPECT_EQ(box.shown, (std::vector<std::string>{"x|0|0", text + "|48|4711", "later|64|0"}));
}

// A call's stack as the user-interface side receives it.
std::unique_ptr<dio::Stack_t> CallStack(std::uint32_t method, bool asynchronous,
                                        const std::string& text) {
    // Pushed bottom to top: the text, two zero words, then the method key on top, the layout these
    // tests use for a call.
    auto stack = std::make_unique<dio::Stack_t>(asynchronous);
    stack->Push(text);
    stack->Push(std::uint32_t{0});
    stack->Push(std::uint32_t{0});
    stack->Push(dio::Key_t{method});
    return stack;
}

TEST(MessageBoxRefTest, RefusesWhatNoProxySendsBeforeShowingAnything) {
    ScriptedBox box;
    tui::MessageBoxRef_t boxRef(&box);
    thr::Event_t reply(nullptr, false, false, nullptr);
    const char* file = "src/tui/TUI_MessageBoxRef.cpp";
    // The reference and pointer forms of Call each throw from their own site before any method
    // runs.
    ExpectThrowAt<dio::Exception_t>([&] { boxRef.Call(*CallStack(2, false, "a")); }, file, 42);
    ExpectThrowAt<dio::Exception_t>([&] { boxRef.Call(CallStack(2, false, "a").get()); }, file, 74);
    for (std::uint32_t method : {0u, 1u}) {
        dio::Stack_t stack(method == 1);
        stack.SetReplyEvent(&reply);
        stack.Push(true);  // one byte more than the call has, at the bottom
        stack.Push(std::string("a"));
        stack.Push(std::uint32_t{0});
        stack.Push(std::uint32_t{0});
        stack.Push(dio::Key_t{method});
        // Methods 0 and 1 each reject the extra byte at a different site.
        ExpectThrowAt<dio::Exception_t>([&] { boxRef.Call(stack); }, file, method == 0 ? 97 : 116);
    }
    for (std::uint32_t method : {0u, 1u}) {
        auto stack = CallStack(method, method == 0, "a");  // the wrong flag
        stack->SetReplyEvent(&reply);
        // A stack whose asynchronous flag contradicts its method is refused too.
        EXPECT_THROW(boxRef.Call(*stack), dio::Exception_t);
    }
    // None of the refusals reached the box or signalled the reply event.
    EXPECT_TRUE(box.shown.empty());
    EXPECT_FALSE(reply.IsSet());
}

}  // namespace
