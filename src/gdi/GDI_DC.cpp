/*
 * Mirrors each text-state setter onto the borrowed QPainter and keeps its own copy, so every
 * setter can return the previous value for the caller to restore. Alignment has no painter
 * counterpart, so TextOut applies it by shifting the drawing point with font metrics.
 */
#include "gdi/GDI_DC.h"

#include <QFontMetrics>
#include <QPainter>
#include <utility>

#include "pal/PAL_Error.h"

namespace gdi {

// The painter must be non-null: its current font is copied into the stock font, which stays
// selected until SelectObject replaces it.
DC_t::DC_t(QPainter* painter) : painter_(painter), stock_(painter->font()), font_(&stock_) {}

HGDIOBJ DC_t::SelectObject(HGDIOBJ object) {
    if (object == nullptr) {
        pal::SetLastError(pal::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    painter_->setFont(object->Get());
    return std::exchange(font_, object);
}

QColor DC_t::SetTextColor(QColor color) {
    painter_->setPen(color);
    return std::exchange(textColor_, color);
}

QColor DC_t::SetBkColor(QColor color) {
    painter_->setBackground(color);
    return std::exchange(bkColor_, color);
}

int DC_t::SetBkMode(int mode) {
    painter_->setBackgroundMode(mode == TRANSPARENT ? Qt::TransparentMode : Qt::OpaqueMode);
    return std::exchange(bkMode_, mode);
}

int DC_t::SetTextAlign(int flags) {
    return std::exchange(textAlign_, flags);
}

void DC_t::TextOut(int x, int y, const std::string& text) {
    const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QFontMetrics metrics = painter_->fontMetrics();
    int left = x;
    // TA_CENTER includes TA_RIGHT's bit, so it is tested whole first. For example, text 40 pixels
    // wide at x=100 starts at 80 when centred and at 60 when right-aligned.
    if ((textAlign_ & TA_CENTER) == TA_CENTER) {
        left -= metrics.horizontalAdvance(line) / 2;
    } else if ((textAlign_ & TA_RIGHT) != 0) {
        left -= metrics.horizontalAdvance(line);
    }
    int baseline = y + metrics.ascent();
    // TA_BASELINE likewise includes TA_BOTTOM's bit. QPainter draws at the baseline, so the
    // default top alignment moves y down by the ascent.
    if ((textAlign_ & TA_BASELINE) == TA_BASELINE) {
        baseline = y;
    } else if ((textAlign_ & TA_BOTTOM) != 0) {
        baseline = y - metrics.descent();
    }
    // QPainter fills the cell itself in its opaque background mode.
    painter_->drawText(QPoint(left, baseline), line);
}

}  // namespace gdi
