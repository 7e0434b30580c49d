// Failures of the virtual serial ports: driver-client codes as exceptions,
// and the conditions the port manager and the main dialog report.
#pragma once

#include <cstdint>

#include "glo/GLO_Exception.h"
#include "win/WIN_Exception.h"

namespace vsp {

// A driver-client call returned the Windows error code.
class Exception_t : public win::Error_t {
public:
    Exception_t(std::uint32_t code, const char* file, unsigned line);
};

// The port manager could not start (a version call or an existing port).
class StartupError_t : public Exception_t {
public:
    StartupError_t(std::uint32_t code, const char* file, unsigned line);
};

// The driver client or the driver is not of the expected version.
class VersionMismatch_t : public glo::Exception_t {
public:
    VersionMismatch_t(const char* file, unsigned line);
};

// Another program holds the port open.
class PortIsInUse_t : public glo::Exception_t {
public:
    PortIsInUse_t(const char* file, unsigned line);
};

// The first port must be created by a user with the rights to add ports.
class AdminInitNeeded_t : public glo::Exception_t {
public:
    AdminInitNeeded_t(const char* file, unsigned line);
};

}  // namespace vsp
