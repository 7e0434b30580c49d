// One recorded error and its parts, in the schema's element order. Each
// class writes its content and reads itself from a validated element.
#pragma once

#include <vector>

#include "err/ae1/AE1_BuildType_t.h"
#include "err/ae1/AE1_PartNumber_t.h"
#include "err/ae1/AE1_Types.h"
#include "xml/XML_Element.h"

namespace ae1 {

using xml::DOMElement;

// The file name and line where the error was raised; the line is limited to an unsigned short, 0
// to 65535.
class SourceCodeLocation_t : public xml::Element_t {
public:
    SourceCodeLocation_t(const std::string& fileName, std::uint16_t line)
        : sourceFileName(fileName), sourceFileLine(line) {}
    explicit SourceCodeLocation_t(const DOMElement* element);
    void WriteContent(DOMElement* element) const override;

    Token_t sourceFileName;
    UnsignedShort_t sourceFileLine;
};

// Return addresses as ProgramAddress_t values, kept in order.
class StackTrace_t : public xml::Element_t {
public:
    explicit StackTrace_t(const std::vector<std::uint32_t>& addresses);
    explicit StackTrace_t(const DOMElement* element);
    void WriteContent(DOMElement* element) const override;

    std::vector<ProgramAddress_t> returnAddresses;
};

// Mixed content: its text and CDATA pieces, in order.
class Extra_t : public xml::Element_t {
public:
    // The whole text starts as a single piece; reading a document may yield several pieces.
    explicit Extra_t(const std::string& text) : pieces{xml::ToWide(text)} {}
    explicit Extra_t(const DOMElement* element);
    void WriteContent(DOMElement* element) const override;
    std::string Text() const;

    std::vector<xml::WString_t> pieces;
};

class Exception_t : public xml::Element_t {
public:
    // Built from the location alone, so subId, programAddress, stackTrace and extra start empty.
    explicit Exception_t(SourceCodeLocation_t location) : sourceCodeLocation(std::move(location)) {}
    explicit Exception_t(const DOMElement* element);
    void WriteContent(DOMElement* element) const override;

    xml::Optional_t<Token_t> subId;
    SourceCodeLocation_t sourceCodeLocation;
    xml::Optional_t<ProgramAddress_t> programAddress;
    xml::Optional_t<StackTrace_t> stackTrace;
    xml::Optional_t<Extra_t> extra;
};

class Version_t : public xml::Element_t {
public:
    // build and revision go into buildMajor and buildMinor. For example, 3, 1, 245, 7 writes
    // VersionMajor 3, VersionMinor 1, BuildMajor 245 and BuildMinor 7.
    Version_t(std::uint16_t major, std::uint16_t minor, std::uint16_t build, std::uint16_t revision)
        : versionMajor(major), versionMinor(minor), buildMajor(build), buildMinor(revision) {}
    explicit Version_t(const DOMElement* element);
    void WriteContent(DOMElement* element) const override;

    UnsignedShort_t versionMajor;
    UnsignedShort_t versionMinor;
    UnsignedShort_t buildMajor;
    UnsignedShort_t buildMinor;
};

class Build_t : public xml::Element_t {
public:
    // type is a BuildType_t, so the build kind was already checked when it was made.
    Build_t(Version_t version_, BuildType_t type_, const std::string& time_,
            const std::string& builder_)
        : version(std::move(version_)), type(std::move(type_)), time(time_), builder(builder_) {}
    explicit Build_t(const DOMElement* element);
    void WriteContent(DOMElement* element) const override;

    Version_t version;
    BuildType_t type;
    Token_t time;
    Token_t builder;
};

class Application_t : public xml::Element_t {
public:
    // partNumber arrives as a PartNumber_t already checked against the pattern; languageId is a
    // 16-bit number.
    Application_t(const std::string& name_, Build_t build_, std::uint16_t languageId_,
                  PartNumber_t partNumber_)
        : name(name_),
          build(std::move(build_)),
          languageId(languageId_),
          partNumber(std::move(partNumber_)) {}
    explicit Application_t(const DOMElement* element);
    void WriteContent(DOMElement* element) const override;

    Token_t name;
    Build_t build;
    UnsignedShort_t languageId;
    PartNumber_t partNumber;
};

class Computer_t : public xml::Element_t {
public:
    // ramSize is in kilobytes, within the unsigned int range.
    Computer_t(const std::string& os, const std::string& cpu, std::uint32_t kiloBytes)
        : operatingSystem(os), processor(cpu), ramSize(kiloBytes) {}
    explicit Computer_t(const DOMElement* element);
    void WriteContent(DOMElement* element) const override;

    Token_t operatingSystem;
    Token_t processor;
    KiloBytes_t ramSize;
};

class Error_t : public xml::Element_t {
public:
    // userEmail and userDescription stay empty; time is taken from a glo::Time_t into a
    // DateTime_t.
    Error_t(Exception_t exception_, Application_t application_, Computer_t computer_,
            glo::Time_t time_)
        : exception(std::move(exception_)),
          application(std::move(application_)),
          computer(std::move(computer_)),
          time(time_) {}
    explicit Error_t(const DOMElement* element);
    void WriteContent(DOMElement* element) const override;

    Exception_t exception;
    Application_t application;
    Computer_t computer;
    DateTime_t time;
    xml::Optional_t<String_t> userEmail;  // never written by this program
    xml::Optional_t<String_t> userDescription;
};

// Only readable from a document: one entry of an ErrorResponse, with an optional case number and a
// message.
class Response_t : public xml::Element_t {
public:
    explicit Response_t(const DOMElement* element);
    void WriteContent(DOMElement* element) const override;

    xml::Optional_t<UnsignedInt_t> caseNumber;
    String_t displayMessage;
};

}  // namespace ae1
