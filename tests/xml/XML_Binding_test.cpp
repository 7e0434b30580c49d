// The binding layer over the report schema: converters, round trips,
// reading roots, error texts and what a hostile document cannot do.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include <gtest/gtest.h>

#include "err/ae1/AE1_ErrorReport.h"
#include "support/TestRoot.h"
#include "xml/XML_DomDocument.h"
#include "xml/XML_Exception.h"
#include "xml/XML_Reader.h"
#include "xml/XML_Stream.h"

using namespace ae1;

namespace {

Error_t SampleError(const std::string& extra, bool optionalsPresent) {
    Exception_t exception(SourceCodeLocation_t("maindialog.cpp", 65535));
    if (optionalsPresent) {
        exception.subId = Token_t("0x0041A2B0");
        exception.programAddress = ProgramAddress_t(4294967295u);
        exception.stackTrace = StackTrace_t({0, 1, 4294967295u});
        exception.extra = Extra_t(extra);
    }
    Application_t application(
        "Quorvel",
        Build_t(Version_t(2, 1, 0, 65535), BuildType_t("Beta"), "Dec 11 2026, 12:00:00", "builder"),
        1033, PartNumber_t("006-A0012-00"));
    return Error_t(std::move(exception), std::move(application),
                   Computer_t("Debian GNU/Linux 12", "Xeon (2 processors)", 0), 0);
}

std::string Written(const xml::Wildcard_t& root) {
    xml::OStringStream_t out;
    root.WriteDocument(out);
    return out.Text();
}

xml::WildcardPtr_t Read(const std::string& text) {
    xml::Reader_t reader;
    return reader.Read(xml::IStringStream_t(text, ReportRegistry()));
}

// The message of the xml exception a read throws, or "" with a failure.
std::string ReadFailure(const std::string& text) {
    try {
        Read(text);
        ADD_FAILURE() << "read: " << text.substr(0, 200);
    } catch (const xml::Exception_t& e) {
        return e.message;
    }
    return {};
}

const std::string kOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<ErrorReport xmlns=\"http://halvex.example/xmlschemas/ApplicationErrors/v1\">";

TEST(BindingTest, ReportsRoundTripThroughTheSchema) {
    const std::string specials = "a<b>&c\"d'e \xC3\xBC\xE2\x82\xAC line\nnext";
    for (const bool optionals : {true, false}) {
        ErrorReport_t report({SampleError(specials, optionals), SampleError("second", true)});
        const std::string text = Written(report);
        EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u) << text;
        EXPECT_EQ(text.find("xsi:"), std::string::npos);
        EXPECT_NE(text.find("<Time>1970-01-01T00:00:00Z</Time>"), std::string::npos) << text;
        const xml::WildcardPtr_t back = Read(text);
        const auto* read = dynamic_cast<const ErrorReport_t*>(back.Get());
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->errors.size(), 2u);
        EXPECT_EQ(Written(*read), text);
        const ae1::Exception_t& first = read->errors[0].exception;
        EXPECT_EQ(first.extra.HasValue(), optionals);
        if (optionals) {
            EXPECT_EQ(first.extra.Get().Text(), specials);
            EXPECT_EQ(first.programAddress.Get().Get(), 4294967295u);
            ASSERT_EQ(first.stackTrace.Get().returnAddresses.size(), 3u);
        }
        EXPECT_EQ(first.sourceCodeLocation.sourceFileLine.Get(), 65535);
    }
}

TEST(BindingTest, TextTheDocumentCannotHoldIsReplacedAndStillReads) {
    ErrorReport_t report({SampleError("bell\x07 bad\xFF end", true)});
    const xml::WildcardPtr_t back = Read(Written(report));
    const auto* read = dynamic_cast<const ErrorReport_t*>(back.Get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->errors[0].exception.extra.Get().Text(), "bell\xEF\xBF\xBD bad\xEF\xBF\xBD end");
}

