// Every external resource a document names (DTDs, entities, schemas) reads
// as empty input: nothing is fetched from the network or read from disk.
#pragma once

#include <xercesc/dom/DOMLSResourceResolver.hpp>

namespace xml {

class LSResourceResolver_t : public xercesc::DOMLSResourceResolver {
public:
    xercesc::DOMLSInput* resolveResource(const XMLCh* resourceType, const XMLCh* namespaceUri,
                                         const XMLCh* publicId, const XMLCh* systemId,
                                         const XMLCh* baseUri) override;
};

}  // namespace xml
