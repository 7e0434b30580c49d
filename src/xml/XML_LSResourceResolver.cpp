/*
 * Answers every resource request with a fresh empty in-memory input named by the requested system
 * ID, or "" when there is none. The wrapper adopts that source, and the parser receives the
 * wrapper.
 */
#include "xml/XML_LSResourceResolver.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>

namespace xml {

xercesc::DOMLSInput* LSResourceResolver_t::resolveResource(const XMLCh*, const XMLCh*, const XMLCh*,
                                                           const XMLCh* systemId, const XMLCh*) {
    static const XMLByte nothing[1] = {0};
    auto* empty = new xercesc::MemBufInputSource(nothing, 0, systemId != nullptr ? systemId : u"");
    return new xercesc::Wrapper4InputSource(empty, true);
}

}  // namespace xml
