/*
 * Places new combo box items and sizes the drop-down list, both working on the bound QComboBox
 * reached through Get.
 */
#include "afx/AFX_ComboBox.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QStyle>

namespace afx {

int ComboBoxBase_t::InsertText(const std::string& text) {
    QComboBox* combo = Get();
    const QString item = QString::fromStdString(text);
    int index = combo->count();
    if (combo->property("sorted").toBool()) {
        for (int i = 0; i < combo->count(); ++i) {
            // The item goes before the first existing item that sorts after it, so equal texts
            // land after their matches. For example, "beta" into [Alpha, Gamma] lands at 1.
            if (QString::compare(item, combo->itemText(i), Qt::CaseInsensitive) < 0) {
                index = i;
                break;
            }
        }
    }
    combo->insertItem(index, item);
    // -1 when the item did not land at the chosen index.
    return combo->itemText(index) == item ? index : -1;
}

void ComboBoxBase_t::AdjustDroppedWidth() {
    QComboBox* combo = Get();
    const QFontMetrics metrics(combo->view()->font());
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i) {
        widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
    }
    // Room for the frame on both sides, a scroll bar and a few pixels of slack; the list is never
    // narrower than the control itself.
    const int margins = 2 * combo->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                        combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    combo->view()->setMinimumWidth(std::max(widest + margins, combo->width()));
}

}  // namespace afx
