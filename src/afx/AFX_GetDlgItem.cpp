#include "afx/AFX_GetDlgItem.h"

#include <QWidget>

#include "afx/AFX_Wnd.h"
#include "glo/GLO_Exception.h"

namespace afx {

QWidget* FindDlgItem(const Wnd_t& dialog, int id) {
    const QWidget* widget = dialog.Widget();
    if (widget == nullptr) {
        return nullptr;
    }
    // Templates nest controls in group boxes and frames: the whole tree.
    return widget->findChild<QWidget*>(QString::number(id));
}

QWidget* GetDlgItem(const Wnd_t& dialog, int id) {
    QWidget* item = FindDlgItem(dialog, id);
    glo::Check(item != nullptr, __FILE__, 26);
    return item;
}

}  // namespace afx
