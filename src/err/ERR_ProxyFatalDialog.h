// A worker's fatal dialog: constructing one from a caught failure reports
// it on the user-interface thread and returns when the dialog has closed.
#pragma once

#include <exception>

#include "dio/DIO_Proxy.h"
#include "err/ERR_FatalDialogIntf.h"
#include "win/WIN_Exception.h"

namespace err {

class ProxyFatalDialog_t : public FatalDialogIntf_t, public dio::Proxy_t {
public:
    // The exception's own site, message, subId and stack trace.
    ProxyFatalDialog_t(dio::ReferenceIntf_t* reference, const glo::Exception_t& failure);
    // The catch site, the fault's message, subId, address and trace.
    ProxyFatalDialog_t(dio::ReferenceIntf_t* reference, const char* file, std::uint16_t line,
                       const win::StructuredException_t& fault);
    // The catch site and what(); nothing else.
    ProxyFatalDialog_t(dio::ReferenceIntf_t* reference, const char* file, std::uint16_t line,
                       const std::exception& failure);
    ProxyFatalDialog_t(dio::ReferenceIntf_t* reference, const char* file, std::uint16_t line,
                       const std::string& text);

    void Show(const char* file, std::uint16_t line, const std::string& message,
              const std::string& subId, const glo::Optional_t<std::uint32_t>& programAddress,
              const std::vector<std::uint32_t>& stackTrace) override;
};

// The arguments of a Show call in the order the fatal dialog's reference
// takes them.
void PushShowArguments(dio::Stack_t& stack, const char* file, std::uint16_t line,
                       const std::string& message, const std::string& subId,
                       const glo::Optional_t<std::uint32_t>& programAddress,
                       const std::vector<std::uint32_t>& stackTrace);

}  // namespace err
