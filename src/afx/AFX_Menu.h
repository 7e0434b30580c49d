// A pop-up menu tracked at the cursor, as the tray icon's menu: the chosen
// item arrives at the owner as a posted WM_COMMAND. User-interface thread
// only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "afx/AFX_Messages.h"

namespace afx {

class Wnd_t;

class PopupMenu_t {
public:
    void AppendItem(UINT id, const std::string& text);
    void AppendSeparator();
    // The item shown bold, chosen by a double click on the tray icon too.
    void SetDefaultItem(UINT id) { defaultId_ = id; }
    // Shows the menu at the cursor and waits until it closes; returns the
    // chosen ID (also posted to the owner) or 0.
    UINT Track(const Wnd_t& owner);

private:
    std::vector<std::pair<UINT, std::string>> items_;  // ID 0: a separator
    UINT defaultId_ = 0;
};

}  // namespace afx
