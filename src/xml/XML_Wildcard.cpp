/*
 * Builds and serialises whole XML documents from a root object. WriteDocument creates a DOM
 * document with the object's namespace and qualified root name, adds the schema-instance
 * declaration and schema-location attributes, lets the subclass fill the content through
 * WriteContent, and hands the document to a Writer_t. WriteAsChild reuses the same WriteContent
 * under an existing parent, without the document-level attributes. UnknownWildcard_t keeps only
 * the root's name and namespace, so it writes an empty element.
 */
#include "xml/XML_Wildcard.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "xml/XML_DomDocument.h"
#include "xml/XML_Exception.h"
#include "xml/XML_Stream.h"
#include "xml/XML_Writer.h"

namespace xml {
namespace {

const XMLCh kSchemaInstance[] = u"http://www.w3.org/2001/XMLSchema-instance";
const XMLCh kXmlns[] = u"http://www.w3.org/2000/xmlns/";

}  // namespace

// An empty prefix counts as no prefix; prefix "cfg" with root "settings" gives "cfg:settings".
WString_t Wildcard_t::QualifiedRootName() const {
    if (prefix.HasValue() && !prefix.Get().empty()) {
        return prefix.Get() + u":" + RootName();
    }
    return RootName();
}

void Wildcard_t::WriteDocument(OStream_t& out) const {
    const OptString_t uri = NamespaceUri();
    // With no namespace URI, a null namespace is passed, so the root is created without a
    // namespace.
    DomDocument_t document(uri.HasValue() ? uri.Get().c_str() : nullptr, QualifiedRootName());
    DOMElement* root = document.Root();
    WriteSchemaLocation(root);
    if (alwaysDeclareSchemaInstance) {
        root->setAttributeNS(kXmlns, u"xmlns:xsi", kSchemaInstance);
    }
    WriteContent(root);
    Writer_t writer;
    out.Write(writer.Write(document.Document()));
}

void Wildcard_t::WriteAsChild(DOMElement* parent) const {
    WriteContent(AppendChild(parent, RootName()));
}

void Wildcard_t::WriteSchemaLocation(DOMElement* element) const {
    if (!schemaLocation.HasValue()) {
        return;
    }
    // Declares the xsi namespace only when WriteDocument has not already done so.
    if (!alwaysDeclareSchemaInstance) {
        element->setAttributeNS(kXmlns, u"xmlns:xsi", kSchemaInstance);
    }
    const OptString_t uri = NamespaceUri();
    if (uri.HasValue()) {
        // With a namespace, the attribute value is the pair "namespace location" joined by one
        // space; otherwise only the location is written, as the no-namespace form.
        element->setAttributeNS(kSchemaInstance, u"xsi:schemaLocation",
                                (uri.Get() + u" " + schemaLocation.Get()).c_str());
    } else {
        element->setAttributeNS(kSchemaInstance, u"xsi:noNamespaceSchemaLocation",
                                schemaLocation.Get().c_str());
    }
}

// getLocalName is null for an element created without namespace support, so the tag name is used
// instead; namespaceUri stays empty when the element has none.
UnknownWildcard_t::UnknownWildcard_t(const DOMElement* root)
    : name_(root->getLocalName() != nullptr ? root->getLocalName() : root->getTagName()) {
    if (root->getNamespaceURI() != nullptr) {
        namespaceUri = WString_t(root->getNamespaceURI());
    }
}

}  // namespace xml
