// The user-interface end of the call channel: dispatches each call to the
// object registered under its key. Used on the user-interface thread only.
#pragma once

#include <map>

#include "dio/DIO_Interfaces.h"

namespace dio {

class LocalAccessPoint_t : public AccessPointIntf_t {
public:
    // Registered once, at the owner's construction; not owned. A key that is
    // already registered fails the check (line 64).
    void Register(const ObjectKey_t& key, ReferenceIntf_t* reference);
    // Pops the key (an unregistered one fails the check, line 41), calls the
    // object and, for a synchronous call, pushes the key back.
    void Call(Stack_t& stack) override;

private:
    std::map<ObjectKey_t, ReferenceIntf_t*> references_;
};

}  // namespace dio
