// Message boxes, modal on the user-interface thread: the application box
// (caption "Quorvel", owned by the main window) and the plain box for texts
// shown before the resource module exists. Core code reaches them through
// pal::MessageBoxA once InstallMessageBoxHandler has run.
#pragma once

#include <functional>
#include <string>

#include "pal/PAL_MessageBox.h"

class QWidget;

namespace afx {

constexpr pal::UINT MB_YESNOCANCEL = 0x3;
constexpr pal::UINT MB_ICONQUESTION = 0x20;
constexpr pal::UINT MB_DEFBUTTON2 = 0x100;

struct MessageBoxRecord_t {
    std::string caption;
    std::string text;
    pal::UINT style = 0;
};

// The test seam: while one is set, each box is handed to it unshown and its
// result is the answer. Returns the previous seam.
using MessageBoxSeam_t = std::function<int(const MessageBoxRecord_t&)>;
MessageBoxSeam_t SetMessageBoxSeam(MessageBoxSeam_t seam);

// OK, OK/Cancel, Yes/No, Yes/No/Cancel with the icon of the style; returns
// 1, 2, 6 or 7. A handler failure during the box comes out here.
int AfxMessageBox(const std::string& text, pal::UINT style = pal::MB_OK);
// A null caption gives the system's default caption.
int MessageBox(QWidget* owner, const std::string& text, const char* caption, pal::UINT style);

// Routes pal::MessageBoxA to these boxes; a call from another thread waits
// for the box on the user-interface thread. Call on that thread.
void InstallMessageBoxHandler();

}  // namespace afx