TEST(BindingTest, DateTimesInEveryFormTheSchemaAdmits) {
    ::setenv("TZ", "EST5", 1);  // five hours west, no summer time
    ::tzset();
    struct Case {
        const char16_t* text;
        glo::Time_t expected;
    };
    // 2004-07-01T14:36:27Z is 1088692587.
    const Case cases[] = {
        {u"2004-07-01T14:36:27Z", 1088692587},
        {u"2004-07-01T14:36:27+01:00", 1088692587 - 3600},
        {u"2004-07-01T14:36:27-05:30", 1088692587 + 5 * 3600 + 1800},
        {u"2004-07-01T14:36:27", 1088692587 + 5 * 3600},
        {u"2004-07-01T14:36:27.987Z", 1088692587},
        {u"2004-07-01T14:36:27.5+01:00", 1088692587 - 3600},
        {u"1970-01-01T00:00:00Z", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xml::dateTimeConverter_t::FromText(c.text), c.expected) << xml::ToNarrow(c.text);
    }
    ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(xml::ToNarrow(xml::dateTimeConverter_t::ToText(1088692587)), "2004-07-01T14:36:27Z");
    const glo::Time_t before = glo::CurrentTime();
    EXPECT_GE(xml::dateTimeConverter_t::FromText(u"-0001-01-01T00:00:00Z"), before);
}

TEST(BindingTest, NumbersAtTheirLimits) {
    EXPECT_EQ(xml::unsignedShortConverter_t::FromText(u"65535"), 65535);
    EXPECT_EQ(xml::unsignedIntConverter_t::FromText(u" 4294967295 "), 4294967295u);
    EXPECT_EQ(xml::ToNarrow(xml::unsignedIntConverter_t::ToText(0)), "0");
    EXPECT_THROW(xml::unsignedShortConverter_t::FromText(u"65536"), glo::Assert_t);
    EXPECT_THROW(xml::unsignedIntConverter_t::FromText(u"-1"), glo::Assert_t);
}

TEST(BindingTest, SimpleTypeChecks) {
    for (const char* good : {"Internal", "Alpha", "Beta", "Release"}) {
        EXPECT_NO_THROW(BuildType_t{good});
    }
    for (const char* bad : {"release", "", "Release "}) {
        EXPECT_THROW(BuildType_t{bad}, glo::OutOfRange_t) << bad;
    }
    for (const char* good : {"006-A0012-00", "ABC-DEFGH-IJ",
                             "\xC3\x84"
                             "BC-12345-67"}) {
        EXPECT_NO_THROW(PartNumber_t{good}) << good;
    }
    for (const char* bad : {"006-a0012-00", "006-A0012-000", "x006-A0012-00", "006A0012-00", ""}) {
        EXPECT_THROW(PartNumber_t{bad}, glo::OutOfRange_t) << bad;
    }
}

TEST(BindingTest, RootsNoFactoryKnowsAreUnknownWildcards) {
    for (const std::string& text :
         {std::string("<Other xmlns=\"http://halvex.example/xmlschemas/ApplicationErrors/v1\"/>"),
          std::string("<ErrorReport xmlns=\"urn:another\"/>")}) {
        try {
            const xml::WildcardPtr_t root = Read(text);
            ADD_FAILURE() << "an unknown root validated: " << text;
        } catch (const xml::Exception_t&) {
            // Validation knows no such root either.
        }
    }
    xml::Reader_t reader;
    const xml::WildcardPtr_t plain = reader.Read(xml::IStringStream_t("<Plain><a/></Plain>", {}));
    const auto* unknown = dynamic_cast<const xml::UnknownWildcard_t*>(plain.Get());
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->RootName(), u"Plain");

    const xml::WildcardPtr_t response = Read(
        "<ErrorResponse xmlns=\"http://halvex.example/xmlschemas/ApplicationErrors/v1\">"
        "<Response><Case>3</Case><DisplayMessage>Thanks</DisplayMessage></Response>"
        "</ErrorResponse>");
    const auto* typed = dynamic_cast<const ErrorResponse_t*>(response.Get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->responses[0].caseNumber.Get().Get(), 3u);
}

