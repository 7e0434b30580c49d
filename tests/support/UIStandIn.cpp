/*
 * Runs a thread that plays the user-interface thread: it creates two message windows, pumps posted
 * messages until told to quit and then destroys both windows. The main window routes kCallMessage
 * to the UI server and records every other message, and each glo::Exception_t that leaves a call,
 * under mutex_, where test threads wait on changed_. The control window runs code that Run posts
 * to it. The constructor returns only once both windows exist, and the destructor sets quit_ and
 * joins the thread.
 */
#include "support/UIStandIn.h"

#include <algorithm>
#include <chrono>

#include "dio/DIO_Exception.h"
#include "pal/PAL_Sync.h"

namespace diotest {
namespace {
constexpr std::uint32_t kRunMessage = 0x9000;
}

// thread_ is declared last, so every member the thread touches is constructed before Main starts.
UIStandIn::UIStandIn() : thread_([this] { Main(); }) {
    // Blocks until Main has set ready_, so Window and Run see created windows.
    pal::WaitForSingleObject(ready_.GetHandle(), pal::INFINITE);
}

UIStandIn::~UIStandIn() {
    quit_.Set();
    thread_.join();
}

void UIStandIn::Main() {
    window_ = pal::CreateMessageWindow([this](pal::HWND, pal::UINT message, pal::WPARAM wParam,
                                              pal::LPARAM lParam) {
        try {
            if (message == kCallMessage) {
                server_.Serve(wParam, lParam);
            } else {
                std::lock_guard<std::mutex> lock(mutex_);
                messages_.push_back(message);
                changed_.notify_all();
            }
        } catch (const glo::Exception_t& e) {
            std::lock_guard<std::mutex> lock(mutex_);
            failures_.push_back(std::string(e.SourceFile()) + ":" + std::to_string(e.SourceLine()));
            changed_.notify_all();
        }
        return pal::LRESULT{0};
    });
    control_ = pal::CreateMessageWindow(
        [](pal::HWND, pal::UINT message, pal::WPARAM wParam, pal::LPARAM lParam) {
            if (message == kRunMessage) {
                (*reinterpret_cast<const std::function<void()>*>(wParam))();
                reinterpret_cast<thr::Event_t*>(lParam)->Set();
            }
            return pal::LRESULT{0};
        });
    ready_.Set();
    const pal::HANDLE quit = quit_.GetHandle();
    // Returns WAIT_OBJECT_0 once quit is set; any other result dispatches the posted messages and
    // waits again.
    while (pal::MsgWaitForMultipleObjects(1, &quit, pal::INFINITE) != pal::WAIT_OBJECT_0) {
        pal::DispatchPostedMessages();
    }
    pal::DestroyWindow(window_);
    pal::DestroyWindow(control_);
}

void UIStandIn::Run(const std::function<void()>& code) {
    thr::Event_t done(nullptr, true, false, nullptr);
    // If the post fails, Run returns without the code having run.
    if (pal::PostMessageA(control_, kRunMessage, reinterpret_cast<pal::WPARAM>(&code),
                          reinterpret_cast<pal::LPARAM>(&done))) {
        pal::WaitForSingleObject(done.GetHandle(), pal::INFINITE);
    }
}

void UIStandIn::Register(const dio::ObjectKey_t& key, dio::ReferenceIntf_t* reference) {
    // Capturing by reference is enough because Run does not return before the code has run.
    Run([&] { local_.Register(key, reference); });
}

void UIStandIn::NestedLoop(pal::HANDLE done) {
    // Pumps the calling thread's posted messages, so a target can block inside a served call while
    // later messages are still dispatched.
    while (pal::MsgWaitForMultipleObjects(1, &done, pal::INFINITE) != pal::WAIT_OBJECT_0) {
        pal::DispatchPostedMessages();
    }
}

void UIStandIn::DestroyWindowNow() {
    Run([this] { pal::DestroyWindow(window_); });
}

std::vector<std::string> UIStandIn::Failures() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}

bool UIStandIn::AwaitFailures(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // With a predicate, wait_for returns its value at the end: false when 10 seconds pass with
    // fewer than count failures.
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return failures_.size() >= count; });
}

std::vector<std::uint32_t> UIStandIn::Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

bool UIStandIn::AwaitMessage(std::uint32_t message) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
        return std::find(messages_.begin(), messages_.end(), message) != messages_.end();
    });
}

void ScriptedRef::Call(dio::Stack_t& stack) {
    dio::Key_t method{};
    std::uint32_t argument = 0;
    stack.Pop(method).Pop(argument);
    // Only methods 0 and 1 pass the check.
    dio::Check(method.value <= 1, "ScriptedRef", 1);
    if (method.value == 1) {
        // The reply event is set before the script runs, and nothing is pushed, so the caller gets
        // its reply without a result.
        stack.ReplyEvent()->Set();
        script_(argument);
        return;
    }
    // The result is pushed first and the method last, so the method ends on top, where Pop found
    // it.
    stack.Push(script_(argument));
    stack.Push(method);
}

}  // namespace diotest
