/*
 * Creates a library document with its root element through the "LS" DOM implementation, and
 * releases that document on destruction.
 */
#include "xml/XML_DomDocument.h"

#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "xml/XML_Exception.h"

namespace xml {

DomDocument_t::DomDocument_t(const XMLCh* namespaceUri, const WString_t& qualifiedRootName)
    : document_(nullptr) {
    // The platform is set up before the registry is asked for an implementation.
    InitialisePlatform();
    xercesc::DOMImplementation* implementation =
        xercesc::DOMImplementationRegistry::getDOMImplementation(u"LS");
    if (implementation == nullptr) {
        throw Exception_t(__FILE__, __LINE__, "Dom LS API not supported");
    }
    try {
        document_ = implementation->createDocument(namespaceUri, qualifiedRootName.c_str(), nullptr,
                                                   xercesc::XMLPlatformUtils::fgMemoryManager);
    } catch (...) {
        // Library exceptions thrown while the document is created are handed to
        // RethrowLibraryException.
        RethrowLibraryException({});
    }
}

DomDocument_t::~DomDocument_t() {
    document_->release();
}

}  // namespace xml
