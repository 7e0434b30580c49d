/*
 * Collects the first non-warning error the library reports during a call so the caller can throw
 * it after the call. handleError stores it as an exception pointer, ThrowIfFailed rethrows and
 * clears it, and Reset discards it.
 */
#include "xml/XML_DomErrorHandler.h"

#include <xercesc/dom/DOMError.hpp>
#include <xercesc/dom/DOMLocator.hpp>

#include "xml/XML_ParserStringConverter.h"

namespace xml {

bool DomErrorHandler_t::handleError(const xercesc::DOMError& error) {
    const short severity = error.getSeverity();
    // Returning true tells the library to go on after a warning.
    if (severity == xercesc::DOMError::DOM_SEVERITY_WARNING) {
        return true;
    }
    std::string details;
    // The location is added only when it names a non-empty URI.
    if (const xercesc::DOMLocator* where = error.getLocation();
        where != nullptr && where->getURI() != nullptr && *where->getURI() != 0) {
        details += "\nFile Path: " + ToNarrow(where->getURI()) +
                   ", line: " + std::to_string(where->getLineNumber()) +
                   ", char: " + std::to_string(where->getColumnNumber());
    }
    const std::string message = ToNarrow(error.getMessage());
    if (!message.empty()) {
        details += "\nMessage: " + message;
    }
    // Only the first failure is kept; later ones are dropped until it is thrown or reset.
    if (!failure_) {
        if (severity == xercesc::DOMError::DOM_SEVERITY_ERROR) {
            failure_ = std::make_exception_ptr(Exception_t(__FILE__, 52, "Error: " + details));
        } else if (severity == xercesc::DOMError::DOM_SEVERITY_FATAL_ERROR) {
            failure_ =
                std::make_exception_ptr(Exception_t(__FILE__, 59, "Fatal Error: " + details));
        } else {
            // A severity other than the three known ones is kept as an assertion failure.
            failure_ = std::make_exception_ptr(glo::Assert_t(__FILE__, 56));
        }
    }
    return false;  // stop at the first
}

void DomErrorHandler_t::ThrowIfFailed() {
    if (failure_) {
        // The pointer is cleared before rethrowing, so the same failure is not thrown twice and
        // the handler can serve the next call.
        std::exception_ptr failure = failure_;
        failure_ = nullptr;
        std::rethrow_exception(failure);
    }
}

}  // namespace xml
