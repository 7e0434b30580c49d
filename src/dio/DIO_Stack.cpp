/*
 * Keeps the byte stack that carries cross-thread call data: every Push appends at the end and
 * every Pop takes from the end, so values come off in the reverse of the order they were pushed.
 * Fixed-size values are copied byte for byte in native order. Strings, optionals and vectors are
 * laid out so that their terminator, flag or count sits on top. A Pop that needs more bytes than
 * the stack holds throws BadStackException_t, whose message is a hex dump of the whole stack and
 * the requested size.
 */
#include "dio/DIO_Stack.h"

#include <cstring>
#include <iomanip>
#include <sstream>

#include "dio/DIO_Exception.h"

namespace dio {
namespace {

constexpr unsigned kKeyLine = 221;
constexpr unsigned kUnsignedLine = 201;
constexpr unsigned kSignedLine = 191;
constexpr unsigned kShortLine = 181;
constexpr unsigned kFlagLine = 161;
constexpr unsigned kStringLine = 288;

}  // namespace

void Stack_t::Push(const void* bytes, std::size_t n) {
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), at, at + n);
}

Stack_t& Stack_t::Pop(void* destination, std::size_t n, const char* file, unsigned line) {
    // The size is checked before anything is copied, so a short stack leaves both the destination
    // and the bytes unchanged.
    if (bytes_.size() < n) {
        Fail(n, file, line);
    }
    if (n > 0) {
        // The top n bytes are copied in the order they were pushed, so a value comes back exactly
        // as it went in.
        std::memcpy(destination, bytes_.data() + bytes_.size() - n, n);
        bytes_.resize(bytes_.size() - n);
    }
    return *this;
}

void Stack_t::Push(Key_t value) {
    Push(&value.value, sizeof(value.value));
}
void Stack_t::Push(std::uint32_t value) {
    Push(&value, sizeof(value));
}
void Stack_t::Push(std::int32_t value) {
    Push(&value, sizeof(value));
}
void Stack_t::Push(std::uint16_t value) {
    Push(&value, sizeof(value));
}
void Stack_t::Push(bool value) {
    // Exactly one byte is pushed; Pop(bool) reads any non-zero byte as true.
    const std::uint8_t byte = value ? 1 : 0;
    Push(&byte, 1);
}

void Stack_t::Push(const std::string& text) {
    bytes_.reserve(bytes_.size() + text.size() + 1);
    // The NUL goes in first and the characters in reverse, so the first character ends up on top:
    // pushing "ab" appends 00 'b' 'a'.
    bytes_.push_back(0);
    bytes_.insert(bytes_.end(), text.rbegin(), text.rend());
}

void Stack_t::Push(const char* text) {
    // A null pointer is pushed as an empty string, which is the NUL alone.
    Push(std::string(text != nullptr ? text : ""));
}

void Stack_t::Push(const glo::Optional_t<std::uint32_t>& value) {
    // The value goes under the flag. An empty optional is one 0 byte; a set one is four value
    // bytes followed by 01.
    if (value.HasValue()) {
        Push(value.Get());
    }
    Push(value.HasValue());
}

void Stack_t::Push(const std::vector<std::uint32_t>& values) {
    // Elements go in from last to first and the count goes on top, so {7, 9} pushes 9, then 7,
    // then 2, and popping the count and then each element gives 7, 9 back in order.
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        Push(*it);
    }
    Push(static_cast<std::uint32_t>(values.size()));
}

Stack_t& Stack_t::Pop(Key_t& value) {
    return Pop(&value.value, sizeof(value.value), __FILE__, kKeyLine);
}
Stack_t& Stack_t::Pop(std::uint32_t& value) {
    return Pop(&value, sizeof(value), __FILE__, kUnsignedLine);
}
Stack_t& Stack_t::Pop(std::int32_t& value) {
    return Pop(&value, sizeof(value), __FILE__, kSignedLine);
}
Stack_t& Stack_t::Pop(std::uint16_t& value) {
    return Pop(&value, sizeof(value), __FILE__, kShortLine);
}
Stack_t& Stack_t::Pop(bool& value) {
    std::uint8_t byte = 0;
    Pop(&byte, 1, __FILE__, kFlagLine);
    value = byte != 0;
    return *this;
}

