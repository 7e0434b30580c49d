// Window messages, commands and keys that the class-library layer delivers,
// with the numbers the system gives them.
#pragma once

#include "pal/PAL_Window.h"

namespace afx {

using pal::HWND;
using pal::LPARAM;
using pal::LRESULT;
using pal::UINT;
using pal::WPARAM;

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_VKEYTOITEM = 0x002E;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_IDLEUPDATECMDUI = 0x036A;
constexpr UINT WM_APP = 0x8000;
// Registered messages are numbered from here.
constexpr UINT kFirstRegisteredMessage = 0xC000;

// WM_SYSCOMMAND commands.
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;

// Commands of the dialog buttons and the notifications of controls.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr UINT BN_CLICKED = 0;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT LBN_SELCHANGE = 1;
constexpr UINT LBN_DBLCLK = 2;
constexpr UINT EN_SETFOCUS = 0x0100;
constexpr UINT EN_CHANGE = 0x0300;

// Virtual keys.
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_DELETE = 0x2E;

// The flag of WINDOWPOS.flags that a WM_WINDOWPOSCHANGING handler clears to
// keep a window hidden.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

// WM_WINDOWPOSCHANGING's lParam points at one of these.
struct WINDOWPOS {
    HWND hwnd = 0;
    HWND hwndInsertAfter = 0;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    UINT flags = 0;
};

constexpr WPARAM MAKEWPARAM(unsigned low, unsigned high) {
    return static_cast<WPARAM>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr unsigned LOWORD(WPARAM value) {
    return static_cast<unsigned>(value & 0xFFFFu);
}
constexpr unsigned HIWORD(WPARAM value) {
    return static_cast<unsigned>((value >> 16) & 0xFFFFu);
}

// One number per name (compared without regard to ASCII case) for the life
// of the process, from 0xC000 up; 0 with 87 for a null or empty name.
// Any thread.
UINT RegisterWindowMessageA(const char* name);

// Negative while the key is held: the Shift and Ctrl state as of the input
// event being handled. User-interface thread only.
short GetKeyState(int virtualKey);

}  // namespace afx
