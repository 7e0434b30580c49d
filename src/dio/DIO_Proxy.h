// The non-virtual base of every proxy: sends a method call to a reference.
#pragma once

#include <cstdint>

#include "dio/DIO_Interfaces.h"

namespace dio {

class Proxy_t {
public:
    explicit Proxy_t(ReferenceIntf_t* reference) : reference_(reference) {}

protected:
    // Pushes the method number, calls the reference and, for a synchronous
    // call, checks the method number that comes back (line 62).
    void Call(std::uint32_t method, Stack_t& stack);

private:
    ReferenceIntf_t* reference_;  // not owned
};

}  // namespace dio
