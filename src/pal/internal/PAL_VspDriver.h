// The virtual serial port devices, served through the port driver daemon:
//   \\.\VSP-CONTROL        the control device (NT family)
//   \\.\VSPW32IF.VXD       the control device of the 9x family, which also
//                          carries the port requests, naming ports by id
//   \\.\backdoor.NAME      the application side of port NAME (NT family),
//   \\.\NAME.backdoor      also under this name
// Each open handle has its own connection to the daemon (PAL_VspLink). No
// daemon: the device does not exist (2). A daemon that goes away fails every
// request of the handle, pending ones included, with 1167.
//
// Where the driver interface passes the address of a name or of data, these
// devices take the bytes themselves: the driver is another process.
#pragma once

#include <memory>

namespace pal {

class Driver_t;

// The driver; registered with the device model whenever it is linked in.
std::shared_ptr<Driver_t> VspDriver();

}  // namespace pal
