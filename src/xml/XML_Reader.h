// One read: parse and validate a stream, then make the root object with
// the factory registered for its namespace and name.
#pragma once

#include "xml/XML_LSParser.h"
#include "xml/XML_Wildcard.h"

namespace xml {

class Reader_t : private glo::NonCopyable_t {
public:
    // An UnknownWildcard_t when no factory knows the root. Throws the
    // layer's exceptions for bad text, and whatever a schema class throws
    // while reading.
    WildcardPtr_t Read(const IStream_t& in);

private:
    LSParser_t parser_;
};

}  // namespace xml
