/*
 * Loads icon resources by ID into QIcons kept for the life of the process and hands out small
 * integer handles to them. LoadIconA caches each loaded ID in byId, so a repeat call returns the
 * same handle without reloading, while a failed ID is not cached and is tried again next time.
 * IconFromHandle maps a handle back to its icon.
 */
#include "afx/AFX_Icon.h"

#include <QIcon>
#include <QPixmap>
#include <map>
#include <memory>
#include <vector>

#include "afx/AFX_Resource.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_Resource.h"

namespace afx {
namespace {

struct Icons {
    std::vector<std::unique_ptr<QIcon>> loaded;  // handle = index + 1
    std::map<std::uint16_t, HICON> byId;
};

Icons& LoadedIcons() {
    static Icons icons;
    return icons;
}

}  // namespace

HICON LoadIconA(std::uint16_t id) {
    Icons& icons = LoadedIcons();
    if (const auto found = icons.byId.find(id); found != icons.byId.end()) {
        return found->second;
    }
    const std::optional<ResourceBytes_t> bytes = FindResourceBytes(id, pal::RT_ICON);
    if (!bytes) {
        return 0;
    }
    QPixmap image;
    if (!image.loadFromData(bytes->data, static_cast<unsigned>(bytes->size))) {
        pal::SetLastError(pal::ERROR_INVALID_DATA);
        return 0;
    }
    icons.loaded.push_back(std::make_unique<QIcon>(image));
    // The handle is the new size, that is, index plus one, so 0 stays free for failure: the third
    // icon loaded sits at index 2 and gets handle 3.
    const auto handle = static_cast<HICON>(icons.loaded.size());
    icons.byId.emplace(id, handle);
    return handle;
}

const QIcon* IconFromHandle(HICON icon) {
    const Icons& icons = LoadedIcons();
    if (icon == 0 || icon > icons.loaded.size()) {
        return nullptr;
    }
    return icons.loaded[icon - 1].get();
}

}  // namespace afx
