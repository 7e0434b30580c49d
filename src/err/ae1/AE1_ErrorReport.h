// The two documents of the schema: the report (a list of errors) and the
// reporter's response; and the registry that reads them.
#pragma once

#include "err/ae1/AE1_Error.h"
#include "xml/XML_Stream.h"
#include "xml/XML_Wildcard.h"

namespace ae1 {

constexpr std::int32_t kSchemaResourceId = 5603;

class ErrorReport_t : public xml::Wildcard_t {
public:
    explicit ErrorReport_t(std::vector<Error_t> errors_);
    ErrorReport_t(const DOMElement* root, xml::Reader_t& reader);
    xml::WString_t RootName() const override { return u"ErrorReport"; }
    void WriteContent(DOMElement* element) const override;

    std::vector<Error_t> errors;
};

class ErrorResponse_t : public xml::Wildcard_t {
public:
    ErrorResponse_t(const DOMElement* root, xml::Reader_t& reader);
    xml::WString_t RootName() const override { return u"ErrorResponse"; }
    void WriteContent(DOMElement* element) const override;

    std::vector<Response_t> responses;
};

// The schema (resource 5603) for the namespace, with both roots.
xml::SchemaRegistry_t ReportRegistry();

}  // namespace ae1
