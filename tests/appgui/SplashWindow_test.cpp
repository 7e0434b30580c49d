// The start-up splash: where it stands, what it draws over the bitmap, and
// the hold that keeps it painting while user input waits.
#include "app/gui/SplashWindow.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "app/ProgramInfo.h"
#include "gdi/GDI_Bitmap.h"
#include "gdi/GDI_Font.h"

namespace {

constexpr std::uint16_t kSplashBitmap = 117;

// Rows of the two notice lines: each from its top to the next one's (the
// second as high as the first).
constexpr int kFirstTop = 268;
constexpr int kSecondTop = 282;
constexpr int kLineLeft = 12;
constexpr int kLineHeight = kSecondTop - kFirstTop;

QImage BareBitmap() {
    gdi::Bitmap_t bitmap;
    EXPECT_TRUE(bitmap.Load(kSplashBitmap));
    QImage image(bitmap.Size(), QImage::Format_RGB32);
    QPainter painter(&image);
    gdi::DC_t dc(&painter);
    bitmap.Draw(dc, 0, 0);
    return image;
}

QImage Grab(const app::SplashWindow_t& splash) {
    return splash.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int Brightness(QRgb pixel) {
    return qRed(pixel) + qGreen(pixel) + qBlue(pixel);
}

// What the overlay changed in one line's rows.
struct LineInk {
    QRect box;        // the changed pixels
    int changed = 0;  // how many
    int lighter = 0;  // changed pixels that got lighter
    int darkest = 3 * 255;
};

LineInk InkOf(const QImage& grab, const QImage& bare, int top) {
    LineInk ink;
    for (int y = top; y < top + kLineHeight; ++y) {
        for (int x = 0; x < bare.width(); ++x) {
            const QRgb after = grab.pixel(x, y), before = bare.pixel(x, y);
            if (after == before) {
                continue;
            }
            ink.box |= QRect(x, y, 1, 1);
            ++ink.changed;
            ink.lighter += Brightness(after) > Brightness(before) ? 1 : 0;
            ink.darkest = std::min(ink.darkest, Brightness(after));
        }
    }
    return ink;
}

// A splash that notes every paint of its overlay and whether it happened
// during a hold.
class WatchedSplash_t : public app::SplashWindow_t {
public:
    void PaintOverlay(gdi::DC_t& dc) override {
        app::SplashWindow_t::PaintOverlay(dc);
        ++paints;
        paintedWhileHolding |= holding;
    }
    bool holding = false;
    int paints = 0;
    bool paintedWhileHolding = false;
};

TEST(SplashWindowTest, StandsCentredOnTheDesktopWithTheBitmapsSize) {
    const app::SplashWindow_t splash;
    const QWidget* widget = splash.Widget();
    ASSERT_NE(widget, nullptr);
    const QImage bare = BareBitmap();
    EXPECT_EQ(widget->size(), bare.size());
    EXPECT_TRUE(widget->isVisible());
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    EXPECT_LE(std::abs(widget->geometry().center().x() - desktop.center().x()), 1);
    EXPECT_LE(std::abs(widget->geometry().center().y() - desktop.center().y()), 1);
}

// Against the bare bitmap: black text without a background in each line's
// rows, from the left margin on, and nothing changed anywhere else.
TEST(SplashWindowTest, PaintsTheTwoNoticeLinesInsideTheBitmap) {
    const app::SplashWindow_t splash;
    const QImage bare = BareBitmap();
    ASSERT_GE(bare.height(), kSecondTop + kLineHeight) << "the lines would fall off the bitmap";
    const QImage grab = Grab(splash);
    ASSERT_EQ(grab.size(), bare.size());

    // The dialog font at height 12 gives each line its width.
    gdi::LOGFONTA description = gdi::GetDefaultLogFont();
    description.lfHeight = 12;
    const QFontMetrics metrics(gdi::FontFrom(description));
    const std::array<std::string, 2> notices = app::SplashNotices();
    const std::string& copyright = app::ProgramInfo_t::Get().LegalCopyright();
    EXPECT_NE(notices[0].find(copyright), std::string::npos);
    EXPECT_NE(notices[1].find("quorvel-vspd: " + copyright), std::string::npos);
    for (std::size_t line = 0; line < notices.size(); ++line) {
        const int top = line == 0 ? kFirstTop : kSecondTop;
        SCOPED_TRACE(notices[line]);
        const LineInk ink = InkOf(grab, bare, top);
        ASSERT_GT(ink.changed, 0) << "no text";
        EXPECT_NEAR(ink.box.left(), kLineLeft, 2);
        EXPECT_NEAR(ink.box.width(),
                    metrics.horizontalAdvance(QString::fromStdString(notices[line])), 4);
        // Capitals start a little below the top of the line's cell; a
        // 12-pixel font keeps the descenders above the next line.
        EXPECT_GE(ink.box.top(), top);
        EXPECT_LE(ink.box.top(), top + 4);
        EXPECT_LE(ink.box.height(), kLineHeight);
        EXPECT_GE(ink.box.height(), 8);
        EXPECT_EQ(ink.lighter, 0) << "black text only darkens";
        EXPECT_LT(ink.darkest, 3 * 60) << "the text is black";
        // Glyphs, not a filled cell: most of the box keeps the bitmap.
        EXPECT_LT(ink.changed, ink.box.width() * ink.box.height() / 2);
    }

    const QRect lines(kLineLeft, kFirstTop, bare.width() - kLineLeft, 2 * kLineHeight);
    int changedOutside = 0;
    for (int y = 0; y < bare.height(); ++y) {
        for (int x = 0; x < bare.width(); ++x) {
            if (!lines.contains(x, y) && grab.pixel(x, y) != bare.pixel(x, y)) {
                ++changedOutside;
            }
        }
    }
    EXPECT_EQ(changedOutside, 0);
}

// Black text reads only on a light ground: the bitmap is light behind both
// lines.
TEST(SplashWindowTest, BitmapIsLightWhereTheLinesAreDrawn) {
    const QImage bare = BareBitmap();
    int darkest = 3 * 255;
    for (int y = kFirstTop; y < kSecondTop + kLineHeight && y < bare.height(); ++y) {
        for (int x = kLineLeft; x < bare.width(); ++x) {
            darkest = std::min(darkest, Brightness(bare.pixel(x, y)));
        }
    }
    EXPECT_GE(darkest, 3 * 200);
}

TEST(SplashWindowTest, OverlayPutsTheContextsStateBack) {
    QImage image(BareBitmap());
    QPainter painter(&image);
    gdi::DC_t dc(&painter);
    QFont own("DejaVu Serif");
    own.setPixelSize(30);
    const gdi::Font_t font(own);
    dc.SelectObject(&font);
    dc.SetTextColor(Qt::red);
    dc.SetBkColor(Qt::green);
    dc.SetBkMode(gdi::OPAQUE);
    dc.SetTextAlign(gdi::TA_CENTER | gdi::TA_BASELINE);

    app::SplashWindow_t splash;
    splash.PaintOverlay(dc);

    EXPECT_EQ(dc.CurrentFont(), &font);
    EXPECT_EQ(painter.font(), own);
    EXPECT_EQ(painter.pen().color(), QColor(Qt::red));
    EXPECT_EQ(painter.background().color(), QColor(Qt::green));
    EXPECT_EQ(painter.backgroundMode(), Qt::OpaqueMode);
    EXPECT_EQ(dc.SetTextColor(Qt::black), QColor(Qt::red));
    EXPECT_EQ(dc.SetBkColor(Qt::black), QColor(Qt::green));
    EXPECT_EQ(dc.SetBkMode(gdi::TRANSPARENT), gdi::OPAQUE);
    EXPECT_EQ(dc.SetTextAlign(gdi::TA_LEFT), gdi::TA_CENTER | gdi::TA_BASELINE);
}

TEST(HoldSplashTest, HoldsAtLeastTheTimeAsked) {
    for (pal::DWORD ms : {0u, 1u, 250u}) {
        QElapsedTimer elapsed;
        elapsed.start();
        app::HoldSplash(ms);
        EXPECT_GE(elapsed.elapsed(), static_cast<qint64>(ms));
    }
}

// Paints asked for before the hold, and a window shown just before it, are
// painted during the hold, not after.
TEST(HoldSplashTest, PaintsAndExposesWhileHolding) {
    WatchedSplash_t splash;
    struct Exposed_t : QWidget {
        bool* holding = nullptr;
        bool paintedWhileHolding = false;
        void paintEvent(QPaintEvent* /*event*/) override { paintedWhileHolding |= *holding; }
    } exposed;
    exposed.holding = &splash.holding;
    exposed.resize(40, 40);

    splash.Widget()->update();
    exposed.show();
    splash.holding = true;
    app::HoldSplash(300);
    splash.holding = false;
    EXPECT_TRUE(splash.paintedWhileHolding);
    EXPECT_TRUE(exposed.paintedWhileHolding);
}

// A widget of ours that notes the input reaching it.
class InputRecorder_t : public QWidget {
public:
    explicit InputRecorder_t(const bool& holding) : holding_(holding) { resize(40, 40); }
    int keys = 0, clicks = 0;
    bool whileHolding = false;

protected:
    void keyPressEvent(QKeyEvent* /*event*/) override {
        ++keys;
        whileHolding |= holding_;
    }
    void mousePressEvent(QMouseEvent* /*event*/) override {
        ++clicks;
        whileHolding |= holding_;
    }

private:
    const bool& holding_;
};

// Input posted to the application, or sent to a widget, during the hold
// reaches its handler only afterwards, once.
TEST(HoldSplashTest, InputDuringTheHoldWaitsUntilItEnds) {
    bool holding = false;
    InputRecorder_t recorder(holding);
    recorder.show();
    const app::SplashWindow_t splash;
    bool sent = false;
    QTimer::singleShot(50, [&] {
        QCoreApplication::postEvent(
            &recorder, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
        QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&recorder, &click);
        sent = true;
    });
    holding = true;
    app::HoldSplash(300);
    holding = false;
    ASSERT_TRUE(sent);
    EXPECT_FALSE(recorder.whileHolding);
    EXPECT_EQ(recorder.keys + recorder.clicks, 0);

    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.keys, 1);
    EXPECT_EQ(recorder.clicks, 1);
}

}  // namespace
