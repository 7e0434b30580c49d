// The fatal error dialog where no window can show it (the headless bridge,
// or a worker whose call channel failed): the error goes to the error
// report, and its details to the log. Nothing escapes it. Any thread.
#pragma once

#include "err/ERR_FatalDialogIntf.h"

namespace app {

class LoggedFatalDialog_t : public err::FatalDialogIntf_t {
public:
    void Show(const char* file, std::uint16_t line, const std::string& message,
              const std::string& subId, const glo::Optional_t<std::uint32_t>& programAddress,
              const std::vector<std::uint32_t>& stackTrace) override;
};

}  // namespace app
