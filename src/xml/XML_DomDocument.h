// One library document made for writing, released with this object.
#pragma once

#include <xercesc/dom/DOMDocument.hpp>

#include "glo/GLO_NonCopyable.h"
#include "xml/XML_ParserStringConverter.h"

namespace xml {

class DomDocument_t : private glo::NonCopyable_t {
public:
    // The root element in namespaceUri (null for none).
    DomDocument_t(const XMLCh* namespaceUri, const WString_t& qualifiedRootName);
    ~DomDocument_t();

    xercesc::DOMDocument* Document() const { return document_; }
    xercesc::DOMElement* Root() const { return document_->getDocumentElement(); }

private:
    xercesc::DOMDocument* document_;
};

}  // namespace xml
