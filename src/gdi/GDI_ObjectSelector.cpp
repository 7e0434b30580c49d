/*
 * Remembers the object that the first successful selection replaced and selects it again on
 * destruction, so later selections need no restore of their own.
 */
#include "gdi/GDI_ObjectSelector.h"

#include "gdi/GDI_Exception.h"

namespace gdi {

ObjectSelector_t::~ObjectSelector_t() {
    if (previous_ != nullptr) {
        dc_.SelectObject(previous_);
    }
}

// A failed first selection leaves previous_ null, so the next call is treated as first again.
void ObjectSelector_t::Select(HGDIOBJ object) {
    const HGDIOBJ replaced = dc_.SelectObject(object);
    if (previous_ == nullptr) {
        if (replaced == nullptr) {
            throw RenderFailed_t(__FILE__, 96);
        }
        previous_ = replaced;
    } else if (replaced == nullptr) {
        throw RenderFailed_t(__FILE__, 103);
    }
}

}  // namespace gdi
