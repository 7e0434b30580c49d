// Unpacks fatal-dialog calls on the user-interface thread and forwards them
// to the dialog.
#pragma once

#include "dio/DIO_Interfaces.h"
#include "err/ERR_FatalDialogIntf.h"

namespace err {

class FatalDialogRef_t : public dio::ReferenceIntf_t {
public:
    explicit FatalDialogRef_t(FatalDialogIntf_t* target) : target_(target) {}  // not owned

    // Method 0, synchronous only. Other numbers: line 80 (this entry) or 57;
    // an asynchronous call or bytes left over (111) are refused before the
    // target is called.
    void Call(dio::Stack_t* stack) override { Serve(*stack, 80); }
    void Call(dio::Stack_t& stack) override { Serve(stack, 57); }

private:
    void Serve(dio::Stack_t& stack, unsigned unknownMethodLine);

    FatalDialogIntf_t* target_;
};

}  // namespace err
