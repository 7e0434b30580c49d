// One error record: the failure, the application and the computer, stamped
// with the time it was made.
#pragma once

#include <memory>

#include "err/ae1/AE1_Error.h"
#include "pal/PAL_SystemInfo.h"
#include "pal/PAL_Version.h"

namespace app {
class ProgramInfo_t;
}

namespace err {

class ClientError_t {
public:
    // For the running program (ProgramInfo_t::Get()). Throws
    // glo::OutOfRange_t for a build type or part number the schema refuses.
    ClientError_t(const char* file, std::uint16_t line, const std::string& message,
                  const std::string& subId, const glo::Optional_t<std::uint32_t>& programAddress,
                  const std::vector<std::uint32_t>& stackTrace);
    ClientError_t(const app::ProgramInfo_t& program, const char* file, std::uint16_t line,
                  const std::string& message, const std::string& subId,
                  const glo::Optional_t<std::uint32_t>& programAddress,
                  const std::vector<std::uint32_t>& stackTrace);

    const ae1::Error_t& Error() const;  // check at line 282 when there is none

private:
    std::unique_ptr<ae1::Error_t> error_;
};

// The name and extension of a source path, lower case.
std::string SourceFileName(const std::string& path);

// The descriptions of the machine: the real one's texts, or, while a test
// presents another version or processor record, the program's tables.
std::string OperatingSystemDescription();
std::string ProcessorDescription();
std::string OperatingSystemDescription(const pal::OSVERSIONINFOA& version);
std::string ProcessorDescription(const pal::OSVERSIONINFOA& version,
                                 const pal::SYSTEM_INFO& system);

}  // namespace err
