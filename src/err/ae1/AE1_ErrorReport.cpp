/*
 * Reads and writes the two root documents of the namespace, and builds the registry that maps the
 * namespace to its schema resource and root factories. Every constructor of both classes sets
 * namespaceUri, so whatever they write carries the namespace. Reading collects the Error or
 * Response children in document order and ignores the reader.
 */
#include "err/ae1/AE1_ErrorReport.h"

namespace ae1 {

const xml::WString_t kNamespaceUri = u"http://halvex.example/xmlschemas/ApplicationErrors/v1";

ErrorReport_t::ErrorReport_t(std::vector<Error_t> errors_) : errors(std::move(errors_)) {
    namespaceUri = kNamespaceUri;
}

ErrorReport_t::ErrorReport_t(const DOMElement* root, xml::Reader_t& /*reader*/) {
    namespaceUri = kNamespaceUri;
    for (const DOMElement* child : xml::FindChildren(root, u"Error")) {
        errors.emplace_back(child);
    }
}

void ErrorReport_t::WriteContent(DOMElement* element) const {
    for (const Error_t& error : errors) {
        error.Write(element, u"Error");
    }
}

ErrorResponse_t::ErrorResponse_t(const DOMElement* root, xml::Reader_t& /*reader*/) {
    namespaceUri = kNamespaceUri;
    for (const DOMElement* child : xml::FindChildren(root, u"Response")) {
        responses.emplace_back(child);
    }
}

void ErrorResponse_t::WriteContent(DOMElement* element) const {
    for (const Response_t& response : responses) {
        response.Write(element, u"Response");
    }
}

xml::SchemaRegistry_t ReportRegistry() {
    xml::SchemaEntry_t entry;
    entry.resourceId = kSchemaResourceId;
    // The root names are the keys, so a document whose root has neither name has no factory in
    // this registry.
    entry.factories[u"ErrorReport"] = new xml::WildcardFactory_t<ErrorReport_t>();
    entry.factories[u"ErrorResponse"] = new xml::WildcardFactory_t<ErrorResponse_t>();
    xml::SchemaRegistry_t registry;
    registry[kNamespaceUri] = entry;
    return registry;
}

}  // namespace ae1
