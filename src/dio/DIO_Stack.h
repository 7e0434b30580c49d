// The argument stack of one cross-thread call: a last-in first-out byte
// stack with typed pushes and pops. Values travel as their bytes in memory
// order. A pop that finds too few bytes takes nothing and throws
// BadStackException_t with a dump of the stack and the line of its kind:
// 221 method numbers and key halves, 201 other unsigned 32-bit values,
// 191 signed 32-bit, 181 16-bit, 161 flags, 288 strings.
// One thread at a time: the caller fills it, the user-interface thread
// serves it, the caller reads the results after the reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "glo/GLO_Optional.h"

namespace thr {
class Event_t;
}

namespace dio {

// A method number or one half of an object key.
struct Key_t {
    std::uint32_t value;
};

class Stack_t {
public:
    explicit Stack_t(bool asynchronous) : asynchronous_(asynchronous) {}
    Stack_t(const Stack_t&) = delete;
    Stack_t& operator=(const Stack_t&) = delete;

    void Push(const void* bytes, std::size_t n);
    // Takes the top n bytes into destination in push order.
    Stack_t& Pop(void* destination, std::size_t n, const char* file, unsigned line);

    void Push(Key_t value);
    void Push(std::uint32_t value);
    void Push(std::int32_t value);
    void Push(std::uint16_t value);
    void Push(bool value);
    // The NUL first, then the characters from the last to the first.
    void Push(const std::string& text);
    void Push(const char* text);
    // The value then the flag 1, or only the flag 0.
    void Push(const glo::Optional_t<std::uint32_t>& value);
    // The elements from the last to the first, then the count.
    void Push(const std::vector<std::uint32_t>& values);

    Stack_t& Pop(Key_t& value);
    Stack_t& Pop(std::uint32_t& value);
    Stack_t& Pop(std::int32_t& value);
    Stack_t& Pop(std::uint16_t& value);
    Stack_t& Pop(bool& value);
    Stack_t& Pop(std::string& text);
    Stack_t& Pop(glo::Optional_t<std::uint32_t>& value);
    Stack_t& Pop(std::vector<std::uint32_t>& values);

    std::size_t Size() const { return bytes_.size(); }
    bool IsAsynchronous() const { return asynchronous_; }
    thr::Event_t* ReplyEvent() const { return replyEvent_; }
    void SetReplyEvent(thr::Event_t* event) { replyEvent_ = event; }
    // Exchanges the bytes with another stack (the call block takes them).
    void SwapBytes(Stack_t& other) { bytes_.swap(other.bytes_); }

    // The text of BadStackException_t for a pop of requested bytes.
    std::string Dump(std::size_t requested) const;

private:
    [[noreturn]] void Fail(std::size_t requested, const char* file, unsigned line) const;
    // The byte at depth below the top (0 is the top).
    std::uint8_t Peek(std::size_t depth) const { return bytes_[bytes_.size() - 1 - depth]; }

    std::vector<std::uint8_t> bytes_;
    bool asynchronous_;
    thr::Event_t* replyEvent_ = nullptr;
};

}  // namespace dio
