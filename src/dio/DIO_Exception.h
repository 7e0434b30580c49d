// Failures of the cross-thread call layers, and their internal check.
#pragma once

#include <cstdint>

#include "glo/GLO_Exception.h"

namespace dio {

class Exception_t : public glo::Exception_t {
public:
    Exception_t(const char* file, unsigned line, std::string message);
};

// A pop asked for more bytes than the stack holds; the message is the dump.
class BadStackException_t : public Exception_t {
public:
    BadStackException_t(const char* file, unsigned line, std::string dump);
};

// A failed system call of the call channel: the bare system text of the
// calling thread's last-error value; the subId is the code in decimal.
class WindowsError_t : public Exception_t {
public:
    WindowsError_t(const char* file, unsigned line);
    WindowsError_t(const char* file, unsigned line, std::uint32_t code);

    std::uint32_t code;
};

// Thrown by a worker to end quietly; outside the exception tree.
struct ExitThread_t {};

// Like glo::Check, but throws Exception_t (empty message, no stack trace).
bool Check(bool condition, const char* file, unsigned line);

}  // namespace dio
