// Keeps the first error or fatal error the library reports, so that it is
// thrown once the library call has returned; warnings are ignored.
#pragma once

#include <exception>

#include <xercesc/dom/DOMErrorHandler.hpp>

#include "xml/XML_Exception.h"

namespace xml {

class DomErrorHandler_t : public xercesc::DOMErrorHandler {
public:
    // "Error: " (52) or "Fatal Error: " (59), then "\nFile Path: " uri,
    // ", line: ", ", char: " when there is a location, "\nMessage: ".
    bool handleError(const xercesc::DOMError& error) override;
    void ThrowIfFailed();
    void Reset() { failure_ = nullptr; }

private:
    std::exception_ptr failure_;
};

}  // namespace xml
