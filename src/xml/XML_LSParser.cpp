/*
 * Wraps one DOMLSParser that is configured to pull in no outside content: an error handler, a
 * resolver returning empty input, a refused DOCTYPE and no schema loading from document-named
 * locations. The parser and these helpers live together in Parts_t, and their addresses are handed
 * to the parser, so Parts_t must outlive it. Each Parse clears the error and depth state and loads
 * the registry's schemas from resources when there are any. It then parses the in-memory text and
 * turns any failure into the layer's exceptions.
 */
#include "xml/XML_LSParser.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMLSParser.hpp>
#include <xercesc/dom/DOMLSParserFilter.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include "win/WIN_LoadCustomResource.h"
#include "xml/XML_DomErrorHandler.h"
#include "xml/XML_Exception.h"
#include "xml/XML_LSResourceResolver.h"

namespace xml {

using namespace xercesc;

namespace {

// Deeper documents are refused while they are parsed: nothing this program
// reads nests deeply, and the library slows down steeply with depth.
constexpr std::size_t kMaxDepth = 256;

class DepthFilter_t : public DOMLSParserFilter {
public:
    FilterAction acceptNode(DOMNode*) override { return FILTER_ACCEPT; }
    FilterAction startElement(DOMElement* element) override {
        std::size_t depth = 0;
        // The walk counts the element, each ancestor and the document node. The root counts 2, so
        // an element at nesting level 256 counts 257 and interrupts the parse.
        for (const DOMNode* node = element; node != nullptr; node = node->getParentNode()) {
            if (++depth > kMaxDepth) {
                tooDeep = true;
                // The interruption may surface as an error or an exception; Parse reads the flag
                // and replaces either with its own depth message.
                return FILTER_INTERRUPT;
            }
        }
        return FILTER_ACCEPT;
    }
    DOMNodeFilter::ShowType getWhatToShow() const override { return DOMNodeFilter::SHOW_ELEMENT; }

    bool tooDeep = false;
};

// Turns on full schema validation and grammar caching, then loads each registry schema from its
// "XSD" resource. Resetting the cached pool first keeps grammars from an earlier Parse from
// applying. A schema that fails is thrown by ThrowIfFailed before the next one is loaded.
void LoadSchemas(DOMLSParser* parser, const SchemaRegistry_t& registry, DomErrorHandler_t& errors) {
    DOMConfiguration* config = parser->getDomConfig();
    parser->resetCachedGrammarPool();
    config->setParameter(XMLUni::fgDOMValidate, true);
    config->setParameter(XMLUni::fgXercesSchema, true);
    config->setParameter(XMLUni::fgXercesSchemaFullChecking, true);
    config->setParameter(XMLUni::fgDOMElementContentWhitespace, false);
    config->setParameter(XMLUni::fgXercesUseCachedGrammarInParse, true);
    config->setParameter(XMLUni::fgXercesCacheGrammarFromParse, true);
    config->setParameter(XMLUni::fgDOMDatatypeNormalization, true);
    for (const auto& [namespaceUri, entry] : registry) {
        const win::CustomResource_t schema =
            win::LoadCustomResource(static_cast<std::uint16_t>(entry.resourceId), "XSD");
        MemBufInputSource source(schema.bytes, schema.size, u"Schema");
        // false means the wrapper does not adopt the source on the stack, which stays alive
        // through loadGrammar.
        Wrapper4InputSource input(&source, false);
        parser->loadGrammar(&input, Grammar::SchemaGrammarType, true);
        errors.ThrowIfFailed();
        if (namespaceUri.empty()) {
            config->setParameter(XMLUni::fgXercesSchemaExternalNoNameSpaceSchemaLocation, u"");
        }
    }
}

}  // namespace

struct LSParser_t::Parts_t {
    DOMLSParser* parser = nullptr;
    DomErrorHandler_t errors;
    LSResourceResolver_t resolver;
    DepthFilter_t depth;
};

// The library must be initialised before any other call. parts_ is deleted by hand on failure
// because a throwing constructor runs no destructor.
LSParser_t::LSParser_t() : parts_(new Parts_t) {
    InitialisePlatform();
    DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(u"LS");
    if (implementation == nullptr) {
        delete parts_;
        throw Exception_t(__FILE__, 135, "Dom LS API not supported");
    }
    parts_->parser = implementation->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr,
                                                    XMLPlatformUtils::fgMemoryManager);
    if (parts_->parser == nullptr) {
        delete parts_;
        glo::Check(false, __FILE__, 141);
    }
    DOMConfiguration* config = parts_->parser->getDomConfig();
    config->setParameter(XMLUni::fgDOMErrorHandler, &parts_->errors);
    config->setParameter(XMLUni::fgDOMResourceResolver, &parts_->resolver);
    // With DOCTYPE refused, default entity resolution off, and neither external DTDs nor
    // document-named schemas loaded, parsing reads only the given text and the registry's schemas.
    config->setParameter(XMLUni::fgDOMDisallowDoctype, true);
    config->setParameter(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    config->setParameter(XMLUni::fgXercesLoadExternalDTD, false);
    config->setParameter(XMLUni::fgXercesLoadSchema, false);
    parts_->parser->setFilter(&parts_->depth);
}

LSParser_t::~LSParser_t() {
    parts_->parser->release();
    delete parts_;
}

DOMDocument* LSParser_t::Parse(const IStream_t& in) {
    DOMLSParser* parser = parts_->parser;
    DOMDocument* document = nullptr;
    try {
        // Errors and the depth flag from the previous parse are cleared before anything can fail.
        parts_->errors.Reset();
        parts_->depth.tooDeep = false;
        parser->resetDocumentPool();
        DOMConfiguration* config = parser->getDomConfig();
        config->setParameter(XMLUni::fgDOMNamespaces, true);
        if (!in.Registry().empty()) {
            LoadSchemas(parser, in.Registry(), parts_->errors);
        } else {
            // Without a registry, validation happens only if a grammar is present.
            config->setParameter(XMLUni::fgDOMValidateIfSchema, true);
        }
        const std::string& text = in.Text();
        // The stream's name becomes the system ID that the library's messages report.
        const std::u16string name = ToWide(in.Name());
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                 name.c_str());
        Wrapper4InputSource input(&source, false);
        document = parser->parse(&input);
        parts_->errors.ThrowIfFailed();
    } catch (const glo::Exception_t&) {
        if (!parts_->depth.tooDeep) {
            throw;
        }
    } catch (...) {
        if (!parts_->depth.tooDeep) {
            RethrowLibraryException(in.Name());
        }
    }
    if (parts_->depth.tooDeep) {
        throw Exception_t(
            __FILE__, __LINE__,
            "Error: \nMessage: elements nested deeper than " + std::to_string(kMaxDepth));
    }
    // A parse that reports no error yet yields no document, or a document without a root, fails
    // the internal checks.
    glo::Check(document != nullptr, __FILE__, 100);
    glo::Check(document->getDocumentElement() != nullptr, __FILE__, 101);
    return document;
}

}  // namespace xml
