// Control members: typed handles on dialog controls, bound by
// InitControlMember. User-interface thread only.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QWidget>
#include <memory>

#include "glo/GLO_NonCopyable.h"

namespace afx {

class CtrlBase_t : public glo::NonCopyable_t {
public:
    CtrlBase_t();
    virtual ~CtrlBase_t();

    bool IsAttached() const { return widget_ != nullptr; }
    QWidget* Widget() const { return widget_; }
    // Binds the member to the control; false when the control is not of
    // the member's kind.
    bool Subclass(QWidget* control);

protected:
    virtual bool Accepts(QWidget* control) const = 0;
    // The control is being destroyed (WM_DESTROY); it is already detached.
    virtual void OnControlDestroyed() {}

private:
    // Cleared as the control starts dying: Qt reports that from the widget
    // destructor, when the object is no longer of the member's kind.
    QWidget* widget_ = nullptr;
    std::shared_ptr<bool> alive_;
    QMetaObject::Connection destroyed_;
};

// A control member over the widget class W.
template <typename W>
class Ctrl_t : public CtrlBase_t {
public:
    W* Get() const { return static_cast<W*>(Widget()); }
    W* operator->() const { return Get(); }

protected:
    bool Accepts(QWidget* control) const override { return qobject_cast<W*>(control) != nullptr; }
};

using Static_t = Ctrl_t<QLabel>;
using Edit_t = Ctrl_t<QLineEdit>;
using MultiLineEdit_t = Ctrl_t<QPlainTextEdit>;
using ListBox_t = Ctrl_t<QListWidget>;
using Button_t = Ctrl_t<QAbstractButton>;

}  // namespace afx
