/*
 * Finds and starts the external error reporter. Its location comes from the InstallDir registry
 * value, or else from the program's own directory; support also requires that the running program
 * is not the reporter itself. The launch passes the mode and product name on the command line and
 * turns a shell failure into an exception.
 */
#include "err/ERR_LaunchErrorReporter.h"

#include "app/ProgramInfo.h"
#include "pal/PAL_Shell.h"
#include "win/WIN_ConstRegValue.h"
#include "win/WIN_Exception.h"
#include "win/WIN_FoundFile.h"
#include "win/WIN_RegKey.h"
#include "win/WIN_Utilities.h"

namespace err {
namespace {

const char kReporterName[] = "ErrorReporter";
const char kReporterFile[] = "ErrorReporter";  // a program file has no extension here

// The reporter's directory: the value InstallDir of the key ErrorReporter
// below the maker's key; win::RegError_t when it is not there.
std::string InstallDir() {
    const win::RegKey_t key(win::MakerKey(), kReporterName);
    const win::ConstRegValue_t<std::string> value(key, "InstallDir");
    if (!value.HasValue()) {
        throw win::RegError_t(__FILE__, 37, "InstallDir", 2);
    }
    return value.Get();
}

}  // namespace

bool ErrorReporterSupported(const app::ProgramInfo_t& program) {
    // The reporter never launches itself.
    if (program.ProductName() == kReporterName) {
        return false;
    }
    try {
        InstallDir();
        return true;
    } catch (const win::RegError_t&) {
    }
    std::string path = win::ProgramDirectory() + kReporterFile;
    // A trailing slash is removed before the file test.
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    return win::FileFound(path);
}

std::string ErrorReporterPath() {
    try {
        // The registry location takes precedence; only when it is absent is the program directory
        // used.
        return InstallDir() + "/" + kReporterFile;
    } catch (const win::RegError_t&) {
        return win::ProgramDirectory() + kReporterFile;
    }
}

void LaunchErrorReporter(int mode, const app::ProgramInfo_t& program) {
    // Mode 2 is refused, as is launching when no reporter is found.
    glo::Check(mode != 2 && ErrorReporterSupported(program), __FILE__, 30);
    const std::string parameters =
        " /Mode " + std::to_string(mode) + " /AppName \"" + program.ProductName() + "\"";
    const pal::HINSTANCE result = pal::ShellExecuteA(
        0, "open", ErrorReporterPath().c_str(), parameters.c_str(), nullptr, pal::SW_SHOWNORMAL);
    // ShellExecuteA reports success with a value above 32, so anything at or below 32 is a failure
    // code and is passed on in the exception.
    if (result <= 32) {
        throw ErrorReporterLaunchFailureException_t(__FILE__, 60, static_cast<int>(result), {});
    }
}

}  // namespace err
