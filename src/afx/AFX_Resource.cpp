/*
 * Finds a resource's bytes in the current resource handle, or in the language module when no
 * handle is set, through pal's find, load, lock and size calls. The bytes are not copied and point
 * into the loaded module.
 */
#include "afx/AFX_Resource.h"

#include "afx/AFX_WinApp.h"
#include "pal/PAL_Resource.h"
#include "win/WIN_Utilities.h"

namespace afx {

std::optional<ResourceBytes_t> FindResourceBytes(std::uint16_t id, std::uint16_t type) {
    pal::HMODULE module = AfxGetResourceHandle();
    if (module == nullptr) {
        module = win::ResourceModule();
    }
    const pal::HRSRC found =
        pal::FindResourceA(module, pal::MAKEINTRESOURCEA(id), pal::MAKEINTRESOURCEA(type));
    if (found == nullptr) {
        return std::nullopt;
    }
    // A failed load or lock gives an empty result, just like a missing resource.
    const void* bytes = pal::LockResource(pal::LoadResource(module, found));
    if (bytes == nullptr) {
        return std::nullopt;
    }
    return ResourceBytes_t{static_cast<const std::uint8_t*>(bytes),
                           pal::SizeofResource(module, found)};
}

}  // namespace afx
