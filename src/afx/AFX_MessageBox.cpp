/*
 * Maps Win32-style style bits onto a QMessageBox and runs it in a ModalLoop_t, so a handler
 * failure while the box is open is rethrown from the call. MessageBox first consults the test
 * seam, read under a mutex, and shows a box only when none is set. InstallMessageBoxHandler routes
 * pal's message boxes here; a call from another thread is queued onto the user-interface thread
 * and blocks until the box gives its result.
 */
#include "afx/AFX_MessageBox.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "afx/AFX_ModalLoop.h"
#include "afx/AFX_WinApp.h"
#include "afx/AFX_Wnd.h"
#include "pal/PAL_Log.h"

namespace afx {
namespace {

std::mutex seamMutex;  // guards seam
MessageBoxSeam_t seam;

// Copies the seam under the lock so that it is called without holding it; a seam that sets another
// seam then does not deadlock.
MessageBoxSeam_t CurrentSeam() {
    const std::lock_guard<std::mutex> lock(seamMutex);
    return seam;
}

QMessageBox::StandardButtons ButtonsOf(pal::UINT style) {
    // The low four bits select the buttons: a style of 0x123 masks to 0x3, Yes/No/Cancel; unknown
    // values fall back to OK alone.
    switch (style & 0xFu) {
        case pal::MB_OKCANCEL:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MB_YESNOCANCEL:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case pal::MB_YESNO:
            return QMessageBox::Yes | QMessageBox::No;
        default:
            return QMessageBox::Ok;
    }
}

QMessageBox::Icon IconOf(pal::UINT style) {
    // Bits 4 to 7 select the icon: 0x123 masks to 0x20, the question icon.
    switch (style & 0xF0u) {
        case pal::MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case pal::MB_ICONWARNING:
            return QMessageBox::Warning;
        case pal::MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

int ResultOf(QMessageBox::StandardButton button) {
    // OK and any button not listed count as IDOK.
    switch (button) {
        case QMessageBox::Cancel:
            return pal::IDCANCEL;
        case QMessageBox::Yes:
            return pal::IDYES;
        case QMessageBox::No:
            return pal::IDNO;
        default:
            return pal::IDOK;
    }
}

int ShowBox(QWidget* owner, const std::string& text, const char* caption, pal::UINT style) {
    // Also said on standard error, for a user who started the program from
    // a terminal (and for the process tests).
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    pal::Log(pal::LogLevel_t::Info, std::string("box \"") + caption + "\": " + line);
    QMessageBox box(IconOf(style), QString::fromStdString(caption), QString::fromStdString(text),
                    ButtonsOf(style), owner);
    // Blocks input to every window of the application, not only to the owner.
    box.setWindowModality(Qt::ApplicationModal);
    const QList<QAbstractButton*> buttons = box.buttons();
    // The second entry of the box's button list becomes the default; a one-button box keeps its
    // own.
    if ((style & MB_DEFBUTTON2) != 0 && buttons.size() > 1) {
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.at(1)));
    }
    ModalLoop_t loop;
    // A box that finishes with no clicked button counts as Cancel.
    QObject::connect(&box, &QMessageBox::finished, &box, [&loop, &box] {
        QAbstractButton* clicked = box.clickedButton();
        loop.Exit(ResultOf(clicked != nullptr ? box.standardButton(clicked) : QMessageBox::Cancel));
    });
    box.show();
    // Run rethrows a failure caught while the box was open, so it reaches this caller.
    return loop.Run();
}

QWidget* MainWidget() {
    Wnd_t* main = AfxGetMainWnd();
    return main != nullptr ? main->Widget() : nullptr;
}

}  // namespace

MessageBoxSeam_t SetMessageBoxSeam(MessageBoxSeam_t replacement) {
    const std::lock_guard<std::mutex> lock(seamMutex);
    return std::exchange(seam, std::move(replacement));
}

int MessageBox(QWidget* owner, const std::string& text, const char* caption, pal::UINT style) {
    // The seam sees the caption actually shown, never null.
    const char* shownCaption = caption != nullptr ? caption : pal::kDefaultMessageBoxCaption;
    if (const MessageBoxSeam_t answer = CurrentSeam()) {
        return answer(MessageBoxRecord_t{shownCaption, text, style});
    }
    return ShowBox(owner, text, shownCaption, style);
}

int AfxMessageBox(const std::string& text, pal::UINT style) {
    return MessageBox(MainWidget(), text, kApplicationName, style);
}

void InstallMessageBoxHandler() {
    QObject* gui = QCoreApplication::instance();
    pal::SetMessageBoxHandler(
        [gui](pal::HWND owner, const char* text, const char* caption, pal::UINT type) -> int {
            const auto show = [=] {
                Wnd_t* window = Wnd_t::FromHandle(owner);
                return MessageBox(window != nullptr ? window->Widget() : MainWidget(), text,
                                  caption, type);
            };
            // On the user-interface thread the box is shown directly, without the hand-over.
            if (QThread::currentThread() == gui->thread()) {
                return show();
            }
            // The hand-over is guarded by our own lock, not only Qt's, so that
            // every access is ordered where ThreadSanitizer can see it.
            struct Reply {
                std::mutex mutex;  // guards all below
                std::condition_variable done;
                bool answered = false;
                int result = pal::IDCANCEL;
            };
            Reply reply;
            // Held from before the call is queued until the wait releases it, so the answering
            // side, which takes the lock first, cannot proceed until this thread is waiting.
            std::unique_lock<std::mutex> lock(reply.mutex);
            QMetaObject::invokeMethod(
                gui,
                [&reply, show] {
                    std::unique_lock<std::mutex> answering(reply.mutex);
                    answering.unlock();  // not held while the box is open
                    int result = pal::IDCANCEL;
                    // A failure in the box is kept for the modal run, and the waiting thread then
                    // gets IDCANCEL.
                    GuardedDispatch([&] { result = show(); });
                    answering.lock();
                    reply.result = result;
                    reply.answered = true;
                    reply.done.notify_all();
                },
                Qt::QueuedConnection);
            // The predicate also covers wakeups that come before any answer.
            reply.done.wait(lock, [&reply] { return reply.answered; });
            const int result = reply.result;
            lock.unlock();
            return result;
        });
}

}  // namespace afx
