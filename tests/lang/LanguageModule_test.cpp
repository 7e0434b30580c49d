/*
 * Checks the resource module the program loads for its texts and pictures. It must be a separate
 * shared object in the program's directory with the same file version as the program. Every string
 * id in kStrings must exist with the right placeholders. The icon and splash resources must decode
 * as images through Qt, and the report schema registry must accept and reject the right reports.
 * The tests are independent and share only the module returned by win::ResourceModule.
 */
#include <gtest/gtest.h>
#include <QByteArray>
#include <QImage>

#include <string>

#include "err/ae1/AE1_ErrorReport.h"
#include "glo/GLO_SubstituteArgs.h"
#include "pal/PAL_Resource.h"
#include "win/WIN_FileMetaData.h"
#include "win/WIN_ResourceString.h"
#include "win/WIN_Utilities.h"
#include "xml/XML_Exception.h"
#include "xml/XML_Reader.h"

namespace {

// Every string the program asks for and how many arguments it formats in.
struct StringUse {
    int id;
    int arguments;  // 0 or 1 ("%0")
};

// Each entry is checked by the loop below, so a string the program starts to use is covered only
// once it is added here.
constexpr StringUse kStrings[] = {
    {102, 0}, {103, 1}, {104, 0}, {105, 0},  {106, 1},  {108, 0},  {109, 0},  {110, 1},  {111, 1},
    {112, 0}, {113, 1}, {114, 0}, {115, 0},  {116, 1},  {118, 1},  {119, 1},  {121, 0},  {123, 0},
    {124, 0}, {125, 0}, {130, 0}, {5602, 1}, {5606, 0}, {5608, 0}, {5611, 1}, {5831, 1},
};

TEST(LanguageModuleTest, IsARealSharedObjectNextToTheProgram) {
    const pal::HMODULE module = win::ResourceModule();
    ASSERT_NE(module, nullptr);
    // The expected path is the directory plus the file name with nothing between, so
    // ProgramDirectory must end with a separator for the two to be equal.
    EXPECT_EQ(win::ModuleFileName(module), win::ProgramDirectory() + "Quorvel_LANG.so");
    const win::FileMetaData_t program(win::ModuleFileName(win::ModuleHandle()));
    const win::FileMetaData_t language(win::ModuleFileName(module));
    // Equal file versions catch a language module left over from another build.
    EXPECT_EQ(language.FileVersion(), program.FileVersion());
    EXPECT_EQ(language.Translation(), 0x04e40409u);
    EXPECT_EQ(win::ResourceLanguage(), 0x409);
}

TEST(LanguageModuleTest, EveryStringExistsWithItsPlaceholders) {
    for (const StringUse& use : kStrings) {
        SCOPED_TRACE(use.id);
        const win::ResourceString_t text(use.id, __FILE__, __LINE__);
        EXPECT_FALSE(text.Text().empty());
        // Substitution checks every "%", and that each argument is used.
        if (use.arguments == 1) {
            // Formatting with a marker and finding that marker in the output proves the string has
            // a "%0" that gets replaced.
            const std::string formatted = text.Format("<ARG>", __FILE__, __LINE__);
            EXPECT_NE(formatted.find("<ARG>"), std::string::npos);
        } else {
            // With an empty argument list, a string that still held a placeholder would make the
            // substitution throw.
            EXPECT_NO_THROW(glo::SubstituteArgs(text.Text(), {}, __FILE__, __LINE__));
        }
    }
}

// Returns a null image when the id and type are not found, which the callers'
// ASSERT_FALSE(isNull()) turns into a failure. fromRawData wraps the resource bytes without
// copying them, and QImage::fromData decodes them before returning.
QImage Decode(std::uint16_t id, std::uint16_t type, const char* format) {
    const pal::HMODULE module = win::ResourceModule();
    const pal::HRSRC found =
        pal::FindResourceA(module, pal::MAKEINTRESOURCEA(id), pal::MAKEINTRESOURCEA(type));
    if (found == nullptr) {
        return {};
    }
    const auto* bytes =
        static_cast<const char*>(pal::LockResource(pal::LoadResource(module, found)));
    const QByteArray data =
        QByteArray::fromRawData(bytes, static_cast<qsizetype>(pal::SizeofResource(module, found)));
    return QImage::fromData(data, format);
}

TEST(LanguageModuleTest, IconAndSplashDecodeAsImages) {
    const QImage icon = Decode(100, pal::RT_ICON, "PNG");
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.width(), 64);
    EXPECT_EQ(icon.height(), 64);
    EXPECT_TRUE(icon.hasAlphaChannel());
    // Transparent corners, an opaque centre.
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(32, 32)), 255);

    const QImage splash = Decode(117, pal::RT_BITMAP, "BMP");
    ASSERT_FALSE(splash.isNull());
    EXPECT_GT(splash.width(), splash.height());
    EXPECT_GE(splash.height(), 200);
    // Not a blank picture.
    EXPECT_NE(splash.pixel(5, 5), splash.pixel(splash.height() / 2, splash.height() / 2));
}

// The report schema (5603): the smallest report and a response pass, a
// report without any Error does not.
TEST(LanguageModuleTest, ReportSchemaValidatesReports) {
    const std::string ns = "xmlns=\"http://halvex.example/xmlschemas/ApplicationErrors/v1\"";
    const std::string error =
        "<Error><Exception><SourceCodeLocation><SourceFileName>a.cpp</SourceFileName>"
        "<SourceFileLine>1</SourceFileLine></SourceCodeLocation></Exception>"
        "<Application><Name>Q</Name><Build><Version><VersionMajor>1</VersionMajor>"
        "<VersionMinor>0</VersionMinor><BuildMajor>0</BuildMajor><BuildMinor>0</BuildMinor>"
        "</Version><Type>Release</Type><Time>t</Time><Builder>b</Builder></Build>"
        "<LanguageID>1033</LanguageID><PartNumber>006-A0012-00</PartNumber></Application>"
        "<Computer><OperatingSystem>o</OperatingSystem><Processor>p</Processor>"
        "<RamSize>1</RamSize></Computer><Time>2026-01-01T00:00:00Z</Time></Error>";
    // The stream is bound to ae1::ReportRegistry, so reading also validates against the report
    // schema and throws xml::Exception_t on a mismatch.
    auto read = [](const std::string& text) {
        xml::Reader_t reader;
        return reader.Read(xml::IStringStream_t(text, ae1::ReportRegistry()));
    };
    EXPECT_NO_THROW(read("<ErrorReport " + ns + ">" + error + "</ErrorReport>"));
    EXPECT_NO_THROW(read("<ErrorResponse " + ns + "/>"));
    // An ErrorReport with no Error child must be refused.
    EXPECT_THROW(read("<ErrorReport " + ns + "/>"), xml::Exception_t);
}

}  // namespace
