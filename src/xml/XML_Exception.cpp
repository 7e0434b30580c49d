/*
 * Builds the layer's exception types on glo::Exception_t and turns the parsing library's
 * XMLException, DOMException and SAXException into them. RethrowLibraryException works only inside
 * a catch handler, because its bare throw re-raises the exception in flight. Each library type is
 * then caught and replaced by one of ours that carries the document name and the library's message
 * or code.
 */
#include "xml/XML_Exception.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/XMLException.hpp>

#include <utility>

#include "xml/XML_ParserStringConverter.h"

namespace xml {

Exception_t::Exception_t(const char* file, unsigned line, std::string message_)
    : glo::Exception_t(file, line, std::move(message_), {}) {}

DomException_t::DomException_t(const char* file, unsigned line, std::string message_)
    : Exception_t(file, line, std::move(message_)) {}

SaxException_t::SaxException_t(const char* file, unsigned line, std::string message_)
    : Exception_t(file, line, std::move(message_)) {}

namespace {

std::string Named(const char* lead, const std::string& name) {
    // An empty name drops the whole line; "doc.xml" gives the lead, the name and a closing quote,
    // followed by a line break.
    return name.empty() ? std::string() : lead + name + "'\n";
}

}  // namespace

void RethrowLibraryException(const std::string& name) {
    try {
        throw;
    } catch (const xercesc::XMLException& e) {
        throw Exception_t(__FILE__, 56,
                          Named("Error in document: '", name) +
                              "Exception message is: " + ToNarrow(e.getMessage()));
    } catch (const xercesc::DOMException& e) {
        std::string text = Named("Dom Error in document: '", name) +
                           "Dom Exception code is: " + std::to_string(e.code);
        XMLCh buffer[2048] = {};
        // The buffer starts zeroed and the limit leaves its last slot unused, so the text stays
        // terminated; an empty message adds no line.
        if (xercesc::DOMImplementation::loadDOMExceptionMsg(e.code, buffer, 2047) &&
            buffer[0] != 0) {
            text += "\nDom Exception Message is: " + ToNarrow(buffer);
        }
        DomException_t failure(__FILE__, 37, std::move(text));
        failure.domCode = e.code;
        throw failure;
    } catch (const xercesc::SAXException& e) {
        throw SaxException_t(__FILE__, 75,
                             Named("Sax Error in document: '", name) +
                                 "Sax Exception message is: " + ToNarrow(e.getMessage()));
    }
}

}  // namespace xml
