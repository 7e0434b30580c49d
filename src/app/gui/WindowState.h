// Where the main window is and what sending it away or bringing it back
// decides: the rules alone, without widgets, so that the dialog's handlers
// only carry the decisions out. User-interface thread only.
#pragma once

#include <cstdint>

namespace app {

// What the rules ask of the dialog's lists.
struct DialogContents_t {
    int units = 0;  // entries of the unit list
    bool unitSelected = false;
    int ports = 0;  // entries of the port list
};

// A unit is listed and selected, and a port exists: the bridge can run.
bool IsReady(const DialogContents_t& contents);
// At start-up the dialog goes away at once (with the balloon) when it is
// ready and offers exactly one unit.
bool SendsAwayAtStart(const DialogContents_t& contents);

enum class Place_t {
    Shown,
    InTray,     // hidden, the icon in the notification area
    OnTaskBar,  // minimised, for desktops without a notification area
};

enum class SendAction_t {
    None,            // already away
    RefuseNotReady,  // message 114; the window stays
    HideToTray,      // hide the window, start the bridge
    Minimise,        // no notification area: minimise, start the bridge
};

enum class RestoreAction_t {
    BringToFront,  // it was shown already
    Restore,       // stop the bridge, refresh the units, centre and show
};

class WindowState_t {
public:
    Place_t Place() const { return place_; }
    // The hidden flag: while set, the window must not be shown.
    bool Hidden() const { return place_ == Place_t::InTray; }
    bool Away() const { return place_ != Place_t::Shown; }

    // Send to the notification area (OK, cancel, minimise, start-up).
    SendAction_t Send(bool ready, bool hasTray);
    // Restore (double click, command 32772, the receive thread's end, and
    // un-minimising without a tray). The place is Shown before anything is
    // shown, so the show veto lets the window appear.
    RestoreAction_t Restore();
    // Un-minimising is the restore only for a window minimised by Send.
    bool UnminimiseRestores() const { return place_ == Place_t::OnTaskBar; }
    // WM_WINDOWPOSCHANGING: the proposed flags without SWP_SHOWWINDOW while
    // hidden.
    std::uint32_t FilterWindowPosFlags(std::uint32_t flags) const;

private:
    Place_t place_ = Place_t::Shown;
};

struct Rect_t {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct Position_t {
    int x = 0;
    int y = 0;
};

// The top-left corner that centres window on desktop (integer halves that
// truncate toward zero).
Position_t CentredPosition(const Rect_t& window, const Rect_t& desktop);

}  // namespace app
