/*
 * Shows a bitmap in a frameless splash widget. The constructor loads the bitmap, then sizes and
 * centres the inner widget, attaches it as the window's widget and paints at once. Each paint
 * draws the bitmap and then the overlay hook on a DC over the widget's painter.
 */
#include "afx/AFX_SplashWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include "afx/AFX_ModalLoop.h"
#include "gdi/GDI_Exception.h"

namespace afx {

class SplashWindow_t::Widget_t : public QWidget {
public:
    explicit Widget_t(SplashWindow_t& owner)
        : QWidget(nullptr,
                  Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
          owner_(owner) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
    }

    bool painting = true;  // off while the owner is being destroyed

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        if (!painting) {
            return;
        }
        QPainter painter(this);
        gdi::DC_t dc(&painter);
        GuardedDispatch([&] {
            owner_.bitmap_.Draw(dc, 0, 0);
            owner_.PaintOverlay(dc);
        });
    }

private:
    SplashWindow_t& owner_;
};

SplashWindow_t::SplashWindow_t(std::uint16_t bitmapId, QScreen* monitor)
    : bitmapId_(bitmapId), monitor_(monitor) {
    if (!bitmap_.Load(bitmapId)) {
        throw gdi::RenderFailed_t(__FILE__, 54);
    }
    widget_ = std::make_unique<Widget_t>(*this);
    widget_->setFixedSize(bitmap_.Size());
    // With no monitor the area is the primary screen's virtual desktop. With no screen at all, the
    // empty area centres the window on the origin, half its size up and to the left.
    QRect area;
    if (monitor_ != nullptr) {
        area = monitor_->availableGeometry();
    } else if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        area = primary->virtualGeometry();
    }
    // Integer halves, as the centre of the area minus half the window.
    const int left = (area.left() + area.left() + area.width()) / 2 - bitmap_.Size().width() / 2;
    const int top = (area.top() + area.top() + area.height()) / 2 - bitmap_.Size().height() / 2;
    // For an area at x 0 that is 1920 wide and a 400-pixel bitmap, left is (0 + 0 + 1920) / 2 -
    // 400 / 2 = 760.
    widget_->move(left, top);
    widget_->setEnabled(false);  // clicks on it do nothing
    Attach(widget_.get());
    widget_->show();
    widget_->repaint();
}

SplashWindow_t::~SplashWindow_t() {
    // Painting stops before Detach and before the widget dies with the members, so no paint
    // reaches the bitmap or the overlay during teardown.
    static_cast<Widget_t*>(widget_.get())->painting = false;
    Detach();
}

void SplashWindow_t::PaintOverlay(gdi::DC_t& /*dc*/) {}

void SplashWindow_t::Update() {
    widget_->repaint();
}

}  // namespace afx
