// The units the program offers: those that can send NMEA (A1010).
#pragma once

#include "iou/IOU_Utilities.h"

namespace app {

// The entries of units that support A1010, in unit ID order.
iou::UnitMap_t UsableUnits(const iou::UnitMap_t& units);

}  // namespace app
