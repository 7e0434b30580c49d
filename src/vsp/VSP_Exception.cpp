/*
 * Defines the constructors of the port failures. The two code-carrying types reorder their
 * arguments into win::Error_t's (file, line, code) order, and the three condition types pass empty
 * extra arguments to glo::Exception_t.
 */
#include "vsp/VSP_Exception.h"

namespace vsp {

Exception_t::Exception_t(std::uint32_t code_, const char* file, unsigned line)
    : win::Error_t(file, line, code_) {}

StartupError_t::StartupError_t(std::uint32_t code_, const char* file, unsigned line)
    : Exception_t(code_, file, line) {}

VersionMismatch_t::VersionMismatch_t(const char* file, unsigned line)
    : glo::Exception_t(file, line, {}, {}) {}

PortIsInUse_t::PortIsInUse_t(const char* file, unsigned line)
    : glo::Exception_t(file, line, {}, {}) {}

AdminInitNeeded_t::AdminInitNeeded_t(const char* file, unsigned line)
    : glo::Exception_t(file, line, {}, {}) {}

}  // namespace vsp
