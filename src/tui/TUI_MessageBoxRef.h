// Unpacks message-box calls on the user-interface thread and forwards them
// to the direct implementation.
#pragma once

#include "dio/DIO_Interfaces.h"
#include "tui/TUI_MessageBoxIntf.h"

namespace tui {

class MessageBoxRef_t : public dio::ReferenceIntf_t {
public:
    explicit MessageBoxRef_t(MessageBoxIntf_t* target) : target_(target) {}  // not owned

    // Method 0 (synchronous) or 1 (asynchronous; the worker is released
    // before the box is shown). Other numbers: line 74 (this entry) or 42;
    // a flag that does not suit the method, or bytes left over after the
    // arguments (97, 116), are refused before the target is called.
    void Call(dio::Stack_t* stack) override { Serve(*stack, 74); }
    void Call(dio::Stack_t& stack) override { Serve(stack, 42); }

private:
    void Serve(dio::Stack_t& stack, unsigned unknownMethodLine);

    MessageBoxIntf_t* target_;
};

}  // namespace tui
