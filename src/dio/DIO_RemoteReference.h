// A worker's reference to an object registered on the user-interface side.
#pragma once

#include "dio/DIO_Interfaces.h"

namespace dio {

class RemoteReference_t : public ReferenceIntf_t {
public:
    // The access point is not owned.
    RemoteReference_t(const ObjectKey_t& key, AccessPointIntf_t* accessPoint)
        : key_(key), accessPoint_(accessPoint) {}

    // Pushes the key, calls the access point and, for a synchronous call,
    // checks the key that comes back (line 101).
    void Call(Stack_t* stack) override { Call(*stack); }
    void Call(Stack_t& stack) override;

private:
    ObjectKey_t key_;
    AccessPointIntf_t* accessPoint_;
};

}  // namespace dio
