#include "xml/XML_SchemaBuiltin.h"

namespace xml {

bool ElementText(const DOMElement* element, WString_t& text) {
    glo::Check(element != nullptr, __FILE__, 47);
    const xercesc::DOMNode* first = element->getFirstChild();
    if (first == nullptr) {
        return false;
    }
    const auto type = first->getNodeType();
    glo::Check(type == xercesc::DOMNode::TEXT_NODE || type == xercesc::DOMNode::CDATA_SECTION_NODE,
               __FILE__, 52);
    text = first->getNodeValue();
    return true;
}

}  // namespace xml
