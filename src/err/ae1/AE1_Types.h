// The simple types of the error-report schema.
#pragma once

#include <string>

#include "xml/XML_SchemaBuiltin.h"
#include "xml/XML_TypeConverters.h"

namespace ae1 {

// The schema's namespace: the default namespace of both documents.
extern const xml::WString_t kNamespaceUri;

// Text of the schema's string and token types.
template <typename Converter>
class Text_t : public xml::SchemaBuiltIn_t<Converter> {
public:
    using xml::SchemaBuiltIn_t<Converter>::SchemaBuiltIn_t;
    Text_t() = default;
    explicit Text_t(const std::string& narrow)
        : xml::SchemaBuiltIn_t<Converter>(xml::ToWide(narrow)) {}
    std::string Narrow() const { return xml::ToNarrow(this->value_); }
};

using Token_t = Text_t<xml::tokenConverter_t>;
using String_t = Text_t<xml::stringConverter_t>;
using UnsignedShort_t = xml::SchemaBuiltIn_t<xml::unsignedShortConverter_t>;
using UnsignedInt_t = xml::SchemaBuiltIn_t<xml::unsignedIntConverter_t>;
using ProgramAddress_t = UnsignedInt_t;
using KiloBytes_t = UnsignedInt_t;
using DateTime_t = xml::SchemaBuiltIn_t<xml::dateTimeConverter_t>;

}  // namespace ae1
