/*
 * Wraps one Xerces LS serialiser, configured once in the constructor, and turns a DOM node into
 * its UTF-8 bytes in memory. Parts_t holds the implementation, the serialiser and the error
 * handler registered with it; Write consults that handler after each write. Every failure leaves
 * Write as a glo exception: the layer's own pass through, library ones are converted.
 */
#include "xml/XML_Writer.h"

#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMLSOutput.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "xml/XML_DomErrorHandler.h"
#include "xml/XML_Exception.h"
#include "xml/XML_ParserStringConverter.h"

namespace xml {

using namespace xercesc;

struct Writer_t::Parts_t {
    DOMImplementation* implementation = nullptr;
    DOMLSSerializer* serializer = nullptr;
    DomErrorHandler_t errors;
};

namespace {

// setParameter would raise a DOM exception for a feature this serialiser doesn't support, so
// unsupported features are skipped.
void SetIfPossible(DOMConfiguration* config, const XMLCh* feature, bool value) {
    if (config->canSetParameter(feature, value)) {
        config->setParameter(feature, value);
    }
}

}  // namespace

Writer_t::Writer_t() : parts_(new Parts_t) {
    InitialisePlatform();
    parts_->implementation = DOMImplementationRegistry::getDOMImplementation(u"LS");
    if (parts_->implementation == nullptr) {
        // A throwing constructor never runs the destructor, so parts_ is freed here before the
        // throw.
        delete parts_;
        throw Exception_t(__FILE__, 30, "Dom LS API not supported");
    }
    parts_->serializer =
        parts_->implementation->createLSSerializer(XMLPlatformUtils::fgMemoryManager);
    DOMConfiguration* config = parts_->serializer->getDomConfig();
    config->setParameter(XMLUni::fgDOMErrorHandler, &parts_->errors);
    SetIfPossible(config, XMLUni::fgDOMWRTSplitCdataSections, false);
    SetIfPossible(config, XMLUni::fgDOMWRTDiscardDefaultContent, false);
    SetIfPossible(config, XMLUni::fgDOMWRTFormatPrettyPrint, true);
    SetIfPossible(config, XMLUni::fgDOMWRTBOM, false);
    SetIfPossible(config, XMLUni::fgDOMXMLDeclaration, true);
}

Writer_t::~Writer_t() {
    parts_->serializer->release();
    delete parts_;
}

std::string Writer_t::Write(const DOMNode* node) {
    MemBufFormatTarget target;
    try {
        DOMLSOutput* output = parts_->implementation->createLSOutput();
        output->setEncoding(u"UTF-8");
        output->setByteStream(&target);
        const bool written = parts_->serializer->write(node, output);
        // Released before any error is raised, so the output object is not kept when the handler
        // reports a failure.
        output->release();
        // The handler's recorded error is raised first, so its detail wins over the bare false
        // result checked next.
        parts_->errors.ThrowIfFailed();
        glo::Check(written, __FILE__, __LINE__);
    } catch (const glo::Exception_t&) {
        throw;
    } catch (...) {
        RethrowLibraryException({});
    }
    // The buffer is copied by its length, so the result does not depend on a terminator.
    return std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
}

}  // namespace xml
