/*
 * Provides the application font as a selectable object and as a fixed description, and turns a
 * description back into a QFont. Both getters need a running QGuiApplication.
 */
#include "gdi/GDI_Font.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstring>
#include <memory>

#include "gdi/GDI_Exception.h"

namespace gdi {

const Font_t& GetDefaultGuiFont() {
    if (QGuiApplication::instance() == nullptr) {
        throw RenderFailed_t(__FILE__, 25, pal::ERROR_INVALID_HANDLE);
    }
    // Created once on the first call that passes the check, so later changes to the application
    // font do not reach it.
    static const Font_t font(QGuiApplication::font());
    return font;
}

LOGFONTA GetDefaultLogFont() {
    if (QGuiApplication::instance() == nullptr) {
        throw RenderFailed_t(__FILE__, 44, pal::ERROR_INVALID_HANDLE);
    }
    const std::string face = GetDefaultGuiFont().Get().family().toStdString();
    LOGFONTA font{};
    font.lfHeight = 13;
    font.lfWeight = 400;
    font.lfCharSet = 0;
    font.lfOutPrecision = 7;
    font.lfClipPrecision = 0;
    font.lfQuality = 2;
    font.lfPitchAndFamily = 34;
    // At most 31 bytes are copied, so the zero-filled last byte always ends the name.
    std::memcpy(font.lfFaceName, face.data(), std::min<std::size_t>(face.size(), 31));
    return font;
}

QFont FontFrom(const LOGFONTA& description) {
    QFont font(QString::fromUtf8(description.lfFaceName,
                                 static_cast<qsizetype>(strnlen(description.lfFaceName, 32))));
    // A negative height gives its magnitude and 0 becomes 1 pixel; weights of 700 and up are bold,
    // all others normal.
    font.setPixelSize(std::max(1, std::abs(description.lfHeight)));
    font.setWeight(description.lfWeight >= 700 ? QFont::Bold : QFont::Normal);
    font.setItalic(description.lfItalic != 0);
    font.setUnderline(description.lfUnderline != 0);
    font.setStrikeOut(description.lfStrikeOut != 0);
    return font;
}

}  // namespace gdi
