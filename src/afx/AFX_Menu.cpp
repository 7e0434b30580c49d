/*
 * Collects items and separators, then on Track builds a QMenu parented to the owner's widget, runs
 * it at the cursor until it closes and maps the triggered action back to its ID through the
 * action's data. The ID is both returned and posted to the owner as WM_COMMAND with notification
 * code 0.
 */
#include "afx/AFX_Menu.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "afx/AFX_Wnd.h"

namespace afx {

void PopupMenu_t::AppendItem(UINT id, const std::string& text) {
    items_.emplace_back(id, text);
}

void PopupMenu_t::AppendSeparator() {
    items_.emplace_back(0, std::string());
}

UINT PopupMenu_t::Track(const Wnd_t& owner) {
    QMenu menu(owner.Widget());
    for (const auto& [id, text] : items_) {
        // Because ID 0 marks a separator, an item appended with ID 0 shows as a separator too.
        if (id == 0) {
            menu.addSeparator();
        } else {
            QAction* action = menu.addAction(QString::fromStdString(text));
            action->setData(id);
            if (id == defaultId_) {
                menu.setDefaultAction(action);
            }
        }
    }
    // What triggered counts, however the item was chosen (click, key).
    const QAction* chosen = nullptr;
    QObject::connect(&menu, &QMenu::triggered, &menu,
                     [&chosen](QAction* action) { chosen = action; });
    menu.exec(QCursor::pos());
    if (chosen == nullptr) {
        return 0;
    }
    const UINT id = chosen->data().toUInt();
    owner.PostMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
    return id;
}

}  // namespace afx
