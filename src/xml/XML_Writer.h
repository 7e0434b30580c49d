// A configured serialiser: UTF-8, pretty-printed, no byte-order mark, with
// the XML declaration.
#pragma once

#include <string>

#include <xercesc/dom/DOMNode.hpp>

#include "glo/GLO_NonCopyable.h"

namespace xml {

class Writer_t : private glo::NonCopyable_t {
public:
    Writer_t();  // xml::Exception_t (30) without the LS implementation
    ~Writer_t();
    // The node's bytes; library failures as the layer's exceptions.
    std::string Write(const xercesc::DOMNode* node);

private:
    struct Parts_t;
    Parts_t* parts_;
};

}  // namespace xml
