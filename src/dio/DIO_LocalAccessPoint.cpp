/*
 * Routes each call on the stack to the reference registered under its object and instance key,
 * then restores the key for synchronous callers.
 */
#include "dio/DIO_LocalAccessPoint.h"

#include "dio/DIO_Exception.h"

namespace dio {

void LocalAccessPoint_t::Register(const ObjectKey_t& key, ReferenceIntf_t* reference) {
    Check(references_.emplace(key, reference).second, __FILE__, 64);
}

void LocalAccessPoint_t::Call(Stack_t& stack) {
    Key_t instance{};
    Key_t object{};
    // RemoteReference pushes the object and then the instance, so the instance comes off first.
    stack.Pop(instance).Pop(object);
    const auto found = references_.find(ObjectKey_t{object.value, instance.value});
    Check(found != references_.end(), __FILE__, 41);
    const bool synchronous = !stack.IsAsynchronous();
    found->second->Call(stack);
    // Only a synchronous caller pops and compares the key afterwards, so the key is pushed back
    // only then.
    if (synchronous) {
        stack.Push(object);
        stack.Push(instance);
    }
}

}  // namespace dio
