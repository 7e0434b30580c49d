// Starting the port driver daemon (quorvel-vspd) when its control socket
// does not answer. One helper for the program and the tests.
#pragma once

#include "pal/PAL_Types.h"

namespace pal {

// True when a daemon answers a driver version request at
// ControlSocketPath() within a second.
bool PortDaemonAnswers();

// 0 when a daemon answers, at once or after this call started one.
// The daemon is quorvel-vspd at $QUORVEL_VSPD, else next to the running
// executable; it detaches, and its starting process exits once the socket
// answers, which this call waits for (at most timeoutMs). Otherwise a
// Windows error (also the last-error value): 2 when the program is missing,
// 1460 when it was not ready in time, 21 when it failed to start.
DWORD StartPortDaemon(DWORD timeoutMs);

// The process id of the daemon that answers at ControlSocketPath(), from its
// socket's credentials; -1 when none does.
int PortDaemonPid();

}  // namespace pal
