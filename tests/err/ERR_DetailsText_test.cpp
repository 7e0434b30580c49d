/*
 * Checks the details text of an error in two forms. RawDetailsText builds it from a RawError_t, a
 * program, a machine, a time and a language ID. It gives a header of app, UTC time, OS, processor
 * and RAM, then the lowercased base file name with line and version, then language, part number,
 * build type and any build lines. Last come Extra, Sub ID, Program Address and the stack trace,
 * each only when present. RecordDetailsText builds the text from the ae1::Error_t inside a
 * ClientError_t: the version and the build lines depend on the build type, and the message, if
 * any, is the last line.
 */
#include "err/ERR_DetailsText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ErrTestSupport.h"
#include "err/ae1/AE1_Error.h"

namespace {

using errtest::TestProgram;

// Month and day are written without leading zeros, and the clock is 12-hour with AM or PM, so
// midnight reads 12:00:00 AM.
TEST(DetailsTextTest, UsShortDateAndTimeInUtc) {
    const struct {
        glo::Time_t time;
        const char* date;
        const char* clock;
    } cases[] = {{0, "1/1/1970", "12:00:00 AM"},
                 {1796994309, "12/11/2026", "1:05:09 PM"},
                 {1772323200, "3/1/2026", "12:00:00 AM"},
                 {1772323200 + 12 * 3600 + 59, "3/1/2026", "12:00:59 PM"}};
    for (const auto& c : cases) {
        EXPECT_EQ(err::UsShortDate(c.time), c.date) << c.time;
        EXPECT_EQ(err::UsTime(c.time), c.clock) << c.time;
    }
}

// A fixed machine and time make the header known in advance; kHead is the text they produce.
const err::Machine_t kMachine{"Debian 12", "x86-64 2 cores", 4096};
constexpr glo::Time_t kNow = 1796994309;
const std::string kHead =
    "\nApp: Quorvel Test\nAt: 12/11/2026 1:05:09 PM (UTC)\nOS: Debian 12\nProcessor: x86-64 2 "
    "cores, RAM: 4096";

TEST(DetailsTextTest, RawTextOfEachKindOfError) {
    std::vector<std::uint32_t> fifty;
    std::string fiftyLines;
    for (std::uint32_t i = 0; i < 50; ++i) {
        // All fifty addresses must appear in decimal, one per line, in capture order, so the trace
        // is not cut short.
        fifty.push_back(1000 + 7 * i);
        fiftyLines += "\n" + std::to_string(1000 + 7 * i);
    }
    const std::string tail = "\nLanguage ID: 1033\nPart Number: 006-A0012-00\nBuild Type: Beta";
    const struct {
        const char* name;
        err::RawError_t error;
        std::string expected;
    } cases[] = {
        {"internal check: no message or subId, a trace",
         {"src/glo/GLO_Optional.h", 105, "", "", {}, {4096, 8192}},
         kHead + "\nglo_optional.h-105-2.1.0.3" + tail + "\nStack Trace: \n4096\n8192"},
        {"standard exception: message only",
         {"src/app/Application.cpp", 70000 % 65536, "bad_alloc", "", {}, {}},
         kHead + "\napplication.cpp-4464-2.1.0.3" + tail + "\nExtra: bad_alloc"},
        {"structured exception: address and trace",
         {"src/App/MainDialog.CPP",
          236,
          "Access violation",
          "0x00001234",
          glo::Optional_t<std::uint32_t>(4660),
          {1, 2}},
         kHead + "\nmaindialog.cpp-236-2.1.0.3" + tail +
             "\nExtra: Access violation\nSub ID: 0x00001234\nProgram Address: 4660\nStack "
             "Trace: \n1\n2"},
        {"fifty addresses in capture order",
         {"x.cpp", 1, "", "", {}, fifty},
         kHead + "\nx.cpp-1-2.1.0.3" + tail + "\nStack Trace: " + fiftyLines},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(err::RawDetailsText(c.error, TestProgram("Beta"), kMachine, kNow, 1033),
                  c.expected)
            << c.name;
    }
}

TEST(DetailsTextTest, RawTextOfEachBuildType) {
    const struct {
        const char* type;
        const char* buildLines;
    } cases[] = {{"Release", ""},
                 {"Beta", ""},
                 {"Alpha", "\nDec 11 2026 12:00:00"},
                 {"Internal", "\nDec 11 2026 12:00:00(tests)"}};
    for (const auto& c : cases) {
        const err::RawError_t error{"a.cpp", 9, "", "", {}, {}};
        EXPECT_EQ(err::RawDetailsText(error, TestProgram(c.type), kMachine, kNow, 1031),
                  kHead + "\na.cpp-9-2.1.0.3\nLanguage ID: 1031\nPart Number: 006-A0012-00" +
                      "\nBuild Type: " + c.type + c.buildLines)
            << c.type;
    }
}

TEST(DetailsTextTest, RecordTextOfEachBuildType) {
    const struct {
        const char* type;
        const char* version;
        const char* buildLines;
    } cases[] = {{"Release", "2.1.0.3", ""},
                 {"Beta", "2.1.0", ""},
                 {"Alpha", "2.1.0", "\nDec 11 2026, 12:00:00"},
                 {"Internal", "2.1.0", "\nDec 11 2026, 12:00:00(tests)"}};
    for (const auto& c : cases) {
        const err::ClientError_t record(TestProgram(c.type), "src/app/MainDialog.CPP", 77,
                                        "it failed", "0x17", glo::Optional_t<std::uint32_t>(),
                                        {1, 2});
        const ae1::Error_t& error = record.Error();
        // The header is rebuilt from the record's own time and computer fields, because the
        // ClientError_t constructor is given neither and fills them in itself.
        const std::string head = "\nApp: Quorvel Test" + std::string("\nAt: ") +
                                 err::UsShortDate(error.time.Get()) + " " +
                                 err::UsTime(error.time.Get()) +
                                 " (UTC)\nOS: " + error.computer.operatingSystem.Narrow() +
                                 "\nProcessor: " + error.computer.processor.Narrow() +
                                 ", RAM: " + std::to_string(error.computer.ramSize.Get());
        // Release keeps four version parts and the others keep three. The build lines here put a
        // comma after the day, unlike the raw text, and the message closes the text without an
        // Extra prefix.
        EXPECT_EQ(err::RecordDetailsText(error),
                  head + "\nmaindialog.cpp-77-" + c.version + c.buildLines + "\nit failed")
            << c.type;
    }
}

TEST(DetailsTextTest, RecordWithoutExtraHasNoExtraLine) {
    const err::ClientError_t record(TestProgram("Release"), "f.cpp", 1, "", "",
                                    glo::Optional_t<std::uint32_t>(), {});
    const std::string text = err::RecordDetailsText(record.Error());
    // With an empty message, the file-and-version line is the last line.
    EXPECT_EQ(text.substr(text.rfind('\n')), "\nf.cpp-1-2.1.0.3");
}

}  // namespace
