// Simple schema values (text, numbers, times) as child elements or
// attributes, through a converter.
#pragma once

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/dom/DOMText.hpp>

#include "glo/GLO_Exception.h"
#include "glo/GLO_Optional.h"
#include "xml/XML_Element.h"

namespace xml {

// The text of an element: its text and CDATA children joined, comments and
// processing instructions skipped; an element without text has none
// (false). Null fails the check (47), any other child the check (52).
bool ElementText(const DOMElement* element, WString_t& text);

template <typename Converter>
class SchemaBuiltIn_t {
public:
    using Value_t = typename Converter::Value_t;

    SchemaBuiltIn_t() : value_(Converter::Default()) {}
    SchemaBuiltIn_t(Value_t value) : value_(std::move(value)) {}
    // Reads a child element of a validated document; a required child that
    // is missing arrives as null and fails the check.
    explicit SchemaBuiltIn_t(const DOMElement* element) : value_(Converter::Default()) {
        WString_t text;
        if (ElementText(element, text)) {
            value_ = Converter::FromText(text);
        }
    }
    virtual ~SchemaBuiltIn_t() = default;

    virtual void Write(DOMElement* parent, const WString_t& name) const {
        DOMElement* child = AppendChild(parent, name);
        child->appendChild(
            child->getOwnerDocument()->createTextNode(Converter::ToText(value_).c_str()));
    }
    virtual void WriteAttribute(DOMElement* element, const WString_t& name) const {
        element->setAttribute(name.c_str(), Converter::ToText(value_).c_str());
    }

    const Value_t& Get() const { return value_; }
    bool operator==(const SchemaBuiltIn_t& other) const { return value_ == other.value_; }

protected:
    Value_t value_;
};

// An optional child: written only when present, read as present exactly
// when the child element exists.
template <typename T>
class Optional_t : public glo::Optional_t<T> {
public:
    using glo::Optional_t<T>::Optional_t;
    Optional_t() = default;
    Optional_t(const DOMElement* parent, const WString_t& name) {
        if (const DOMElement* child = FindChild(parent, name)) {
            static_cast<glo::Optional_t<T>&>(*this) = T(child);
        }
    }
    void Write(DOMElement* parent, const WString_t& name) const {
        if (this->HasValue()) {
            this->Get().Write(parent, name);
        }
    }
};

}  // namespace xml
