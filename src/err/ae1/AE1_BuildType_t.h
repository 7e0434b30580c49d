#pragma once

#include "err/ae1/AE1_Types.h"

namespace ae1 {

// Exactly "Internal", "Alpha", "Beta" or "Release"; anything else throws
// glo::OutOfRange_t (line 49).
class BuildType_t : public Token_t {
public:
    explicit BuildType_t(const std::string& value);
    explicit BuildType_t(const xml::DOMElement* element);

private:
    void CheckValue() const;
};

}  // namespace ae1
