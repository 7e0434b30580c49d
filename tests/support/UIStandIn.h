// A user-interface thread for the call tests: registers a window, pumps the
// posted messages, routes 0x8001 to the UI server and runs test code on the
// thread. Exceptions that leave the window procedure are recorded, as the
// application's top-level handler would see them.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dio/DIO_LocalAccessPoint.h"
#include "dio/DIO_Stack.h"
#include "dio/DIO_UIServer.h"
#include "pal/PAL_Window.h"
#include "thr/THR_Event.h"

namespace diotest {

constexpr std::uint32_t kCallMessage = 0x8001;

class UIStandIn {
public:
    UIStandIn();
    ~UIStandIn();

    pal::HWND Window() const { return window_; }
    // Runs code on the user-interface thread and waits until it has run
    // (after every message posted before it, whose dispatch has ended).
    void Run(const std::function<void()>& code);
    void Register(const dio::ObjectKey_t& key, dio::ReferenceIntf_t* reference);
    // Pumps until done is set: a modal loop inside a target.
    static void NestedLoop(pal::HANDLE done);
    void DestroyWindowNow();

    // "file:line" of every exception that left a served call.
    std::vector<std::string> Failures();
    // Blocks until count failures were recorded (false after 10 s).
    bool AwaitFailures(std::size_t count);
    // Every other message that reached the main window, in order.
    std::vector<std::uint32_t> Messages();
    // Blocks until the message has reached the main window (false after 10 s).
    bool AwaitMessage(std::uint32_t message);

private:
    void Main();

    dio::LocalAccessPoint_t local_;
    dio::UIServer_t server_{&local_};
    thr::Event_t ready_{nullptr, true, false, nullptr};
    thr::Event_t quit_{nullptr, true, false, nullptr};
    pal::HWND window_ = 0;   // the main window: calls
    pal::HWND control_ = 0;  // runs test code; outlives the main window
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> failures_;    // guarded by mutex_
    std::vector<std::uint32_t> messages_;  // guarded by mutex_
    std::thread thread_;
};

// A registered object for the tests: method 0 takes an unsigned 32-bit
// argument and returns the script's signed result; method 1 does the same
// asynchronously (the reply goes out before the script runs).
class ScriptedRef : public dio::ReferenceIntf_t {
public:
    explicit ScriptedRef(std::function<std::int32_t(std::uint32_t)> script)
        : script_(std::move(script)) {}
    void Call(dio::Stack_t* stack) override { Call(*stack); }
    void Call(dio::Stack_t& stack) override;

private:
    std::function<std::int32_t(std::uint32_t)> script_;
};

}  // namespace diotest
