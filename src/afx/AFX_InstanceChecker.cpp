/*
 * Constructing the checker takes the instance lock, and only the lock holder starts a local server
 * on a socket path derived from the name. A second instance calls ActivateOther, which connects,
 * sends the one-line activate request and reads a one-line reply. The first instance answers each
 * request on the user-interface thread with ActivateWindowOfClass, whose result string becomes the
 * reply, and the no-popup reply turns into a win::Error_t in the asker.
 */
#include "afx/AFX_InstanceChecker.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "afx/AFX_ModalLoop.h"
#include "afx/AFX_Wnd.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_Log.h"
#include "win/WIN_Exception.h"

namespace afx {
namespace {

// Applies separately to the connect and to each wait for reply data, so a slow answer can take
// longer than this in total.
constexpr int kReplyTimeoutMs = 5000;
// The request carries its own newline because the server reads whole lines; replies get theirs
// appended when written.
const char* const kActivate = "activate\n";
const char* const kActivated = "activated";
const char* const kNoWindow = "no window";
const char* const kNoPopup = "no popup";
const char* const kHidden = "hidden";

QString SocketPath(const std::string& name) {
    return QString::fromStdString(InstanceLock_t::PathFor(name, ".socket"));
}

}  // namespace

InstanceChecker_t::InstanceChecker_t(std::string name) : name_(std::move(name)), lock_(name_) {
    if (!lock_.IsAlreadyRunning()) {
        Serve();
    }
}

InstanceChecker_t::~InstanceChecker_t() = default;

void InstanceChecker_t::Serve() {
    const QString path = SocketPath(name_);
    // Holding the lock, any socket left there is a dead first's.
    QLocalServer::removeServer(path);
    server_ = std::make_unique<QLocalServer>();
    if (!server_->listen(path)) {
        // A second start then finds nobody to ask (a path too long for a
        // socket, say): said once here, where the cause is known.
        pal::Log(pal::LogLevel_t::Warning,
                 "a second start cannot call this window: " + server_->errorString().toStdString() +
                     " (" + path.toStdString() + ")");
        server_.reset();
        return;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        // Takes every connection queued so far, not just one per signal.
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
                // A partial request waits here; readyRead fires again when more arrives.
                if (!client->canReadLine()) {
                    return;
                }
                const QByteArray request = client->readLine();
                // Any line other than the activate request gets this reply.
                std::string reply = "unknown";
                if (request == kActivate) {
                    // A failure in the window code is caught and kept for the modal run instead of
                    // unwinding through Qt, and the reply then stays unknown.
                    GuardedDispatch([&] { reply = ActivateWindowOfClass(name_); });
                }
                client->write(QByteArray::fromStdString(reply + "\n"));
                client->flush();
            });
        }
    });
}

std::string InstanceChecker_t::ActivateWindowOfClass(const std::string& className) {
    Wnd_t* window = Wnd_t::FromHandle(FindWindowA(className.c_str(), nullptr));
    if (window == nullptr) {
        return kNoWindow;
    }
    if (!window->IsWindowVisible()) {  // a minimised window is visible
        // Registering the name gives the same number the window's own registration of that name
        // got, since numbers are one per name in the process.
        window->PostMessage(RegisterWindowMessageA(kAnotherStartMessage));
        return kHidden;
    }
    if (window->IsIconic()) {
        window->ShowWindow(SW_RESTORE);
    }
    QWidget* popup = window->GetLastActivePopup();
    if (popup == nullptr) {
        return kNoPopup;
    }
    SetForegroundWidget(popup);
    return kActivated;
}

bool InstanceChecker_t::ActivateOther() {
    if (!IsAlreadyRunning()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(SocketPath(name_));
    if (!socket.waitForConnected(kReplyTimeoutMs)) {
        return false;  // no window to serve, or the first is still starting
    }
    socket.write(kActivate);
    socket.flush();
    // Loops because one read may bring only part of the reply line.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kReplyTimeoutMs)) {
            return false;
        }
    }
    // Only the no-popup reply is an error; activated, hidden, no window and unknown all return
    // true.
    if (socket.readLine().trimmed() == kNoPopup) {
        throw win::Error_t(__FILE__, 51, pal::ERROR_INVALID_WINDOW_HANDLE);
    }
    return true;
}

}  // namespace afx
