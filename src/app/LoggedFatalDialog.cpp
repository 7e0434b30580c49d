/*
 * Records a fatal error twice: first a one-line summary in the log, then a full client error entry
 * in the error report. Each step has its own guard, so neither failure leaves Show, and a failed
 * report is at least logged when it carries a message.
 */
#include "app/LoggedFatalDialog.h"

#include <sstream>

#include "err/ERR_ClientError.h"
#include "err/ERR_LogFile.h"
#include "pal/PAL_Log.h"

namespace app {
namespace {

// Builds the summary, e.g. "fatal error at a.cpp:12: msg (sub) at 0x1f; stack 0x10 0x20"; a null
// file is treated as an empty name before err::SourceFileName sees it.
std::string Details(const char* file, std::uint16_t line, const std::string& message,
                    const std::string& subId, const glo::Optional_t<std::uint32_t>& programAddress,
                    const std::vector<std::uint32_t>& stackTrace) {
    std::ostringstream text;
    text << "fatal error at " << err::SourceFileName(file != nullptr ? file : "") << ":" << line
         << ": " << message;
    if (!subId.empty()) {
        text << " (" << subId << ")";
    }
    // Every number from here on prints in hex; the line number above was already written in
    // decimal.
    text << std::hex;
    if (programAddress.HasValue()) {
        text << " at 0x" << programAddress.Get();
    }
    if (!stackTrace.empty()) {
        text << "; stack";
        for (const std::uint32_t address : stackTrace) {
            text << " 0x" << address;
        }
    }
    return text.str();
}

}  // namespace

void LoggedFatalDialog_t::Show(const char* file, std::uint16_t line, const std::string& message,
                               const std::string& subId,
                               const glo::Optional_t<std::uint32_t>& programAddress,
                               const std::vector<std::uint32_t>& stackTrace) {
    try {
        pal::Log(pal::LogLevel_t::Error,
                 Details(file, line, message, subId, programAddress, stackTrace));
    } catch (...) {  // the report below still records it
    }
    try {
        const err::ClientError_t error(file, line, message, subId, programAddress, stackTrace);
        err::LogFile_t report;
        report.Append(error);
        pal::Log(pal::LogLevel_t::Error,
                 "the error was recorded in " + err::LogFile_t::ReportPath());
    } catch (const glo::Exception_t& failure) {
        try {
            pal::Log(pal::LogLevel_t::Error,
                     "the error report could not be written: " + failure.message);
        } catch (...) {
        }
    } catch (...) {  // the log line above is all that is left
    }
}

}  // namespace app
