// The splash window and the drawing helpers under it.
#include "afx/AFX_SplashWindow.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include "AfxTestSupport.h"
#include "gdi/GDI_Exception.h"
#include "gdi/GDI_Font.h"
#include "gdi/GDI_ObjectSelector.h"
#include "support/ExpectThrowAt.h"

namespace {

// Counts overlay paints and keeps the painter's font as it was at that moment.
class CountingSplash_t : public afx::SplashWindow_t {
public:
    using afx::SplashWindow_t::SplashWindow_t;
    void PaintOverlay(gdi::DC_t& dc) override {
        ++overlays;
        fontAtOverlay = dc.Painter()->font();
    }
    int overlays = 0;
    QFont fontAtOverlay;
};

// With a screen, the splash is centred on that screen's available geometry; with a null screen, on
// the whole virtual desktop. The 1-pixel slack allows for rounding odd sizes, and the window is
// disabled and unfocusable so that it takes no input.
TEST(SplashWindowTest, CentredOnTheScreensWorkAreaOrTheDesktop) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    for (QScreen* monitor : {screen, static_cast<QScreen*>(nullptr)}) {
        const QRect area =
            monitor != nullptr ? monitor->availableGeometry() : screen->virtualGeometry();
        CountingSplash_t splash(117, monitor);
        const QWidget* widget = splash.Widget();
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->isVisible());
        EXPECT_FALSE(widget->isEnabled());
        EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus);
        EXPECT_LE(std::abs(widget->geometry().center().x() - area.center().x()), 1);
        EXPECT_LE(std::abs(widget->geometry().center().y() - area.center().y()), 1);
    }
}

// A bitmap id that fails to load throws RenderFailed_t from the splash source, and the half-built
// window must not remain among the top-level widgets.
TEST(SplashWindowTest, MissingBitmapThrowsAt54AndLeavesNoWindow) {
    const int before = QApplication::topLevelWidgets().size();
    testsupport::ExpectThrowAt<gdi::RenderFailed_t>(
        [] { afx::SplashWindow_t splash(999, nullptr); }, "src/afx/AFX_SplashWindow.cpp", 54);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

TEST(SplashWindowTest, OverlayIsPaintedAfterTheBitmapAndAClickDoesNothing) {
    CountingSplash_t splash(117, nullptr);
    // Update repaints, and each paint ends with PaintOverlay, so at least one overlay must be
    // counted.
    splash.Update();
    EXPECT_GE(splash.overlays, 1);
    // Because the window is disabled, the click neither hides it nor gives any widget focus.
    QTest::mouseClick(splash.Widget(), Qt::LeftButton);
    EXPECT_TRUE(splash.Widget()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

// ObjectSelector_t puts the original font back at scope exit, even after two selections and a
// refused null. SmartFont_t selects on construction, refuses a second Select and also restores. A
// selector that has selected nothing yet refuses null from a different place in its source.
TEST(GdiTest, SelectorsPutThePaintersFontBack) {
    QImage image(20, 20, QImage::Format_ARGB32);
    QPainter painter(&image);
    gdi::DC_t dc(&painter);
    const QFont original = painter.font();
    QFont boldFont = original;
    boldFont.setBold(true);
    const gdi::Font_t bold(boldFont);
    const gdi::Font_t italic([&] {
        QFont f = original;
        f.setItalic(true);
        return f;
    }());
    {
        gdi::ObjectSelector_t selector(dc);
        selector.Select(&bold);
        EXPECT_TRUE(painter.font().bold());
        selector.Select(&italic);
        EXPECT_TRUE(painter.font().italic());
        testsupport::ExpectThrowAt<gdi::RenderFailed_t>([&] { selector.Select(nullptr); },
                                                        "src/gdi/GDI_ObjectSelector.cpp", 103);
    }
    EXPECT_EQ(painter.font(), original);
    {
        gdi::SmartFont_t font(dc, &bold);
        EXPECT_TRUE(painter.font().bold());
        testsupport::ExpectThrowAt<glo::Exception_t>([&] { font.Select(&italic); },
                                                     "src/gdi/GDI_SmartFont.cpp", 71);
    }
    EXPECT_EQ(painter.font(), original);
    gdi::ObjectSelector_t first(dc);
    testsupport::ExpectThrowAt<gdi::RenderFailed_t>([&] { first.Select(nullptr); },
                                                    "src/gdi/GDI_ObjectSelector.cpp", 96);
}

// Each setter returns the previous value. The starting state is black text, a white background,
// opaque mode and alignment 0, and colours land on the painter's pen and background.
TEST(GdiTest, ContextKeepsTheTextStateAndReturnsThePrevious) {
    QImage image(20, 20, QImage::Format_ARGB32);
    QPainter painter(&image);
    gdi::DC_t dc(&painter);
    EXPECT_EQ(dc.SetTextColor(Qt::red), QColor(Qt::black));
    EXPECT_EQ(dc.SetTextColor(Qt::blue), QColor(Qt::red));
    EXPECT_EQ(painter.pen().color(), QColor(Qt::blue));
    EXPECT_EQ(dc.SetBkColor(Qt::green), QColor(Qt::white));
    EXPECT_EQ(painter.background().color(), QColor(Qt::green));
    EXPECT_EQ(dc.SetBkMode(gdi::TRANSPARENT), gdi::OPAQUE);
    EXPECT_EQ(painter.backgroundMode(), Qt::TransparentMode);
    EXPECT_EQ(dc.SetBkMode(gdi::OPAQUE), gdi::TRANSPARENT);
    EXPECT_EQ(dc.SetTextAlign(6), 0);
    EXPECT_EQ(dc.SetTextAlign(0), 6);
}

// Builds the LOGFONT from the default GUI font, with the face name cut to 31 characters so that it
// fits lfFaceName with its terminator.
TEST(GdiTest, DefaultLogFontIsDerivedFromTheDefaultFont) {
    const gdi::LOGFONTA font = gdi::GetDefaultLogFont();
    EXPECT_EQ(font.lfHeight, 13);
    EXPECT_EQ(font.lfWidth, 0);
    EXPECT_EQ(font.lfWeight, 400);
    EXPECT_EQ(font.lfItalic, 0);
    EXPECT_EQ(font.lfOutPrecision, 7);
    EXPECT_EQ(font.lfClipPrecision, 0);
    EXPECT_EQ(font.lfQuality, 2);
    EXPECT_EQ(font.lfPitchAndFamily, 34);
    EXPECT_EQ(std::string(font.lfFaceName),
              gdi::GetDefaultGuiFont().Get().family().toStdString().substr(0, 31));
}

}  // namespace
