// A device context over a QPainter: the objects selected into it (a font)
// and the text state the drawing code sets and restores. User-interface
// thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <string>

#include "glo/GLO_NonCopyable.h"

class QPainter;

namespace gdi {

// A drawing object that can be selected into a device context.
class Font_t : public glo::NonCopyable_t {
public:
    explicit Font_t(QFont font) : font_(std::move(font)) {}
    const QFont& Get() const { return font_; }

private:
    QFont font_;
};

using HGDIOBJ = const Font_t*;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Text alignment: where the reference point of TextOut lies on the text.
constexpr int TA_LEFT = 0;
constexpr int TA_RIGHT = 2;
constexpr int TA_CENTER = 6;
constexpr int TA_TOP = 0;
constexpr int TA_BOTTOM = 8;
constexpr int TA_BASELINE = 24;

class DC_t : public glo::NonCopyable_t {
public:
    // The painter is borrowed; its font starts as the selected stock font.
    explicit DC_t(QPainter* painter);

    QPainter* Painter() const { return painter_; }
    // Returns the object it replaced; null with 87 for a null object.
    HGDIOBJ SelectObject(HGDIOBJ object);
    HGDIOBJ CurrentFont() const { return font_; }

    QColor SetTextColor(QColor color);
    QColor SetBkColor(QColor color);
    int SetBkMode(int mode);
    int SetTextAlign(int flags);

    // Draws UTF-8 text in the selected font and text colour with the
    // alignment's reference point at (x, y); in the opaque mode the text's
    // cell is filled with the background colour first.
    void TextOut(int x, int y, const std::string& text);

private:
    QPainter* painter_;
    Font_t stock_;
    HGDIOBJ font_;
    QColor textColor_{Qt::black};
    QColor bkColor_{Qt::white};
    int bkMode_ = OPAQUE;
    int textAlign_ = 0;
};

}  // namespace gdi
