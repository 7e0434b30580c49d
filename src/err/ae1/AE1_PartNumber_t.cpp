/*
 * Checks a part number against the pattern using Xerces regular expressions in schema mode (the
 * "X" option), where the whole value must match. For example, "AB1-23CDE-9Z" passes and
 * "ab1-23CDE-9Z" fails. Library errors are rethrown through RethrowLibraryException; a mismatch
 * throws glo::OutOfRange_t.
 */
#include "err/ae1/AE1_PartNumber_t.h"

#include <xercesc/util/regx/RegularExpression.hpp>

#include "xml/XML_Exception.h"

namespace ae1 {

PartNumber_t::PartNumber_t(const std::string& value) : Token_t(value) {
    CheckValue();
}

PartNumber_t::PartNumber_t(const xml::DOMElement* element) : Token_t(element) {
    CheckValue();
}

void PartNumber_t::CheckValue() const {
    xml::InitialisePlatform();
    bool matches = false;
    try {
        const xercesc::RegularExpression pattern(u"[\\p{Lu}\\d]{3}-[\\p{Lu}\\d]{5}-[\\p{Lu}\\d]{2}",
                                                 u"X");
        matches = pattern.matches(value_.c_str());
    } catch (...) {
        xml::RethrowLibraryException({});
    }
    if (!matches) {
        throw glo::OutOfRange_t(__FILE__, 49, {});
    }
}

}  // namespace ae1
