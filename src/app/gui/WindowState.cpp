/*
 * Pure decisions about the main window, which the dialog's handlers carry out: whether the
 * contents are ready, whether the window sends itself away at start, what a send or restore
 * request does from the current place, and where to centre the window.
 */
#include "app/gui/WindowState.h"

#include "afx/AFX_Messages.h"

namespace app {

bool IsReady(const DialogContents_t& contents) {
    return contents.units > 0 && contents.unitSelected && contents.ports > 0;
}

bool SendsAwayAtStart(const DialogContents_t& contents) {
    return IsReady(contents) && contents.units == 1;
}

SendAction_t WindowState_t::Send(bool ready, bool hasTray) {
    // A window already hidden or minimised ignores a second send.
    if (place_ != Place_t::Shown) {
        return SendAction_t::None;
    }
    if (!ready) {
        return SendAction_t::RefuseNotReady;
    }
    place_ = hasTray ? Place_t::InTray : Place_t::OnTaskBar;
    return hasTray ? SendAction_t::HideToTray : SendAction_t::Minimise;
}

RestoreAction_t WindowState_t::Restore() {
    if (place_ == Place_t::Shown) {
        return RestoreAction_t::BringToFront;
    }
    place_ = Place_t::Shown;
    return RestoreAction_t::Restore;
}

std::uint32_t WindowState_t::FilterWindowPosFlags(std::uint32_t flags) const {
    return Hidden() ? flags & ~afx::SWP_SHOWWINDOW : flags;
}

// Example: a desktop from 0 to 1920 and a window 800 wide give 960 - 400 = 560.
Position_t CentredPosition(const Rect_t& window, const Rect_t& desktop) {
    return {(desktop.left + desktop.right) / 2 - (window.right - window.left) / 2,
            (desktop.top + desktop.bottom) / 2 - (window.bottom - window.top) / 2};
}

}  // namespace app
