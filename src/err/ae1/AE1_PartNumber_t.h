#pragma once

#include "err/ae1/AE1_Types.h"

namespace ae1 {

// Three, five and two upper-case letters or digits joined by hyphens (the
// schema's own pattern); anything else throws glo::OutOfRange_t (line 49).
class PartNumber_t : public Token_t {
public:
    explicit PartNumber_t(const std::string& value);
    explicit PartNumber_t(const xml::DOMElement* element);

private:
    void CheckValue() const;
};

}  // namespace ae1
