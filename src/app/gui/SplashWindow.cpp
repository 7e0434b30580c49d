#include "app/gui/SplashWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ProgramInfo.h"
#include "gdi/GDI_Font.h"
#include "gdi/GDI_ObjectSelector.h"
#include "pal/PAL_Sync.h"

namespace app {
namespace {

constexpr std::uint16_t kBitmapId = 117;
constexpr int kFontHeight = 12;
constexpr int kLineLeft = 12;
constexpr int kFirstLineTop = 268;
constexpr int kSecondLineTop = 282;

// Black text, left and top aligned, on a transparent background while it
// lives; then the context's previous text state.
class NoticeTextState_t {
public:
    explicit NoticeTextState_t(gdi::DC_t& dc)
        : dc_(dc),
          textColor_(dc.SetTextColor(Qt::black)),
          align_(dc.SetTextAlign(gdi::TA_LEFT | gdi::TA_TOP)),
          bkColor_(dc.SetBkColor(Qt::black)),
          bkMode_(dc.SetBkMode(gdi::TRANSPARENT)) {}
    ~NoticeTextState_t() {
        dc_.SetBkMode(bkMode_);
        dc_.SetBkColor(bkColor_);
        dc_.SetTextAlign(align_);
        dc_.SetTextColor(textColor_);
    }
    NoticeTextState_t(const NoticeTextState_t&) = delete;
    NoticeTextState_t& operator=(const NoticeTextState_t&) = delete;

private:
    gdi::DC_t& dc_;
    QColor textColor_;
    int align_;
    QColor bkColor_;
    int bkMode_;
};

// Takes user input that arrives as events of the application (posted or
// sent) while it lives and posts it again, in order, when it ends. Input
// from the window system never gets this far: the loop's flag keeps it in
// the window system's queue.
class InputHold_t : public QObject {
public:
    InputHold_t() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputHold_t() override {
        QCoreApplication::instance()->removeEventFilter(this);
        for (auto& [receiver, event] : held_) {
            if (receiver != nullptr) {
                QCoreApplication::postEvent(receiver, event.release());
            }
        }
    }
    InputHold_t(const InputHold_t&) = delete;
    InputHold_t& operator=(const InputHold_t&) = delete;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!IsUserInput(*event)) {
            return false;
        }
        held_.emplace_back(receiver, std::unique_ptr<QEvent>(event->clone()));
        return true;
    }

private:
    static bool IsUserInput(const QEvent& event) {
        if (event.isInputEvent()) {  // keys, mouse, wheel, touch, tablet, hover, enter
            return true;
        }
        switch (event.type()) {
            case QEvent::Leave:
            case QEvent::Shortcut:
            case QEvent::InputMethod:
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::DragLeave:
            case QEvent::Drop:
                return true;
            default:
                return false;
        }
    }

    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held_;
};

int MillisecondsLeft(const QDeadlineTimer& deadline) {
    constexpr qint64 kNanoseconds = 1000000;
    return static_cast<int>((deadline.remainingTimeNSecs() + kNanoseconds - 1) / kNanoseconds);
}

}  // namespace

SplashWindow_t::SplashWindow_t() : afx::SplashWindow_t(kBitmapId, nullptr) {
    Update();  // the base painted before the overlay of this class existed
}

void SplashWindow_t::PaintOverlay(gdi::DC_t& dc) {
    gdi::LOGFONTA description = gdi::GetDefaultLogFont();
    description.lfHeight = kFontHeight;
    const gdi::Font_t font(gdi::FontFrom(description));
    const gdi::SmartFont_t selected(dc, &font);
    const NoticeTextState_t state(dc);
    const std::array<std::string, 2> notices = SplashNotices();
    dc.TextOut(kLineLeft, kFirstLineTop, notices[0]);
    dc.TextOut(kLineLeft, kSecondLineTop, notices[1]);
}

std::array<std::string, 2> SplashNotices() {
    const ProgramInfo_t& info = ProgramInfo_t::Get();
    return {info.ProductName() + ": " + info.LegalCopyright(),
            "Port service quorvel-vspd: " + info.LegalCopyright()};
}

void HoldSplash(pal::DWORD ms) {
    if (QCoreApplication::instance() == nullptr) {
        pal::Sleep(ms);  // nothing to paint
        return;
    }
    const QDeadlineTimer deadline(std::chrono::milliseconds(ms), Qt::PreciseTimer);
    const InputHold_t hold;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    do {
        timer.start(MillisecondsLeft(deadline));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // A loop ended by anything but the timer: the application is ending.
    } while (!timer.isActive() && !deadline.hasExpired());
}

}  // namespace app
