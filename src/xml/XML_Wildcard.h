// Whole documents: a root object that writes itself as a document, the
// factories that make one from a parsed root element, and the root of a
// document that no factory knows.
#pragma once

#include "glo/GLO_Optional.h"
#include "glo/GLO_SmartPtr.h"
#include "xml/XML_Element.h"

namespace xml {

using OptString_t = glo::Optional_t<WString_t>;
class Reader_t;
class OStream_t;

class Wildcard_t : public glo::RefCounter_t {
public:
    virtual WString_t RootName() const = 0;
    // A document with the namespace and the qualified root name, the
    // schema-location attributes, the content; serialised to out.
    virtual void WriteDocument(OStream_t& out) const;
    virtual void WriteAsChild(DOMElement* parent) const;
    virtual void WriteSchemaLocation(DOMElement* element) const;
    virtual void WriteContent(DOMElement* element) const = 0;
    virtual OptString_t NamespaceUri() const { return namespaceUri; }

    OptString_t namespaceUri;
    OptString_t schemaLocation;
    OptString_t prefix;
    bool alwaysDeclareSchemaInstance = false;

protected:
    WString_t QualifiedRootName() const;
};
using WildcardPtr_t = glo::SmartPtr_t<Wildcard_t>;

class WildcardFactoryBase_t : public glo::RefCounter_t {
public:
    virtual WildcardPtr_t Create(const DOMElement* root, Reader_t& reader) const = 0;
};

template <typename T>
class WildcardFactory_t : public WildcardFactoryBase_t {
public:
    WildcardPtr_t Create(const DOMElement* root, Reader_t& reader) const override {
        return WildcardPtr_t(new T(root, reader));
    }
};

// Keeps the name of a root no factory knows.
class UnknownWildcard_t : public Wildcard_t {
public:
    explicit UnknownWildcard_t(const DOMElement* root);
    WString_t RootName() const override { return name_; }
    void WriteContent(DOMElement*) const override {}

private:
    WString_t name_;
};

}  // namespace xml
