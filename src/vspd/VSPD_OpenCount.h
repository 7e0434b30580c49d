// Opens of the ports' slaves by other programs, as /proc shows them.
#pragma once

#include <string>
#include <vector>

#include "vspd/VSPD_Types.h"

namespace vspd {

// For each slave path, how many descriptors of processes other than this one
// refer to it. One pass over /proc for all paths. Processes whose
// descriptors this process may not read are not counted.
std::vector<DWORD> CountSlaveOpens(const std::vector<std::string>& slavePaths);

// The published client count of a port: none while the master is hung up;
// otherwise what /proc shows, and at least 1 (the holder may be invisible).
DWORD ClientOpens(bool masterHungUp, DWORD visibleOpens);

}  // namespace vspd
