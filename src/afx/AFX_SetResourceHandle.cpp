/*
 * Loads the language module as the resource handle at start-up and turns each kind of failure into
 * a message to the user or a fatal-error report. The fatal-error handler is a replaceable
 * process-wide function; without one, ReportFatalError writes the error with its source file and
 * line to the log.
 */
#include "afx/AFX_SetResourceHandle.h"

#include <string>
#include <utility>

#include "afx/AFX_MessageBox.h"
#include "afx/AFX_WinApp.h"
#include "pal/PAL_Log.h"
#include "win/WIN_Exception.h"
#include "win/WIN_Utilities.h"

namespace afx {
namespace {

FatalErrorHandler_t& Handler() {
    static FatalErrorHandler_t handler;
    return handler;
}

}  // namespace

FatalErrorHandler_t SetFatalErrorHandler(FatalErrorHandler_t handler) {
    return std::exchange(Handler(), std::move(handler));
}

void ReportFatalError(const glo::Exception_t& error) noexcept {
    // Under noexcept, an exception escaping the handler or the logging would terminate the
    // process, hence the catch-all.
    try {
        if (Handler()) {
            Handler()(error);
            return;
        }
        pal::Log(pal::LogLevel_t::Error, std::string("fatal error at ") + error.SourceFile() + ":" +
                                             std::to_string(error.SourceLine()) + ": " +
                                             error.what());
    } catch (...) {  // the report of a failure must not fail
    }
}

bool SetResourceHandle() {
    try {
        // Catch clauses are tried in order, so a type listed earlier wins over any later clause
        // that would also match it.
        AfxSetResourceHandle(win::ResourceModule());
        return true;
    } catch (const win::Error_t&) {
        // An absent name fails the internal check here and leaves.
        const std::string file = win::ResourceFileName().Get();
        // A null owner, since these boxes can come before any window exists; with no seam set they
        // are shown directly.
        MessageBox(nullptr,
                   "Incorrect or missing language dll file.  Please reinstall " + file + ".",
                   kApplicationName, pal::MB_OK);
        return false;
    } catch (const glo::LocaleDoesNotExist_t& e) {
        MessageBox(nullptr,
                   std::string("System Locale Error for ") + e.what() +
                       "\n\nPlease contact Halvex Support for further assistance.",
                   kApplicationName, pal::MB_OK);
        return false;
    } catch (const glo::Exception_t& e) {
        ReportFatalError(e);
        return false;
    } catch (...) {
        // An exception of unknown type is reported as a glo::Exception_t with this file and a
        // fixed line, since catch(...) keeps no detail of it.
        ReportFatalError(glo::Exception_t(__FILE__, 61, {}, {}));
        return false;
    }
}

}  // namespace afx
