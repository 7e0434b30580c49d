// A configured parser: namespaces on; with schemas in the registry,
// validation against exactly those (loaded from the language module, never
// from a location the document names); no DOCTYPE, so no entity is ever
// declared or expanded. The document belongs to the parser until the next
// parse.
#pragma once

#include <xercesc/dom/DOMDocument.hpp>

#include "glo/GLO_NonCopyable.h"
#include "xml/XML_Stream.h"

namespace xml {

class LSParser_t : private glo::NonCopyable_t {
public:
    LSParser_t();  // xml::Exception_t (135) without the LS implementation
    ~LSParser_t();
    // Throws the layer's exceptions for malformed or invalid text.
    xercesc::DOMDocument* Parse(const IStream_t& in);

private:
    struct Parts_t;
    Parts_t* parts_;
};

}  // namespace xml
