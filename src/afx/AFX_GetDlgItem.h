// The checked dialog-item lookup.
#pragma once

class QWidget;

namespace afx {

class Wnd_t;

// The dialog's child control whose object name is the ID; a missing one
// fails the internal check.
QWidget* GetDlgItem(const Wnd_t& dialog, int id);
// The same, null when missing.
QWidget* FindDlgItem(const Wnd_t& dialog, int id);

}  // namespace afx
