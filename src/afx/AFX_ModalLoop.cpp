#include "afx/AFX_ModalLoop.h"

#include "afx/AFX_WinApp.h"

#include <QApplication>
#include <QEventLoop>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <vector>

namespace afx {
namespace {

// The first failure that escaped a handler, until the outermost modal run
// takes it, and the loops running now (innermost last).
struct ModalState {
    std::exception_ptr failure;
    std::vector<ModalLoop_t*> running;
};

ModalState& State() {
    static ModalState state;
    return state;
}

}  // namespace

void GuardedDispatch(const std::function<void()>& call) noexcept {
    try {
        call();
    } catch (...) {
        ModalState& state = State();
        if (!state.failure) {
            state.failure = std::current_exception();
        }
        for (ModalLoop_t* loop : state.running) {
            loop->Exit(-1);
        }
        // A tracked pop-up menu runs a loop of its own: close it, so the
        // modal runs can end.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
    }
}

bool FailurePending() {
    return static_cast<bool>(State().failure);
}

ModalLoop_t::ModalLoop_t() : loop_(new QEventLoop) {}

ModalLoop_t::~ModalLoop_t() {
    delete loop_;
}

int ModalLoop_t::Run() {
    ModalState& state = State();
    if (!state.failure && !exited_) {
        state.running.push_back(this);
        running_ = true;
        loop_->exec(QEventLoop::DialogExec);
        running_ = false;
        std::erase(state.running, this);
    }
    if (state.failure) {
        // An inner run leaves the failure for the guard around its handler,
        // which keeps the first one; the outermost run hands it on.
        std::exception_ptr failure = state.failure;
        if (state.running.empty()) {
            state.failure = nullptr;
            detail::ResumeDrain();
        }
        std::rethrow_exception(failure);
    }
    return code_;
}

void ModalLoop_t::Exit(int code) {
    if (exited_) {
        return;
    }
    exited_ = true;
    code_ = code;
    if (running_) {
        loop_->exit(code);
    }
}

}  // namespace afx
