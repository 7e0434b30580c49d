/*
 * Shows the application's message box directly with the given text and style flags and ignores the
 * help id. ShowNoWait blocks through Show.
 */
#include "tui/gui/TUI_MessageBox.h"

#include "afx/AFX_MessageBox.h"

namespace tui {

std::int32_t MessageBox_t::Show(const std::string& text, std::uint32_t type,
                                std::uint32_t /*helpId*/) {
    return afx::AfxMessageBox(text, type);
}

void MessageBox_t::ShowNoWait(const std::string& text, std::uint32_t type, std::uint32_t helpId) {
    Show(text, type, helpId);
}

}  // namespace tui
