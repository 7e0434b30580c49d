// Text output of the device context: where the alignment puts the text and
// what the background mode paints around it.
#include "gdi/GDI_DC.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace {

constexpr int kX = 100, kY = 40;

// The text drawn with the alignment at (kX, kY) on white: the image, and
// the font's metrics on it.
struct Drawn {
    QImage image{200, 80, QImage::Format_RGB32};
    int ascent = 0;
    int descent = 0;
    int advance = 0;
};

Drawn Draw(int align, int bkMode, const char* text = "HH") {
    Drawn drawn;
    drawn.image.fill(Qt::white);
    QPainter painter(&drawn.image);
    QFont font("DejaVu Sans");
    font.setPixelSize(20);
    const gdi::Font_t selected(font);
    gdi::DC_t dc(&painter);
    dc.SelectObject(&selected);
    dc.SetTextColor(Qt::black);
    dc.SetBkColor(Qt::red);
    dc.SetBkMode(bkMode);
    dc.SetTextAlign(align);
    dc.TextOut(kX, kY, text);
    const QFontMetrics metrics = painter.fontMetrics();
    drawn.ascent = metrics.ascent();
    drawn.descent = metrics.descent();
    drawn.advance = metrics.horizontalAdvance(text);
    return drawn;
}

// The smallest rectangle holding every dark pixel.
QRect Ink(const QImage& image) {
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

struct Alignment {
    const char* name;
    int flags;
};

void PrintTo(const Alignment& alignment, std::ostream* out) {
    *out << alignment.name;
}

class TextAlignments : public ::testing::TestWithParam<Alignment> {};

// "HH" has no side bearing to speak of and sits on the baseline, so its ink
// shows the reference point within a pixel or two.
TEST_P(TextAlignments, PutTheReferencePointWhereTheyName) {
    const int flags = GetParam().flags;
    const Drawn drawn = Draw(flags, gdi::TRANSPARENT);
    const QRect ink = Ink(drawn.image);
    ASSERT_TRUE(ink.isValid());
    const int horizontal = flags & gdi::TA_CENTER;
    const int left = horizontal == gdi::TA_LEFT    ? kX
                     : horizontal == gdi::TA_RIGHT ? kX - drawn.advance
                                                   : kX - drawn.advance / 2;
    EXPECT_NEAR(ink.left(), left, 3);
    EXPECT_NEAR(ink.right() + 1, left + drawn.advance, 3);
    const int vertical = flags & gdi::TA_BASELINE;
    const int baseline = vertical == gdi::TA_TOP      ? kY + drawn.ascent
                         : vertical == gdi::TA_BOTTOM ? kY - drawn.descent
                                                      : kY;
    EXPECT_NEAR(ink.bottom() + 1, baseline, 1);
}

const Alignment kAlignments[] = {
    {"LeftTop", gdi::TA_LEFT | gdi::TA_TOP},
    {"RightBottom", gdi::TA_RIGHT | gdi::TA_BOTTOM},
    {"CenterBaseline", gdi::TA_CENTER | gdi::TA_BASELINE},
    {"LeftBaseline", gdi::TA_LEFT | gdi::TA_BASELINE},
    {"CenterTop", gdi::TA_CENTER | gdi::TA_TOP},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextAlignments, ::testing::ValuesIn(kAlignments),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(DeviceContextTest, OpaqueModeFillsTheTextCellTransparentModeLeavesIt) {
    const Drawn opaque = Draw(gdi::TA_LEFT | gdi::TA_TOP, gdi::OPAQUE);
    const Drawn transparent = Draw(gdi::TA_LEFT | gdi::TA_TOP, gdi::TRANSPARENT);
    // Just inside the cell's top left corner: above the capitals.
    const QPoint corner(kX + 1, kY + 1);
    EXPECT_EQ(QColor(opaque.image.pixel(corner)), QColor(Qt::red));
    EXPECT_EQ(QColor(transparent.image.pixel(corner)), QColor(Qt::white));
    // Outside the cell nothing changes in either mode.
    EXPECT_EQ(QColor(opaque.image.pixel(kX - 2, kY + 5)), QColor(Qt::white));
    EXPECT_EQ(QColor(opaque.image.pixel(kX + 5, kY - 2)), QColor(Qt::white));
}

TEST(DeviceContextTest, TextIsUtf8) {
    // Two characters of two bytes each: as wide as two letters, not four.
    const Drawn accented = Draw(gdi::TA_LEFT | gdi::TA_TOP, gdi::TRANSPARENT, "\xc3\xa9\xc3\xa9");
    const Drawn letters = Draw(gdi::TA_LEFT | gdi::TA_TOP, gdi::TRANSPARENT, "ee");
    EXPECT_NEAR(Ink(accented.image).width(), Ink(letters.image).width(), 1);
}

}  // namespace
