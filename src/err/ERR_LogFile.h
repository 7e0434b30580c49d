// The error report on disk, ErrorReport.xml in the folder "Halvex Error
// Reporting" of the temporary directory: read and validated when opened,
// extended by Append, written whole to a temporary file that replaces the
// report only once it is on disk, so a crash never loses a record that was
// written. One holder at a time, across processes: a second gets a
// win::FileError_t with 32.
#pragma once

#include <memory>
#include <string>

#include "err/ERR_ClientError.h"
#include "err/ae1/AE1_ErrorReport.h"
#include "glo/GLO_NonCopyable.h"
#include "win/WIN_File.h"

namespace err {

class LogFile_t : private glo::NonCopyable_t {
public:
    // Makes the folder (0700, ours; a link or another user's folder: 5),
    // takes the hold and loads the report. A report that does not read,
    // validate or bind is kept aside as ErrorReport.damaged.xml and the
    // next record starts a new one.
    LogFile_t();
    // Writes what is pending (failures dropped), deletes an empty report
    // and lets go of the hold.
    ~LogFile_t();

    // Adds the record after the others and writes the report.
    void Append(const ClientError_t& error);
    // The whole report as text; empty when there is none.
    std::string GetReportText() const;

    static std::string FolderPath();  // ends in "/"
    static std::string ReportPath();
    static std::string DamagedPath();

private:
    void Load();
    void KeepAside();
    void Write();

    std::string folder_;
    std::unique_ptr<win::File_t> hold_;
    std::unique_ptr<ae1::ErrorReport_t> report_;
    bool dirty_ = false;
};

}  // namespace err
