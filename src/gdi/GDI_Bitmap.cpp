/*
 * Loads a bitmap resource's bytes into a pixmap and paints it through a device context's painter.
 */
#include "gdi/GDI_Bitmap.h"

#include <QPainter>

#include "afx/AFX_Resource.h"
#include "gdi/GDI_Exception.h"
#include "pal/PAL_Resource.h"

namespace gdi {

bool Bitmap_t::Load(std::uint16_t id) {
    const std::optional<afx::ResourceBytes_t> bytes = afx::FindResourceBytes(id, pal::RT_BITMAP);
    if (!bytes) {
        return false;
    }
    // Bytes that are found but do not decode as an image set invalid-data as the last error.
    if (!pixmap_.loadFromData(bytes->data, static_cast<unsigned>(bytes->size))) {
        pal::SetLastError(pal::ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

void Bitmap_t::Draw(DC_t& dc, int x, int y) const {
    if (dc.Painter() == nullptr || !dc.Painter()->isActive()) {
        throw RenderFailed_t(__FILE__, 105, pal::ERROR_INVALID_HANDLE);
    }
    dc.Painter()->drawPixmap(x, y, pixmap_);
}

}  // namespace gdi
