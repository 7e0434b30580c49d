/*
 * Binds a control member object to the dialog control whose object name is its ID, and lets the
 * member learn when that control goes away. InitControlMember checks its preconditions, looks the
 * control up and hands it to Subclass. Subclass refuses a null, already attached or not accepted
 * control, and otherwise connects to the control's destroyed signal.
 */
#include "afx/AFX_InitControlMember.h"

#include <string>

#include "afx/AFX_Ctrl.h"
#include "afx/AFX_Exception.h"
#include "afx/AFX_GetDlgItem.h"
#include "afx/AFX_Wnd.h"
#include "glo/GLO_Exception.h"

namespace afx {

CtrlBase_t::CtrlBase_t() : alive_(std::make_shared<bool>(true)) {}

CtrlBase_t::~CtrlBase_t() {
    QObject::disconnect(destroyed_);
}

bool CtrlBase_t::Subclass(QWidget* control) {
    if (control == nullptr || widget_ != nullptr || !Accepts(control)) {
        return false;
    }
    widget_ = control;
    // No context object: the member may die before the control or after.
    std::weak_ptr<bool> alive = alive_;
    // The weak flag expires when the member is destroyed, so a destroyed signal arriving after
    // that leaves the freed member untouched; the destructor also drops the connection.
    destroyed_ = QObject::connect(control, &QObject::destroyed, [this, alive] {
        if (!alive.expired()) {
            widget_ = nullptr;
            OnControlDestroyed();
        }
    });
    return true;
}

void InitControlMember(const Wnd_t& dialog, int id, CtrlBase_t& member) {
    glo::Check(!member.IsAttached(), __FILE__, 23);
    glo::Check(id != 0, __FILE__, 24);
    glo::Check(id != -1, __FILE__, 25);
    QWidget* control = FindDlgItem(dialog, id);
    if (control == nullptr) {
        std::string text = "Resource Id: " + std::to_string(id);
        if (const int parentId = dialog.GetDlgCtrlID(); parentId != 0) {
            text += "\nParent Id: " + std::to_string(parentId);
        }
        // Only a missing control throws; every other failed precondition goes through the internal
        // check.
        throw BadControlInitialization_t(__FILE__, 39, text);
    }
    glo::Check(member.Subclass(control), __FILE__, 42);
}

}  // namespace afx
