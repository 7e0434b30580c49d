// Drawing failures: subId is the decimal last-error code.
#pragma once

#include <string>

#include "glo/GLO_Exception.h"
#include "pal/PAL_Error.h"

namespace gdi {

class RenderFailed_t : public glo::Exception_t {
public:
    RenderFailed_t(const char* file, unsigned line, pal::DWORD code = pal::GetLastError())
        : glo::Exception_t(file, line, {}, std::to_string(code)) {}
};

}  // namespace gdi
