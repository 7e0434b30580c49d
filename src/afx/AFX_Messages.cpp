/*
 * Hands out registered message numbers from one process-wide table and answers key-state queries
 * from Qt's modifier state. The table is guarded by its mutex, so registration works from any
 * thread.
 */
#include "afx/AFX_Messages.h"

#include <QGuiApplication>
#include <map>
#include <mutex>
#include <string>

#include "glo/GLO_NoCase.h"
#include "pal/PAL_Error.h"

namespace afx {
namespace {

struct Registered {
    std::mutex mutex;  // guards names and next
    std::map<std::string, UINT, glo::NoCaseLess_t> names;
    UINT next = kFirstRegisteredMessage;
};

Registered& RegisteredMessages() {
    static Registered registered;
    return registered;
}

}  // namespace

UINT RegisterWindowMessageA(const char* name) {
    if (name == nullptr || *name == '\0') {
        pal::SetLastError(pal::ERROR_INVALID_PARAMETER);
        return 0;
    }
    Registered& registered = RegisteredMessages();
    const std::lock_guard<std::mutex> lock(registered.mutex);
    // try_emplace inserts only a new name, so the counter advances once per name: the first name
    // gets 0xC000, the next 0xC001, and either name again, in any case, returns its own number.
    const auto [it, added] = registered.names.try_emplace(name, registered.next);
    if (added) {
        ++registered.next;
    }
    return it->second;
}

short GetKeyState(int virtualKey) {
    // Qt keeps the state as of the key event being handled.
    const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
    bool down = false;
    if (virtualKey == VK_SHIFT) {
        down = held.testFlag(Qt::ShiftModifier);
    } else if (virtualKey == VK_CONTROL) {
        down = held.testFlag(Qt::ControlModifier);
    }
    // Only Shift and Ctrl are recognised; any other key reads as up. Returning the value with the
    // high bit set makes it negative, as for a held key.
    return down ? static_cast<short>(-32768) : 0;
}

}  // namespace afx
