/*
 * Turns a posted call message back into its stack and reply event, runs the call through the local
 * access point and, for synchronous calls only, signals the reply so the waiting worker resumes.
 */
#include "dio/DIO_UIServer.h"

#include "dio/DIO_Exception.h"
#include "thr/THR_Event.h"

namespace dio {

void UIServer_t::Serve(pal::WPARAM wParam, pal::LPARAM lParam) {
    auto* stack = reinterpret_cast<Stack_t*>(wParam);
    auto* reply = reinterpret_cast<thr::Event_t*>(lParam);
    Check(stack != nullptr, __FILE__, 47);
    Check(reply != nullptr, __FILE__, 51);
    const bool synchronous = !stack->IsAsynchronous();
    accessPoint_->Call(*stack);
    if (synchronous) {
        reply->Set();
    }
}

}  // namespace dio
