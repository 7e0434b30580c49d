/*
 * Serves message-box calls that arrive packed on a dio stack. The method key is popped first, then
 * the arguments are checked and handed to the target. A synchronous Show leaves its result and the
 * method key on the stack. ShowNoWait signals the reply event before the box appears.
 */
#include "tui/TUI_MessageBoxRef.h"

#include "dio/DIO_Exception.h"
#include "thr/THR_Event.h"

namespace tui {
namespace {

struct Arguments_t {
    std::string text;
    std::uint32_t type = 0;
    std::uint32_t helpId = 0;
};

Arguments_t PopArguments(dio::Stack_t& stack, unsigned emptyLine) {
    Arguments_t arguments;
    // Pops in reverse of the proxy's push order (text, type, helpId); bytes left over fail the
    // check.
    stack.Pop(arguments.helpId).Pop(arguments.type).Pop(arguments.text);
    dio::Check(stack.Size() == 0, __FILE__, emptyLine);
    return arguments;
}

}  // namespace

void MessageBoxRef_t::Serve(dio::Stack_t& stack, unsigned unknownMethodLine) {
    dio::Key_t method{};
    stack.Pop(method);
    const bool synchronous = !stack.IsAsynchronous();
    if (method.value == kShowMethod) {
        dio::Check(synchronous, __FILE__, __LINE__);
        const Arguments_t arguments = PopArguments(stack, 97);
        stack.Push(target_->Show(arguments.text, arguments.type, arguments.helpId));
    } else if (method.value == kShowNoWaitMethod) {
        dio::Check(!synchronous && stack.ReplyEvent() != nullptr, __FILE__, __LINE__);
        const Arguments_t arguments = PopArguments(stack, 116);
        stack.ReplyEvent()->Set();  // the stack is not touched after this
        target_->ShowNoWait(arguments.text, arguments.type, arguments.helpId);
    } else {
        throw dio::Exception_t(__FILE__, unknownMethodLine, {});
    }
    if (synchronous) {
        stack.Push(method);
    }
}

}  // namespace tui