// The text ends at the first NUL below the top; without one nothing is taken.
Stack_t& Stack_t::Pop(std::string& text) {
    std::size_t length = 0;
    while (length < bytes_.size() && Peek(length) != 0) {
        ++length;
    }
    // Reaching the bottom without a NUL fails and asks for one byte more than the stack holds.
    if (length == bytes_.size()) {
        Fail(length + 1, __FILE__, kStringLine);
    }
    // Reading from the top down restores the original character order.
    text.assign(bytes_.rbegin(), bytes_.rbegin() + static_cast<std::ptrdiff_t>(length));
    // Removes the characters and their NUL together.
    bytes_.resize(bytes_.size() - length - 1);
    return *this;
}

// The flag and the value are taken together or not at all.
Stack_t& Stack_t::Pop(glo::Optional_t<std::uint32_t>& value) {
    // An empty stack fails as a missing flag byte.
    if (bytes_.empty()) {
        Fail(1, __FILE__, kFlagLine);
    }
    if (Peek(0) == 0) {
        bytes_.pop_back();
        value.Reset();
        return *this;
    }
    // Both the flag and the value are checked for before the flag is removed, so a failure leaves
    // the stack whole.
    if (bytes_.size() < 1 + sizeof(std::uint32_t)) {
        Fail(1 + sizeof(std::uint32_t), __FILE__, kUnsignedLine);
    }
    bytes_.pop_back();
    std::uint32_t held = 0;
    Pop(held);
    value = held;
    return *this;
}

// A count beyond the bytes present fails before anything is taken or
// reserved.
Stack_t& Stack_t::Pop(std::vector<std::uint32_t>& values) {
    std::uint32_t count = 0;
    if (bytes_.size() < sizeof(count)) {
        Fail(sizeof(count), __FILE__, kUnsignedLine);
    }
    // The count is read in place, not popped, so a rejected count leaves the stack untouched.
    std::memcpy(&count, bytes_.data() + bytes_.size() - sizeof(count), sizeof(count));
    const std::size_t needed = sizeof(count) + std::size_t{count} * sizeof(std::uint32_t);
    // Comparing by division cannot overflow, and the reserve below is never reached with a count
    // the bytes cannot hold: 12 bytes with a count of 3 give (12 - 4) / 4 = 2, which is less than
    // 3, so the call fails asking for 16.
    if ((bytes_.size() - sizeof(count)) / sizeof(std::uint32_t) < count) {
        Fail(needed, __FILE__, kUnsignedLine);
    }
    Pop(count);
    values.clear();
    values.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t element = 0;
        Pop(element);
        values.push_back(element);
    }
    return *this;
}

std::string Stack_t::Dump(std::size_t requested) const {
    std::ostringstream text;
    text << "Requested Data Size: " << requested << "\nStack Size: " << bytes_.size()
         << "\nStack Contents:\n"
         << std::hex << std::setfill('0');
    std::uint16_t offset = 0;
    for (const std::uint8_t byte : bytes_) {
        // Rows of 16 bytes, each prefixed by a four-digit hex offset, starting from the bottom of
        // the stack.
        if (offset % 16 == 0) {
            text << std::setw(4) << offset << ": ";
        }
        text << std::setw(2) << static_cast<unsigned>(byte) << ' ';
        if ((offset + 1) % 16 == 0) {
            text << '\n';
        }
        ++offset;
    }
    // Ends a last row that holds fewer than 16 bytes.
    if (bytes_.size() % 16 != 0) {
        text << '\n';
    }
    return text.str();
}

void Stack_t::Fail(std::size_t requested, const char* file, unsigned line) const {
    // The dump is taken before the throw, so it shows the stack exactly as the failed Pop found
    // it.
    throw BadStackException_t(file, line, Dump(requested));
}

}  // namespace dio
