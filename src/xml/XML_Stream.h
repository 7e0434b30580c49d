// Where documents go and come from: bytes in memory, with the registry of
// schemas that reading validates against.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "glo/GLO_NonCopyable.h"
#include "glo/GLO_SmartPtr.h"
#include "xml/XML_ParserStringConverter.h"
#include "xml/XML_Wildcard.h"

namespace xml {

// Per namespace: the schema's resource ID (type "XSD") and a factory per
// root element name.
struct SchemaEntry_t {
    std::int32_t resourceId = 0;
    std::map<WString_t, glo::SmartPtr_t<WildcardFactoryBase_t>> factories;
};
using SchemaRegistry_t = std::map<WString_t, SchemaEntry_t>;

class OStream_t : private glo::NonCopyable_t {
public:
    virtual ~OStream_t() = default;
    virtual void Write(const std::string& bytes) = 0;
};

// Collects the bytes (UTF-8) in memory.
class OStringStream_t : public OStream_t {
public:
    void Write(const std::string& bytes) override { text_ += bytes; }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

class IStream_t : private glo::NonCopyable_t {
public:
    virtual ~IStream_t() = default;
    virtual const std::string& Text() const = 0;
    virtual const SchemaRegistry_t& Registry() const = 0;
    // The name used in error texts ("String Stream" for text in memory).
    virtual std::string Name() const = 0;
};

class IStringStream_t : public IStream_t {
public:
    IStringStream_t(std::string text, SchemaRegistry_t registry)
        : text_(std::move(text)), registry_(std::move(registry)) {}
    const std::string& Text() const override { return text_; }
    const SchemaRegistry_t& Registry() const override { return registry_; }
    std::string Name() const override { return "String Stream"; }

private:
    std::string text_;
    SchemaRegistry_t registry_;
};

// Text taken from a custom resource of the language module.
class IResourceStream_t : public IStringStream_t {
public:
    IResourceStream_t(std::uint16_t id, const std::string& type, SchemaRegistry_t registry);
};

}  // namespace xml