TEST(BindingTest, ErrorTextsOfMalformedAndInvalidDocuments) {
    const std::string malformed = ReadFailure(kOpen + "<Error>");
    EXPECT_EQ(malformed.rfind("Fatal Error: \nFile Path: String Stream, line: 1, char: ", 0), 0u)
        << malformed;
    EXPECT_NE(malformed.find("\nMessage: "), std::string::npos);
    const std::string invalid = ReadFailure(kOpen + "<Wrong/></ErrorReport>");
    EXPECT_EQ(invalid.rfind("Error: \nFile Path: String Stream, line: 1, char: ", 0), 0u)
        << invalid;
    EXPECT_NE(invalid.find("Wrong"), std::string::npos) << invalid;
}

TEST(BindingTest, LibraryExceptionsBecomeTheLayersOwn) {
    try {
        xml::DomDocument_t document(nullptr, u"1 bad name");
        FAIL();
    } catch (const xml::DomException_t& e) {
        EXPECT_STREQ(e.SourceFile(), "src/xml/XML_Exception.cpp");
        EXPECT_EQ(e.SourceLine(), 37);
        EXPECT_EQ(e.domCode, 5);
        EXPECT_EQ(e.message.rfind("Dom Exception code is: 5\nDom Exception Message is: ", 0), 0u)
            << e.message;
    }
}

class HostileTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::FreshRoot(); }
    std::string dir_;
};

TEST_F(HostileTest, NoSchemaLocationIsFetchedOrRead) {
    // A listener that would see any fetch, and a schema file that would
    // make the document valid if it were read.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string http =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/s.xsd";
    const std::string local = dir_ + "/s.xsd";
    std::ofstream(local) << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                            "targetNamespace=\"urn:x\"><xs:element name=\"R\"/></xs:schema>";
    for (const std::string& location : {http, local, "file://" + local}) {
        const std::string failure = ReadFailure(
            "<R xmlns=\"urn:x\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
            " xsi:schemaLocation=\"urn:x " +
            location + "\"/>");
        EXPECT_FALSE(failure.empty()) << location;
    }
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);  // nobody connected
    ::close(listener);
}

TEST_F(HostileTest, NoDoctypeEntityOrBombPasses) {
    const std::string secret = dir_ + "/secret.txt";
    std::ofstream(secret) << "TOP-SECRET";
    const std::string external = "<!DOCTYPE ErrorReport [<!ENTITY x SYSTEM \"file://" + secret +
                                 "\">]>" + kOpen.substr(kOpen.find("<ErrorReport")) +
                                 "&x;</ErrorReport>";
    std::string bomb = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'j'; ++c) {
        bomb += std::string("<!ENTITY ") + c + " \"" + std::string(10, '&') + "\">";
        std::string refs;
        for (int i = 0; i < 10; ++i) {
            refs += std::string("&") + static_cast<char>(c - 1) + ";";
        }
        bomb.replace(bomb.rfind(std::string(10, '&')), 10, refs);
    }
    bomb += "]><r>&j;</r>";
    for (const std::string& text : {external, bomb}) {
        const std::string failure = ReadFailure(text);
        EXPECT_NE(failure.find("Fatal Error"), std::string::npos) << failure;
        EXPECT_EQ(failure.find("TOP-SECRET"), std::string::npos);
    }
}

TEST(BindingTest, DeepNestingIsRefused) {
    std::string deep = kOpen +
                       "<Error><Exception><SourceCodeLocation><SourceFileName>a"
                       "</SourceFileName><SourceFileLine>1</SourceFileLine>"
                       "</SourceCodeLocation><Extra>";
    for (int i = 0; i < 100000; ++i) {
        deep += "<x>";
    }
    for (int i = 0; i < 100000; ++i) {
        deep += "</x>";
    }
    deep += "</Extra></Exception></Error></ErrorReport>";
    const std::string failure = ReadFailure(deep);
    EXPECT_NE(failure.find("nested deeper than 256"), std::string::npos) << failure;
}

}  // namespace
