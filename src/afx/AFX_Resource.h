// Resources by numeric type and ID from the class library's current
// resource handle (the language module when none is set).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace afx {

struct ResourceBytes_t {
    const std::uint8_t* data;  // valid while the module is loaded
    std::size_t size;
};

// Empty with the last-error value set when the resource is missing;
// win::Error_t when there is no resource handle and the language module
// cannot be loaded.
std::optional<ResourceBytes_t> FindResourceBytes(std::uint16_t id, std::uint16_t type);

}  // namespace afx
