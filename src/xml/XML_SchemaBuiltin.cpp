#include "xml/XML_SchemaBuiltin.h"

namespace xml {

bool ElementText(const DOMElement* element, WString_t& text) {
    glo::Check(element != nullptr, __FILE__, 47);
    // Comments and processing instructions may stand anywhere in a valid
    // document: the value is the text around them, not its first piece.
    bool found = false;
    WString_t pieces;
    for (const xercesc::DOMNode* node = element->getFirstChild(); node != nullptr;
         node = node->getNextSibling()) {
        const auto type = node->getNodeType();
        if (type == xercesc::DOMNode::COMMENT_NODE ||
            type == xercesc::DOMNode::PROCESSING_INSTRUCTION_NODE) {
            continue;
        }
        glo::Check(
            type == xercesc::DOMNode::TEXT_NODE || type == xercesc::DOMNode::CDATA_SECTION_NODE,
            __FILE__, 52);
        pieces += node->getNodeValue();
        found = true;
    }
    if (found) {
        text = std::move(pieces);
    }
    return found;
}

}  // namespace xml
