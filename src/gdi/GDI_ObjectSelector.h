// Selects objects into a device context and puts the first one it replaced
// back when it goes out of scope.
#pragma once

#include "gdi/GDI_DC.h"

namespace gdi {

class ObjectSelector_t : public glo::NonCopyable_t {
public:
    explicit ObjectSelector_t(DC_t& dc) : dc_(dc) {}
    ~ObjectSelector_t();

    // RenderFailed_t at line 96 (first selection) or 103 (later ones).
    void Select(HGDIOBJ object);

private:
    DC_t& dc_;
    HGDIOBJ previous_ = nullptr;
};

// The same for one font: a second selection while one is held throws.
class SmartFont_t : public glo::NonCopyable_t {
public:
    SmartFont_t(DC_t& dc, HGDIOBJ font);
    ~SmartFont_t();

    void Select(HGDIOBJ font);

private:
    DC_t& dc_;
    HGDIOBJ previous_ = nullptr;
};

}  // namespace gdi
