// The details texts of the fatal error dialog: built from an error record,
// or from the raw data when no record could be made. Plain functions
// without Qt, so the core can build and test them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glo/GLO_Optional.h"
#include "glo/GLO_Time.h"

namespace ae1 {
class Error_t;
}
namespace app {
class ProgramInfo_t;
}

namespace err {

// The U.S. English short date ("12/11/2026") and time ("1:05:09 PM") of a
// point in time, in UTC.
std::string UsShortDate(glo::Time_t time);
std::string UsTime(glo::Time_t time);

// Each line starts with "\n".
std::string RecordDetailsText(const ae1::Error_t& error);

struct RawError_t {
    const char* file = nullptr;
    std::uint16_t line = 0;
    std::string message;
    std::string subId;
    glo::Optional_t<std::uint32_t> programAddress;
    std::vector<std::uint32_t> stackTrace;
};

struct Machine_t {
    std::string operatingSystem;
    std::string processor;
    std::uint64_t ramKiloBytes = 0;
};

// This computer's descriptions and its total memory.
Machine_t CurrentMachine();

std::string RawDetailsText(const RawError_t& error, const app::ProgramInfo_t& program,
                           const Machine_t& machine, glo::Time_t now, std::uint16_t languageId);

}  // namespace err
