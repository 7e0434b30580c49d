/*
 * Forwards a worker's fatal error to the fatal dialog behind a dio reference. Each constructor
 * gathers the site, message, subId, address and trace from its source and calls Show. Show packs
 * these values onto a dio::Stack_t and makes the kFatalShowMethod call through the proxy.
 */
#include "err/ERR_ProxyFatalDialog.h"

namespace err {

ProxyFatalDialog_t::ProxyFatalDialog_t(dio::ReferenceIntf_t* reference,
                                       const glo::Exception_t& failure)
    : dio::Proxy_t(reference) {
    // A glo::Exception_t supplies no program address, and the site sent is the one recorded in the
    // exception, not this call's.
    Show(failure.SourceFile(), failure.SourceLine(), failure.message, failure.subId, {},
         failure.stackTrace);
}

ProxyFatalDialog_t::ProxyFatalDialog_t(dio::ReferenceIntf_t* reference, const char* file,
                                       std::uint16_t line, const win::StructuredException_t& fault)
    : dio::Proxy_t(reference) {
    Show(file, line, fault.message, fault.subId, fault.programAddress, fault.stackTrace);
}

ProxyFatalDialog_t::ProxyFatalDialog_t(dio::ReferenceIntf_t* reference, const char* file,
                                       std::uint16_t line, const std::exception& failure)
    : dio::Proxy_t(reference) {
    // A plain std::exception carries only what(), so subId, address and trace are sent empty.
    Show(file, line, failure.what(), {}, {}, {});
}

ProxyFatalDialog_t::ProxyFatalDialog_t(dio::ReferenceIntf_t* reference, const char* file,
                                       std::uint16_t line, const std::string& text)
    : dio::Proxy_t(reference) {
    Show(file, line, text, {}, {}, {});
}

void ProxyFatalDialog_t::Show(const char* file, std::uint16_t line, const std::string& message,
                              const std::string& subId,
                              const glo::Optional_t<std::uint32_t>& programAddress,
                              const std::vector<std::uint32_t>& stackTrace) {
    dio::Stack_t stack(false);
    PushShowArguments(stack, file, line, message, subId, programAddress, stackTrace);
    Call(kFatalShowMethod, stack);
}

void PushShowArguments(dio::Stack_t& stack, const char* file, std::uint16_t line,
                       const std::string& message, const std::string& subId,
                       const glo::Optional_t<std::uint32_t>& programAddress,
                       const std::vector<std::uint32_t>& stackTrace) {
    // This push order is the contract with the receiving side; changing it mismatches every
    // argument.
    stack.Push(file);
    stack.Push(line);
    stack.Push(message);
    stack.Push(subId);
    stack.Push(programAddress);
    stack.Push(stackTrace);
}

}  // namespace err
