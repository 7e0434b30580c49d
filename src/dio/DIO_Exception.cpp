/*
 * Builds the call channel's exceptions on glo::Exception_t. WindowsError_t puts the English system
 * text of its code in the message and the code in decimal in subId.
 */
#include "dio/DIO_Exception.h"

#include <string>
#include <utility>

#include "pal/PAL_Error.h"
#include "win/WIN_Exception.h"

namespace dio {

Exception_t::Exception_t(const char* file, unsigned line, std::string message_)
    : glo::Exception_t(file, line, std::move(message_), {}) {}

BadStackException_t::BadStackException_t(const char* file, unsigned line, std::string dump)
    : Exception_t(file, line, std::move(dump)) {}

WindowsError_t::WindowsError_t(const char* file, unsigned line)
    : WindowsError_t(file, line, pal::GetLastError()) {}

WindowsError_t::WindowsError_t(const char* file, unsigned line, std::uint32_t code_)
    : Exception_t(file, line, win::SystemMessageText(code_, pal::LANG_ENGLISH_US)), code(code_) {
    subId = std::to_string(code_);
}

// Returns the condition so the call can sit inside an expression; a false condition throws
// Exception_t with an empty message.
bool Check(bool condition, const char* file, unsigned line) {
    if (!condition) {
        throw Exception_t(file, line, {});
    }
    return condition;
}

}  // namespace dio
