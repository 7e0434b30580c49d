/*
 * Turns a fatal error into a record in the report file and a dialog the user must close. Show
 * appends the error through a LogFile_t. It then launches the installed reporter in mode 0 or,
 * when there is none, shows OldErrDlg_t with the report text. Any failure on that path falls back
 * to an OldErrDlg_t built from the raw values alone. Each constructor calls Show at once.
 */
#include "err/gui/ERR_FatalDialog.h"

#include "afx/AFX_MessageBox.h"
#include "afx/AFX_SetResourceHandle.h"
#include "app/ProgramInfo.h"
#include "err/ERR_ClientError.h"
#include "err/ERR_LaunchErrorReporter.h"
#include "err/ERR_LogFile.h"
#include "err/gui/ERR_OldErrDlg.h"
#include "win/WIN_Exception.h"
#include "win/WIN_ResourceString.h"

namespace err {
namespace {

constexpr int kReporterMode = 0;

}  // namespace

FatalDialog_t::FatalDialog_t(const glo::Exception_t& error) {
    Show(error.SourceFile(), error.SourceLine(), error.message, error.subId, {}, error.stackTrace);
}

FatalDialog_t::FatalDialog_t(const char* file, int line, const win::StructuredException_t& error) {
    // The int line is narrowed to std::uint16_t, so a line above 65535 wraps; 70000 becomes 4464.
    Show(file, static_cast<std::uint16_t>(line), error.what(), error.subId,
         glo::Optional_t<std::uint32_t>(error.programAddress), error.stackTrace);
}

FatalDialog_t::FatalDialog_t(const char* file, int line, const std::exception& error) {
    Show(file, static_cast<std::uint16_t>(line), error.what(), {}, {}, {});
}

void FatalDialog_t::Show(const char* file, std::uint16_t line, const std::string& message,
                         const std::string& subId,
                         const glo::Optional_t<std::uint32_t>& programAddress,
                         const std::vector<std::uint32_t>& stackTrace) {
    bool handled = false;
    try {
        const ClientError_t error(file, line, message, subId, programAddress, stackTrace);
        std::string reportText;
        {
            LogFile_t log;  // closed, so written, before the reporter looks
            log.Append(error);
            reportText = log.GetReportText();
        }
        const app::ProgramInfo_t& program = app::ProgramInfo_t::Get();
        // The launch does not wait for the reporter, so Show returns while the reporter still
        // runs.
        if (ErrorReporterSupported(program)) {
            LaunchErrorReporter(kReporterMode, program);
        } else {
            OldErrDlg_t dialog(error, reportText);
            dialog.DoModal();
        }
        // This is set only after the reporter has launched or the details dialog has closed. Every
        // catch below leaves it false, so the raw dialog follows.
        handled = true;
    } catch (const win::FileError_t&) {
        // The log file was unusable: the raw dialog below says it all.
    } catch (const ErrorReporterLaunchFailureException_t&) {
        // A launch failure first tells the user, through resource string 5602 with the product
        // name, and then still falls through to the raw dialog.
        try {
            const std::string product = app::ProgramInfo_t::Get().ProductName();
            afx::MessageBox(
                nullptr,
                win::ResourceString_t(5602, __FILE__, __LINE__).Format(product, __FILE__, __LINE__),
                nullptr, pal::MB_OK);
        } catch (...) {  // the dialog below still shows the error
        }
    } catch (...) {  // anything else degrades to the raw dialog
    }
    if (handled) {
        return;
    }
    try {
        // Built from the plain values only, so it needs no log file, reporter or program
        // information.
        OldErrDlg_t dialog(RawError_t{file, line, message, subId, programAddress, stackTrace});
        dialog.DoModal();
    } catch (...) {  // the error is lost: nothing more can show it
    }
}

void InstallFatalDialog() {
    // The handler constructs a FatalDialog_t, whose constructor shows the error and returns after
    // the dialog closes.
    afx::SetFatalErrorHandler(
        [](const glo::Exception_t& error) { const FatalDialog_t shown(error); });
}

}  // namespace err
