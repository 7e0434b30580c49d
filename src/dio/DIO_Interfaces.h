// What a cross-thread call is addressed to and carried by.
#pragma once

#include <compare>
#include <cstdint>

#include "dio/DIO_Stack.h"

namespace dio {

// The object number and the instance number; ordered by object first.
struct ObjectKey_t {
    std::uint32_t object = 0;
    std::uint32_t instance = 0;
    auto operator<=>(const ObjectKey_t&) const = default;
};

// An endpoint that carries a call.
class AccessPointIntf_t {
public:
    virtual ~AccessPointIntf_t() = default;
    virtual void Call(Stack_t& stack) = 0;
};

// Something a call can be addressed to. The two entries mean the same; the
// layers of this library use the second.
class ReferenceIntf_t {
public:
    virtual ~ReferenceIntf_t() = default;
    virtual void Call(Stack_t* stack) = 0;
    virtual void Call(Stack_t& stack) = 0;
};

}  // namespace dio
