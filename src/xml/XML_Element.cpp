/*
 * Makes and finds child elements in the parent's namespace and under the parent's prefix.
 * QualifiedName builds the prefixed name, AppendChild creates and appends an element with it, and
 * Element_t::Write fills that element through WriteContent. FindChild and FindChildren match
 * element children by node name, so they find only children spelled with the parent's prefix.
 */
#include "xml/XML_Element.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>

namespace xml {
namespace {

WString_t QualifiedName(const DOMElement* parent, const WString_t& name) {
    const XMLCh* prefix = parent->getPrefix();
    // A null or empty prefix keeps the bare name; with prefix "x", "item" becomes "x:item".
    if (prefix == nullptr || *prefix == 0) {
        return name;
    }
    return WString_t(prefix) + u":" + name;
}

}  // namespace

void Element_t::Write(DOMElement* parent, const WString_t& name) const {
    WriteContent(AppendChild(parent, name));
}

DOMElement* AppendChild(DOMElement* parent, const WString_t& name) {
    DOMElement* child = parent->getOwnerDocument()->createElementNS(
        parent->getNamespaceURI(), QualifiedName(parent, name).c_str());
    parent->appendChild(child);
    return child;
}

const DOMElement* FindChild(const DOMElement* parent, const WString_t& name) {
    const WString_t wanted = QualifiedName(parent, name);
    // Only direct children are scanned, and the type test skips text, comment and other
    // non-element nodes.
    for (const xercesc::DOMNode* node = parent->getFirstChild(); node != nullptr;
         node = node->getNextSibling()) {
        if (node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
            wanted == node->getNodeName()) {
            return static_cast<const DOMElement*>(node);
        }
    }
    return nullptr;
}

std::vector<const DOMElement*> FindChildren(const DOMElement* parent, const WString_t& name) {
    const WString_t wanted = QualifiedName(parent, name);
    std::vector<const DOMElement*> found;
    for (const xercesc::DOMNode* node = parent->getFirstChild(); node != nullptr;
         node = node->getNextSibling()) {
        if (node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
            wanted == node->getNodeName()) {
            found.push_back(static_cast<const DOMElement*>(node));
        }
    }
    return found;
}

}  // namespace xml
