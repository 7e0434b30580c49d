// The simple types of the error-report schema.
#pragma once

#include <string>

#include "xml/XML_SchemaBuiltin.h"
#include "xml/XML_TypeConverters.h"

namespace ae1 {

// The schema's namespace: the default namespace of both documents.
extern const xml::WString_t kNamespaceUri;

class Token_t : public xml::SchemaBuiltIn_t<xml::stringConverter_t> {
public:
    using SchemaBuiltIn_t::SchemaBuiltIn_t;
    Token_t() = default;
    explicit Token_t(const std::string& narrow) : SchemaBuiltIn_t(xml::ToWide(narrow)) {}
    std::string Narrow() const { return xml::ToNarrow(value_); }
};

using String_t = Token_t;
using UnsignedShort_t = xml::SchemaBuiltIn_t<xml::unsignedShortConverter_t>;
using UnsignedInt_t = xml::SchemaBuiltIn_t<xml::unsignedIntConverter_t>;
using ProgramAddress_t = UnsignedInt_t;
using KiloBytes_t = UnsignedInt_t;
using DateTime_t = xml::SchemaBuiltIn_t<xml::dateTimeConverter_t>;

}  // namespace ae1
