// A bitmap from the resource module that draws itself.
#pragma once

#include <QPixmap>
#include <cstdint>

#include "gdi/GDI_DC.h"

namespace gdi {

class Bitmap_t : public glo::NonCopyable_t {
public:
    // Bitmap id of the current resource module; false when it is missing or
    // no image.
    bool Load(std::uint16_t id);
    bool IsLoaded() const { return !pixmap_.isNull(); }
    QSize Size() const { return pixmap_.size(); }
    // Copies the whole bitmap to (x, y); RenderFailed_t (line 105) when the
    // context cannot draw.
    void Draw(DC_t& dc, int x, int y) const;

private:
    QPixmap pixmap_;
};

}  // namespace gdi
