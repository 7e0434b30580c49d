// Binding a control member to a dialog control by ID.
#pragma once

namespace afx {

class CtrlBase_t;
class Wnd_t;

// Fails the internal check for a bound member, ID 0 or -1, or a control of
// another kind; a missing control throws BadControlInitialization_t naming
// the ID (and the dialog's own control ID when it has one).
void InitControlMember(const Wnd_t& dialog, int id, CtrlBase_t& member);

}  // namespace afx
