/*
 * Tags a call with its method number and, when the call is synchronous, checks that the same
 * number comes back on top of the stack.
 */
#include "dio/DIO_Proxy.h"

#include "dio/DIO_Exception.h"

namespace dio {

void Proxy_t::Call(std::uint32_t method, Stack_t& stack) {
    stack.Push(Key_t{method});
    const bool synchronous = !stack.IsAsynchronous();
    reference_->Call(stack);
    if (synchronous) {
        Key_t returned{};
        stack.Pop(returned);
        Check(returned.value == method, __FILE__, 62);
    }
}

}  // namespace dio
