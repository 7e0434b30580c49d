/*
 * Accepts a token only if it equals one of the four build kinds exactly, case included. Both
 * constructors check, so no BuildType_t exists with any other value.
 */
#include "err/ae1/AE1_BuildType_t.h"

namespace ae1 {

BuildType_t::BuildType_t(const std::string& value) : Token_t(value) {
    CheckValue();
}

BuildType_t::BuildType_t(const xml::DOMElement* element) : Token_t(element) {
    CheckValue();
}

void BuildType_t::CheckValue() const {
    for (const char16_t* allowed : {u"Internal", u"Alpha", u"Beta", u"Release"}) {
        if (value_ == allowed) {
            return;
        }
    }
    throw glo::OutOfRange_t(__FILE__, 49, {});
}

}  // namespace ae1
