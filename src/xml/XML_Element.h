// The base of complex schema classes, and finding and making child elements
// (one namespace and prefix run through a whole document).
#pragma once

#include <vector>

#include <xercesc/dom/DOMElement.hpp>

#include "xml/XML_ParserStringConverter.h"

namespace xml {

using DOMElement = xercesc::DOMElement;

class Element_t {
public:
    virtual ~Element_t() = default;
    // A child called name, in the parent's namespace and with its prefix,
    // filled by WriteContent and appended to the parent.
    virtual void Write(DOMElement* parent, const WString_t& name) const;
    virtual void WriteContent(DOMElement* element) const = 0;
};

// A new child of parent called name, in its namespace and prefix, appended.
DOMElement* AppendChild(DOMElement* parent, const WString_t& name);
// The first child element called name (with the parent's prefix), or null.
const DOMElement* FindChild(const DOMElement* parent, const WString_t& name);
// Every such child, in document order.
std::vector<const DOMElement*> FindChildren(const DOMElement* parent, const WString_t& name);

}  // namespace xml
