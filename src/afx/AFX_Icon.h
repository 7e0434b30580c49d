// Icons of the current resource module as handles, for window and tray
// icons. User-interface thread only.
#pragma once

#include <cstdint>

class QIcon;

namespace afx {

using HICON = std::uint32_t;

// Icon id of the current resource module (AfxGetResourceHandle, else the
// language module); 0 with the last-error value set when it is missing or
// no image. The same id gives the same handle; icons live as long as the
// process.
HICON LoadIconA(std::uint16_t id);
// Null for 0 or an unknown handle.
const QIcon* IconFromHandle(HICON icon);

}  // namespace afx
