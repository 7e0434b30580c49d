/*
 * Pushes the object and then the instance number, so the access point pops the instance first.
 * After a synchronous call it checks that the same key came back.
 */
#include "dio/DIO_RemoteReference.h"

#include "dio/DIO_Exception.h"

namespace dio {

void RemoteReference_t::Call(Stack_t& stack) {
    stack.Push(Key_t{key_.object});
    stack.Push(Key_t{key_.instance});
    const bool synchronous = !stack.IsAsynchronous();
    accessPoint_->Call(stack);
    if (synchronous) {
        Key_t instance{};
        Key_t object{};
        stack.Pop(instance).Pop(object);
        Check(instance.value == key_.instance && object.value == key_.object, __FILE__, 101);
    }
}

}  // namespace dio
