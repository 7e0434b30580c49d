// A frameless window that shows one bitmap of the resource module, centred
// on a screen's work area (or the whole desktop), never focused and
// disabled, with a hook to draw over the bitmap. Lives until its owner
// deletes it. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "afx/AFX_Wnd.h"
#include "gdi/GDI_Bitmap.h"

class QScreen;

namespace afx {

class SplashWindow_t : public Wnd_t {
public:
    // Shows the window at once. A missing bitmap throws gdi::RenderFailed_t
    // (line 54) and leaves no window.
    SplashWindow_t(std::uint16_t bitmapId, QScreen* monitor);
    ~SplashWindow_t() override;

    // Called at the end of every paint, after the bitmap.
    virtual void PaintOverlay(gdi::DC_t& dc);

    // Paints now; for derived classes whose overlay needs their own state
    // (the constructor's paint runs before that exists).
    void Update();

private:
    class Widget_t;
    gdi::Bitmap_t bitmap_;
    std::uint16_t bitmapId_;
    QScreen* monitor_;
    std::unique_ptr<QWidget> widget_;
};

}  // namespace afx
