// Failures of the XML binding layer, and the translation of the library's
// own exceptions into them.
#pragma once

#include <string>

#include "glo/GLO_Exception.h"

namespace xml {

class Exception_t : public glo::Exception_t {
public:
    Exception_t(const char* file, unsigned line, std::string message);
};

class DomException_t : public Exception_t {
public:
    DomException_t(const char* file, unsigned line, std::string message);
    short domCode = 0;  // set after construction
};

class SaxException_t : public Exception_t {
public:
    SaxException_t(const char* file, unsigned line, std::string message);
};

// Rethrows the library exception being handled as one of ours, naming the
// document when the name is not empty; anything else is rethrown unchanged.
[[noreturn]] void RethrowLibraryException(const std::string& documentName);

}  // namespace xml
