/*
 * Keeps the entries whose protocol list supports the NMEA output record, copying each kept entry
 * into a new map.
 */
#include "app/UnitFilter.h"

namespace app {

iou::UnitMap_t UsableUnits(const iou::UnitMap_t& units) {
    const ioa::ProtocolRecord_t nmeaOutput{'A', 1010};
    iou::UnitMap_t usable;
    for (const auto& [unitId, entry] : units) {
        if (entry.protocols.Supports(nmeaOutput)) {
            usable.emplace(unitId, entry);
        }
    }
    return usable;
}

}  // namespace app
