/*
 * Packs each message-box call onto a dio stack in the order text, type, helpId, and sends it
 * through the proxy under its method number.
 */
#include "tui/TUI_ProxyMessageBox.h"

namespace tui {

std::int32_t ProxyMessageBox_t::Show(const std::string& text, std::uint32_t type,
                                     std::uint32_t helpId) {
    dio::Stack_t stack(false);
    stack.Push(text);
    stack.Push(type);
    stack.Push(helpId);
    Call(kShowMethod, stack);
    std::int32_t result = 0;
    stack.Pop(result);
    return result;
}

void ProxyMessageBox_t::ShowNoWait(const std::string& text, std::uint32_t type,
                                   std::uint32_t helpId) {
    // Uses an asynchronous stack, because Serve refuses method 1 on a synchronous one.
    dio::Stack_t stack(true);
    stack.Push(text);
    stack.Push(type);
    stack.Push(helpId);
    Call(kShowNoWaitMethod, stack);
}

}  // namespace tui
