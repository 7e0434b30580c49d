// The platform layer's fixed-width names, used unqualified in the daemon.
#pragma once

#include "pal/PAL_Types.h"

namespace vspd {

using pal::BYTE;
using pal::DWORD;
using pal::LONG;

}  // namespace vspd
