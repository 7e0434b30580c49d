// Whether the external error reporter is installed, and its launch.
#pragma once

#include <string>

#include "glo/GLO_Exception.h"

namespace app {
class ProgramInfo_t;
}

namespace err {

// The shell could not start the error reporter.
class ErrorReporterLaunchFailureException_t : public glo::Exception_t {
public:
    // The shell's result, never above 32 (internal check).
    ErrorReporterLaunchFailureException_t(const char* file, unsigned line, int result,
                                          std::string message_)
        : glo::Exception_t(file, line, std::move(message_), {}), shellResult(result) {
        glo::Check(result <= 32, __FILE__, 49);
    }

    int shellResult;
};

// False for the reporter itself; true when the registry names its
// directory or the reporter lies next to the program.
bool ErrorReporterSupported(const app::ProgramInfo_t& program);
// Starts the reporter with " /Mode <mode> /AppName "<product>"" and does not
// wait for it. Mode 2 and an unsupported reporter fail the internal check.
void LaunchErrorReporter(int mode, const app::ProgramInfo_t& program);
// The reporter's path: InstallDir, "/", the file name; without the value,
// the program's directory and the file name.
std::string ErrorReporterPath();

}  // namespace err
