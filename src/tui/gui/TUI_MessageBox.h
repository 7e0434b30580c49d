// The user-interface side of the message-box service: the application's
// message box (its caption the application name, its owner the main
// window). User-interface thread only; workers reach it through
// tui::MessageBoxRef_t.
#pragma once

#include "tui/TUI_MessageBoxIntf.h"

namespace tui {

class MessageBox_t : public MessageBoxIntf_t {
public:
    std::int32_t Show(const std::string& text, std::uint32_t type, std::uint32_t helpId) override;
    // A direct box always blocks here: the result is dropped.
    void ShowNoWait(const std::string& text, std::uint32_t type, std::uint32_t helpId) override;
};

}  // namespace tui
