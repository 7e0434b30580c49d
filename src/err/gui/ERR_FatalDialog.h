// The fatal error dialog on the user-interface thread: records the error in
// the report file, starts the error reporter when it is installed, and
// otherwise shows the program's own details dialog. Constructing one with
// an error does all of that and returns when the user has closed the
// dialog. Nothing escapes it.
#pragma once

#include <exception>

#include "err/ERR_FatalDialogIntf.h"
#include "glo/GLO_Exception.h"

namespace win {
class StructuredException_t;
}

namespace err {

class FatalDialog_t : public FatalDialogIntf_t {
public:
    // Shows nothing: the object the main dialog registers for workers.
    FatalDialog_t() = default;
    // The exception's own file, line, message, subId and trace.
    explicit FatalDialog_t(const glo::Exception_t& error);
    // The catch site's file and line, the fault's address and trace.
    FatalDialog_t(const char* file, int line, const win::StructuredException_t& error);
    // The catch site's file and line and what() only.
    FatalDialog_t(const char* file, int line, const std::exception& error);

    void Show(const char* file, std::uint16_t line, const std::string& message,
              const std::string& subId, const glo::Optional_t<std::uint32_t>& programAddress,
              const std::vector<std::uint32_t>& stackTrace) override;
};

// Makes the fatal dialog the class library's fatal error handler
// (afx::ReportFatalError).
void InstallFatalDialog();

}  // namespace err
