/*
 * Builds a string stream from a custom resource. The resource's bytes are copied into a
 * std::string before the base is constructed, so the stream holds its own copy of the text.
 */
#include "xml/XML_Stream.h"

#include "win/WIN_LoadCustomResource.h"

namespace xml {
namespace {

std::string ResourceText(std::uint16_t id, const std::string& type) {
    const win::CustomResource_t resource = win::LoadCustomResource(id, type);
    return std::string(reinterpret_cast<const char*>(resource.bytes), resource.size);
}

}  // namespace

IResourceStream_t::IResourceStream_t(std::uint16_t id, const std::string& type,
                                     SchemaRegistry_t registry)
    : IStringStream_t(ResourceText(id, type), std::move(registry)) {}

}  // namespace xml
