/*
 * Parses the stream and looks up the root's namespace in the registry, with no namespace as the
 * empty key, then looks up the factory under the root's local name. The factory builds the object
 * from the root and this reader. Any miss, or a root without a local name, yields an
 * UnknownWildcard_t around the root.
 */
#include "xml/XML_Reader.h"

#include <xercesc/dom/DOMDocument.hpp>

namespace xml {

WildcardPtr_t Reader_t::Read(const IStream_t& in) {
    const DOMElement* root = parser_.Parse(in)->getDocumentElement();
    const XMLCh* namespaceUri = root->getNamespaceURI();
    const auto entry = in.Registry().find(namespaceUri != nullptr ? namespaceUri : u"");
    if (entry != in.Registry().end() && root->getLocalName() != nullptr) {
        const auto factory = entry->second.factories.find(root->getLocalName());
        if (factory != entry->second.factories.end()) {
            return factory->second->Create(root, *this);
        }
    }
    return WildcardPtr_t(new UnknownWildcard_t(root));
}

}  // namespace xml
