/*
 * Binds each part of an error record to its DOM element and back. The reading constructors look
 * children up by name: complex children that must exist go through Required, and the Optional_t
 * members are given the parent and a child name. Each WriteContent appends children in one fixed
 * order. Error_t reads Exception_t, Application_t and Computer_t, which in turn read their own
 * parts, so one Error_t constructor reads a whole record.
 */
#include "err/ae1/AE1_Error.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/dom/DOMText.hpp>

namespace ae1 {
namespace {

using xml::FindChild;

// A required complex child; missing only in an unvalidated document.
const DOMElement* Required(const DOMElement* parent, const char16_t* name) {
    // A null parent or a missing child stops at glo::Check instead of handing null to the child's
    // constructor.
    glo::Check(parent != nullptr, __FILE__, __LINE__);
    const DOMElement* child = FindChild(parent, name);
    glo::Check(child != nullptr, __FILE__, __LINE__);
    return child;
}

}  // namespace

SourceCodeLocation_t::SourceCodeLocation_t(const DOMElement* element)
    : sourceFileName(FindChild(element, u"SourceFileName")),
      sourceFileLine(FindChild(element, u"SourceFileLine")) {}

void SourceCodeLocation_t::WriteContent(DOMElement* element) const {
    sourceFileName.Write(element, u"SourceFileName");
    sourceFileLine.Write(element, u"SourceFileLine");
}

// An empty list gives a trace with no ReturnAddress children.
StackTrace_t::StackTrace_t(const std::vector<std::uint32_t>& addresses) {
    returnAddresses.reserve(addresses.size());
    for (const std::uint32_t address : addresses) {
        returnAddresses.emplace_back(address);
    }
}

StackTrace_t::StackTrace_t(const DOMElement* element) {
    // Addresses keep their document order.
    for (const DOMElement* child : xml::FindChildren(element, u"ReturnAddress")) {
        returnAddresses.emplace_back(child);
    }
}

void StackTrace_t::WriteContent(DOMElement* element) const {
    for (const ProgramAddress_t& address : returnAddresses) {
        address.Write(element, u"ReturnAddress");
    }
}

Extra_t::Extra_t(const DOMElement* element) {
    for (const xercesc::DOMNode* node = element->getFirstChild(); node != nullptr;
         node = node->getNextSibling()) {
        const auto type = node->getNodeType();
        // Only text and CDATA children count; comments and processing instructions inside Extra
        // are dropped.
        if (type == xercesc::DOMNode::TEXT_NODE || type == xercesc::DOMNode::CDATA_SECTION_NODE) {
            pieces.emplace_back(node->getNodeValue());
        }
    }
}

void Extra_t::WriteContent(DOMElement* element) const {
    for (const xml::WString_t& piece : pieces) {
        // Each piece is written back as a plain text node, so a piece read from CDATA comes back
        // as text, not CDATA.
        element->appendChild(element->getOwnerDocument()->createTextNode(piece.c_str()));
    }
}

std::string Extra_t::Text() const {
    std::string text;
    for (const xml::WString_t& piece : pieces) {
        // Pieces are narrowed one by one and joined with no separator; for example, pieces "ab"
        // and "cd" give "abcd".
        text += xml::ToNarrow(piece);
    }
    return text;
}

// Only SourceCodeLocation is required here. The four Optional_t members are given the parent
// element and their child's name, not a found child.
Exception_t::Exception_t(const DOMElement* element)
    : subId(element, u"SubId"),
      sourceCodeLocation(Required(element, u"SourceCodeLocation")),
      programAddress(element, u"ProgramAddress"),
      stackTrace(element, u"StackTrace"),
      extra(element, u"Extra") {}

void Exception_t::WriteContent(DOMElement* element) const {
    // The write order matches the read order and must stay in the schema's sequence for the
    // written report to read back.
    subId.Write(element, u"SubId");
    sourceCodeLocation.Write(element, u"SourceCodeLocation");
    programAddress.Write(element, u"ProgramAddress");
    stackTrace.Write(element, u"StackTrace");
    extra.Write(element, u"Extra");
}

Version_t::Version_t(const DOMElement* element)
    : versionMajor(FindChild(element, u"VersionMajor")),
      versionMinor(FindChild(element, u"VersionMinor")),
      buildMajor(FindChild(element, u"BuildMajor")),
      buildMinor(FindChild(element, u"BuildMinor")) {}

void Version_t::WriteContent(DOMElement* element) const {
    versionMajor.Write(element, u"VersionMajor");
    versionMinor.Write(element, u"VersionMinor");
    buildMajor.Write(element, u"BuildMajor");
    buildMinor.Write(element, u"BuildMinor");
}

Build_t::Build_t(const DOMElement* element)
    : version(Required(element, u"Version")),
      type(FindChild(element, u"Type")),
      time(FindChild(element, u"Time")),
      builder(FindChild(element, u"Builder")) {}

void Build_t::WriteContent(DOMElement* element) const {
    version.Write(element, u"Version");
    type.Write(element, u"Type");
    time.Write(element, u"Time");
    builder.Write(element, u"Builder");
}

Application_t::Application_t(const DOMElement* element)
    : name(FindChild(element, u"Name")),
      build(Required(element, u"Build")),
      languageId(FindChild(element, u"LanguageID")),
      partNumber(FindChild(element, u"PartNumber")) {}

void Application_t::WriteContent(DOMElement* element) const {
    name.Write(element, u"Name");
    build.Write(element, u"Build");
    languageId.Write(element, u"LanguageID");
    partNumber.Write(element, u"PartNumber");
}

Computer_t::Computer_t(const DOMElement* element)
    : operatingSystem(FindChild(element, u"OperatingSystem")),
      processor(FindChild(element, u"Processor")),
      ramSize(FindChild(element, u"RamSize")) {}

void Computer_t::WriteContent(DOMElement* element) const {
    operatingSystem.Write(element, u"OperatingSystem");
    processor.Write(element, u"Processor");
    ramSize.Write(element, u"RamSize");
}

Error_t::Error_t(const DOMElement* element)
    : exception(Required(element, u"Exception")),
      application(Required(element, u"Application")),
      computer(Required(element, u"Computer")),
      time(FindChild(element, u"Time")),
      userEmail(element, u"UserEmail"),
      userDescription(element, u"UserDescription") {}

void Error_t::WriteContent(DOMElement* element) const {
    exception.Write(element, u"Exception");
    application.Write(element, u"Application");
    computer.Write(element, u"Computer");
    time.Write(element, u"Time");
    userEmail.Write(element, u"UserEmail");
    userDescription.Write(element, u"UserDescription");
}

Response_t::Response_t(const DOMElement* element)
    : caseNumber(element, u"Case"), displayMessage(FindChild(element, u"DisplayMessage")) {}

void Response_t::WriteContent(DOMElement* element) const {
    caseNumber.Write(element, u"Case");
    displayMessage.Write(element, u"DisplayMessage");
}

}  // namespace ae1
