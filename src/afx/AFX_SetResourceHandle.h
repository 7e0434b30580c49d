// Makes the language module the class library's current resource handle.
#pragma once

#include <functional>

#include "glo/GLO_Exception.h"

namespace afx {

// Installs win::ResourceModule() as the resource handle and returns true.
// Otherwise tells the user in fixed English (no language module can say
// it) and returns false; a missing ResourceFilename fails the internal
// check instead. Other failures go to the fatal error handler.
bool SetResourceHandle();

// Where errors the user cannot recover from go: the fatal error dialog
// installs itself here; without it they are logged. Returns the previous.
using FatalErrorHandler_t = std::function<void(const glo::Exception_t&)>;
FatalErrorHandler_t SetFatalErrorHandler(FatalErrorHandler_t handler);
void ReportFatalError(const glo::Exception_t& error) noexcept;

}  // namespace afx
