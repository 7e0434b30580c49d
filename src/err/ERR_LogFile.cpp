/*
 * Keeps the error report in its own folder under the temporary directory. A lock file stays open
 * for the object's whole life, so the load, each append and the final write all happen under one
 * hold. The constructor creates the folder, opens the lock and calls Load, which either binds the
 * file to an ErrorReport_t or moves it aside as damaged. Append rebuilds the report with the new
 * record and calls Write, which goes through a temporary file and a write-through move. The
 * destructor retries a pending write and removes a zero-length report.
 */
#include "err/ERR_LogFile.h"

#include "pal/PAL_Error.h"
#include "pal/PAL_File.h"
#include "pal/PAL_FileMapping.h"
#include "pal/PAL_MoveFile.h"
#include "pal/PAL_PrivateFiles.h"
#include "pal/PAL_Sync.h"
#include "win/WIN_Exception.h"
#include "win/WIN_Utilities.h"
#include "xml/XML_Reader.h"

namespace err {
namespace {

const char kFolderName[] = "Halvex Error Reporting";

// folder must already end in "/", as FolderPath's result does.
std::string TempFilePath(const std::string& folder) {
    return folder + "ErrorReport.xml.tmp";
}

bool Exists(const std::string& path) {
    return pal::GetFileAttributesA(path.c_str()) != pal::INVALID_FILE_ATTRIBUTES;
}

// The bytes of a file through a read-only mapping.
std::string MappedBytes(const win::File_t& file) {
    const pal::HANDLE mapping =
        pal::CreateFileMappingA(file.Handle(), nullptr, pal::PAGE_READONLY, 0, 0, nullptr);
    if (mapping == 0) {
        throw win::MappedFileError_t(__FILE__, __LINE__);
    }
    const void* view = pal::MapViewOfFile(mapping, pal::FILE_MAP_READ, 0, 0, 0);
    // Closing the mapping handle here is allowed, because the mapped view keeps the mapping alive
    // until it is unmapped.
    pal::CloseHandle(mapping);
    if (view == nullptr) {
        throw win::MappedFileError_t(__FILE__, __LINE__);
    }
    // Exactly file.Size() bytes are copied, so the text does not depend on a terminator in the
    // file.
    const std::string bytes(static_cast<const char*>(view), static_cast<std::size_t>(file.Size()));
    if (!pal::UnmapViewOfFile(view)) {
        throw win::Error_t(__FILE__, 97);
    }
    return bytes;
}

}  // namespace

std::string LogFile_t::FolderPath() {
    return win::TempDirectory() + kFolderName + "/";
}
std::string LogFile_t::ReportPath() {
    return FolderPath() + "ErrorReport.xml";
}
std::string LogFile_t::DamagedPath() {
    return FolderPath() + "ErrorReport.damaged.xml";
}

LogFile_t::LogFile_t() : folder_(FolderPath()) {
    // If CreatePrivateDirectory fails, construction ends with a FileError_t before any lock is
    // taken.
    if (!pal::CreatePrivateDirectory(folder_.c_str())) {
        throw win::FileError_t(__FILE__, __LINE__, folder_);
    }
    // The hold spans the read, the write and the replace.
    hold_ = std::make_unique<win::File_t>(folder_ + "ErrorReport.lock",
                                          pal::GENERIC_READ | pal::GENERIC_WRITE, pal::OPEN_ALWAYS);
    pal::RestrictToOwner((folder_ + "ErrorReport.lock").c_str());
    // Load runs only after the hold is taken, so no other holder can be halfway through a replace
    // while the report is read.
    Load();
}

LogFile_t::~LogFile_t() {
    try {
        // dirty_ is still true only when Append's Write threw. This is the last retry, and its
        // failure is dropped so the destructor never throws.
        if (dirty_) {
            Write();
        }
    } catch (...) {
    }
    // report_ is released first. The size check then opens the file afresh, and a zero-length
    // report is deleted rather than left for the next reader.
    report_.reset();
    try {
        const std::string path = folder_ + "ErrorReport.xml";
        if (Exists(path) && win::File_t(path, pal::GENERIC_READ, pal::OPEN_EXISTING).Size() == 0) {
            pal::DeleteFileA(path.c_str());
        }
    } catch (...) {
    }
}

void LogFile_t::Load() {
    const std::string path = folder_ + "ErrorReport.xml";
    if (!Exists(path)) {
        return;
    }
    const pal::DWORD attributes = pal::GetFileAttributesA(path.c_str());
    // A read-only report is made writable so that a later replace, or KeepAside's move, can
    // overwrite it.
    if ((attributes & pal::FILE_ATTRIBUTE_READONLY) != 0) {
        pal::SetFileAttributesA(path.c_str(), pal::FILE_ATTRIBUTE_NORMAL);
    }
    std::string text;
    {
        const win::File_t file(path, pal::GENERIC_READ, pal::OPEN_EXISTING);
        // A zero-length file counts as no report: report_ stays null and nothing is moved aside.
        if (file.Size() == 0) {
            return;
        }
        text = MappedBytes(file);
        glo::Check(!text.empty(), __FILE__, 87);
    }
    // Any std::exception from reading, validating or binding ends up in KeepAside. So does a root
    // that is not an ErrorReport_t, such as an ErrorResponse_t.
    try {
        xml::Reader_t reader;
        const xml::WildcardPtr_t root =
            reader.Read(xml::IStringStream_t(std::move(text), ae1::ReportRegistry()));
        if (const auto* report = dynamic_cast<const ae1::ErrorReport_t*>(root.Get())) {
            report_ = std::make_unique<ae1::ErrorReport_t>(*report);
            return;
        }
    } catch (const std::exception&) {
        // Unreadable, invalid or unbindable: all the same to the next record.
    }
    KeepAside();
}

void LogFile_t::KeepAside() {
    const std::string path = folder_ + "ErrorReport.xml";
    // This replaces an earlier damaged copy, so only the latest damaged report is kept.
    if (!pal::MoveFileExA(path.c_str(), (folder_ + "ErrorReport.damaged.xml").c_str(),
                          pal::MOVEFILE_REPLACE_EXISTING | pal::MOVEFILE_WRITE_THROUGH)) {
        throw win::FileError_t(__FILE__, __LINE__, path);
    }
    // With report_ null, the next Append starts a fresh report holding one error.
    report_.reset();
    dirty_ = false;
}

void LogFile_t::Append(const ClientError_t& error) {
    std::vector<ae1::Error_t> errors;
    // The old errors are copied, not moved, so report_ stays intact if Error() or push_back
    // throws.
    if (report_) {
        errors = report_->errors;
    }
    errors.push_back(error.Error());
    glo::Check(!errors.empty(), __FILE__, 224);
    report_ = std::make_unique<ae1::ErrorReport_t>(std::move(errors));
    dirty_ = true;
    // If Write throws, report_ already holds the new record and dirty_ stays true, so the
    // destructor tries again.
    Write();
}

std::string LogFile_t::GetReportText() const {
    if (!report_) {
        return {};
    }
    xml::OStringStream_t out;
    report_->WriteDocument(out);
    return out.Text();
}

// The whole report into a new file, on disk before it replaces the old one.
void LogFile_t::Write() {
    const std::string text = GetReportText();
    const std::string temporary = TempFilePath(folder_);
    pal::DeleteFileA(temporary.c_str());  // a leftover of a writer that died
    {
        win::File_t file(temporary, pal::GENERIC_WRITE, pal::CREATE_NEW);
        pal::RestrictToOwner(temporary.c_str());
        if (file.Write(text.data(), static_cast<pal::DWORD>(text.size())) != text.size()) {
            throw win::FileError_t(__FILE__, __LINE__, temporary);
        }
        // The file is flushed before the move, so the report is never replaced by data that is not
        // yet written.
        file.Flush();
    }
    const std::string path = folder_ + "ErrorReport.xml";
    // The move replaces the report in one step. A failure leaves both the old report and the
    // temporary file in place.
    if (!pal::MoveFileExA(temporary.c_str(), path.c_str(),
                          pal::MOVEFILE_REPLACE_EXISTING | pal::MOVEFILE_WRITE_THROUGH)) {
        throw win::FileError_t(__FILE__, __LINE__, path);
    }
    dirty_ = false;
}

}  // namespace err
