/*
 * Holds at most one font selection at a time and restores the replaced font in the destructor. The
 * constructor selects at once unless it is given null.
 */
#include "gdi/GDI_Exception.h"
#include "gdi/GDI_ObjectSelector.h"

namespace gdi {

SmartFont_t::SmartFont_t(DC_t& dc, HGDIOBJ font) : dc_(dc) {
    if (font != nullptr) {
        Select(font);
    }
}

SmartFont_t::~SmartFont_t() {
    if (previous_ != nullptr) {
        dc_.SelectObject(previous_);
    }
}

void SmartFont_t::Select(HGDIOBJ font) {
    if (previous_ != nullptr) {
        throw glo::Exception_t(__FILE__, 71, {}, {});
    }
    // On failure previous_ is null again, so nothing is restored and a later Select is allowed.
    previous_ = dc_.SelectObject(font);
    if (previous_ == nullptr) {
        throw RenderFailed_t(__FILE__, __LINE__);
    }
}

}  // namespace gdi
