// The start-up splash: bitmap 117 centred on the desktop, with the program's
// and the port service's copyright notices drawn over its light bottom band.
// User-interface thread only.
#pragma once

#include <array>
#include <string>

#include "afx/AFX_SplashWindow.h"
#include "pal/PAL_Types.h"

namespace app {

class SplashWindow_t : public afx::SplashWindow_t {
public:
    SplashWindow_t();  // bitmap 117, no monitor: centred on the desktop

    // The two notice lines, in the dialog font at height 12, black on a
    // transparent background; the context's state is put back afterwards.
    void PaintOverlay(gdi::DC_t& dc) override;
};

// The two notice lines: the program's copyright notice, then the port
// service's (ours too).
std::array<std::string, 2> SplashNotices();

// Keeps the splash on screen for ms milliseconds on the user-interface
// thread: paint and expose events are delivered, user input waits until the
// time is up (no input handler runs meanwhile).
void HoldSplash(pal::DWORD ms);

}  // namespace app
