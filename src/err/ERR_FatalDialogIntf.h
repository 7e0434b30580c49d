// The fatal error dialog as the program calls it, directly or from a
// worker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glo/GLO_Optional.h"

namespace err {

class FatalDialogIntf_t {
public:
    virtual ~FatalDialogIntf_t() = default;
    // file: the raising or catching site's static text; programAddress only
    // for hardware faults.
    virtual void Show(const char* file, std::uint16_t line, const std::string& message,
                      const std::string& subId,
                      const glo::Optional_t<std::uint32_t>& programAddress,
                      const std::vector<std::uint32_t>& stackTrace) = 0;
};

constexpr std::uint32_t kFatalShowMethod = 0;
constexpr std::uint32_t kFatalDialogObject = 2;
constexpr std::uint32_t kFatalDialogInstance = 1;

}  // namespace err
