// Runs posted calls on the user-interface thread. The window that owns it
// routes every call message to Serve and returns 0.
#pragma once

#include "dio/DIO_LocalAccessPoint.h"
#include "pal/PAL_Window.h"

namespace dio {

class UIServer_t {
public:
    explicit UIServer_t(LocalAccessPoint_t* accessPoint) : accessPoint_(accessPoint) {}

    // wParam is the stack (null: check at line 47), lParam the reply event
    // (null: line 51). Exceptions of the call leave to the caller, and the
    // reply is then never signalled.
    void Serve(pal::WPARAM wParam, pal::LPARAM lParam);

private:
    LocalAccessPoint_t* accessPoint_;  // not owned
};

}  // namespace dio
