// The default user-interface font and the font description derived from it.
#pragma once

#include <cstdint>

#include "gdi/GDI_DC.h"

namespace gdi {

struct LOGFONTA {
    std::int32_t lfHeight;
    std::int32_t lfWidth;
    std::int32_t lfEscapement;
    std::int32_t lfOrientation;
    std::int32_t lfWeight;
    std::uint8_t lfItalic;
    std::uint8_t lfUnderline;
    std::uint8_t lfStrikeOut;
    std::uint8_t lfCharSet;
    std::uint8_t lfOutPrecision;
    std::uint8_t lfClipPrecision;
    std::uint8_t lfQuality;
    std::uint8_t lfPitchAndFamily;
    char lfFaceName[32];
};
static_assert(sizeof(LOGFONTA) == 60);

// The application's default font; RenderFailed_t (line 25) without an
// application.
const Font_t& GetDefaultGuiFont();
// Height 13, weight 400, output precision 7, quality 2, pitch and family
// 34, the default font's face; RenderFailed_t (line 44) without one.
LOGFONTA GetDefaultLogFont();
// A font made from a description.
QFont FontFrom(const LOGFONTA& description);

}  // namespace gdi
