#include "pal/PAL_MessageBox.h"

#include <mutex>
#include <string>
#include <utility>

#include "pal/PAL_Log.h"

namespace pal {
namespace {

// Guards the handler; held only to copy or swap it.
std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}

MessageBoxHandler_t& Handler() {
    static MessageBoxHandler_t handler;
    return handler;
}

MessageBoxHandler_t CurrentHandler() {
    const std::lock_guard<std::mutex> lock(HandlerMutex());
    return Handler();
}

}  // namespace

MessageBoxHandler_t SetMessageBoxHandler(MessageBoxHandler_t handler) {
    const std::lock_guard<std::mutex> lock(HandlerMutex());
    return std::exchange(Handler(), std::move(handler));
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    const char* const shownText = text != nullptr ? text : "";
    const char* const shownCaption = caption != nullptr ? caption : kDefaultMessageBoxCaption;
    const MessageBoxHandler_t handler = CurrentHandler();
    if (handler) {
        return handler(owner, shownText, shownCaption, type);
    }
    // Log() shows the line breaks of a text as "?"; a box's lines read better
    // joined by " / ".
    std::string line = std::string("message box \"") + shownCaption + "\": ";
    for (const char* c = shownText; *c != '\0'; ++c) {
        if (*c == '\n') {
            line += " / ";
        } else {
            line += *c;
        }
    }
    Log(LogLevel_t::Error, line);
    return IDOK;
}

}  // namespace pal
