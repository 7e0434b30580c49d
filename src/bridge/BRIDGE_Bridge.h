// The headless bridge from start to stop: the instance lock, the port
// daemon, the units on the bus, the ports, and the receive thread run again
// after every loss until stop is signalled.
#pragma once

#include "bridge/BRIDGE_Options.h"
#include "pal/PAL_Types.h"

namespace bridge {

// The process's exit status: 0 once stopped by the event, 1 on a failure.
int RunBridge(const Options_t& options, pal::HANDLE stop);

}  // namespace bridge
