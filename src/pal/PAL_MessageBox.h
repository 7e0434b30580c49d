// Message boxes shown by core code (the driver client's fixed texts). The GUI
// layer fills the seam with a real box; without a handler the box becomes a
// log line on standard error and the answer is IDOK.
#pragma once

#include <functional>

#include "pal/PAL_Types.h"

namespace pal {

using HWND = HANDLE;  // the same alias as the window module's

// Buttons and icons (the low bits of the type).
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The caption the system gives a box without one.
constexpr const char* kDefaultMessageBoxCaption = "Error";

// Gets the caption already resolved (never null) and a text that is never
// null; returns the button chosen.
using MessageBoxHandler_t =
    std::function<int(HWND owner, const char* text, const char* caption, UINT type)>;

// Replaces the handler; an empty one restores the log line. Thread-safe; the
// previous handler is returned so a test can put it back.
MessageBoxHandler_t SetMessageBoxHandler(MessageBoxHandler_t handler);

// Any thread. The handler is called outside the seam's lock, so it may block
// (a modal box) or show another box.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

}  // namespace pal
