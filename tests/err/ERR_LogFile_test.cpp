/*
 * Tests LogFile_t, which appends error records to an XML report in a folder under the program's
 * temporary directory. Records are read back with xml::Reader_t and the report registry, never
 * through LogFile_t, so a bad file is seen as it is. The tests check several cases: a first report
 * is private and valid, and earlier bytes and edits by others survive an append. An invalid report
 * is moved to the damaged path and a new one started, a cut-short write leaves the old report
 * whole, and a second LogFile_t fails while one is held. Child processes that append until killed,
 * or all at once, check that no completed record is lost. Other tests cover the system and
 * processor descriptions and what a ClientError_t records.
 */
#include "err/ERR_LogFile.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "ErrTestSupport.h"
#include "pal/PAL_Version.h"
#include "support/ChildProcess.h"
#include "support/TestRoot.h"
#include "win/WIN_Exception.h"
#include "xml/XML_Reader.h"

using errtest::FileText;
using errtest::TestError;
namespace fs = std::filesystem;

namespace {

// The records of a report file, read straight through the validating
// reader (never through LogFile_t, which would reset a bad file).
std::vector<std::string> RecordsIn(const std::string& path) {
    xml::Reader_t reader;
    const xml::WildcardPtr_t root =
        reader.Read(xml::IStringStream_t(FileText(path), ae1::ReportRegistry()));
    // Any root other than an ErrorReport_t, such as an ErrorResponse, counts as failure here.
    const auto* report = dynamic_cast<const ae1::ErrorReport_t*>(root.Get());
    if (report == nullptr) {
        throw std::runtime_error("not a report");
    }
    std::vector<std::string> records;
    for (const ae1::Error_t& error : report->errors) {
        // Each record is its exception's extra text, or empty when there is none. TestError's
        // message ends up there, so the tests compare these texts against the messages they
        // appended.
        records.push_back(error.exception.extra.HasValue() ? error.exception.extra.Get().Text()
                                                           : std::string());
    }
    return records;
}

void AppendRecord(const std::string& message) {
    // A LogFile_t is opened for each append and released at the end of the call. Every call
    // therefore sees the file as the last one left it and does not keep the hold that makes
    // another LogFile_t fail.
    err::LogFile_t log;
    log.Append(TestError(message));
}

// The root whose temporary directory holds the report folder (the program
// fixes its temporary directory at first use).
std::string ReportRoot() {
    // FolderPath ends with a separator; dropping it lets the two parent_path calls climb from the
    // folder to the root.
    std::string folder = err::LogFile_t::FolderPath();
    folder.pop_back();
    return fs::path(folder).parent_path().parent_path().string();
}

// Each test starts without a report folder.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Removing the folder and done.txt gives every test a first-error start and an empty
        // record of completed child appends.
        std::string folder = err::LogFile_t::FolderPath();
        folder.pop_back();
        fs::remove_all(folder);
        fs::remove(ReportRoot() + "/done.txt");
    }
    static std::string Report() { return err::LogFile_t::ReportPath(); }
    static std::string Damaged() { return err::LogFile_t::DamagedPath(); }
    static mode_t ModeOf(const std::string& path) {
        // lstat reads a symlink's own mode rather than its target's, and the mask keeps only the
        // permission bits.
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
};

TEST_F(LogFileTest, FirstErrorMakesAPrivateFolderAndAValidReport) {
    {
        err::LogFile_t log;
        // Before any append the report text is empty; after one, it equals the file's bytes
        // exactly.
        EXPECT_EQ(log.GetReportText(), "");
        log.Append(TestError("first"));
        EXPECT_EQ(log.GetReportText(), FileText(Report()));
    }
    EXPECT_EQ(RecordsIn(Report()), std::vector<std::string>{"first"});
    EXPECT_EQ(ModeOf(err::LogFile_t::FolderPath()), 0700u);
    EXPECT_EQ(ModeOf(Report()), 0600u);
    const std::string text = FileText(Report());
    // The source path is reduced to its lower-cased base name, so src/app/MainDialog.CPP becomes
    // maindialog.cpp. No UserEmail element is written.
    EXPECT_NE(text.find("<SourceFileName>maindialog.cpp</SourceFileName>"), std::string::npos);
    EXPECT_NE(text.find("<Name>Quorvel Test</Name>"), std::string::npos);
    EXPECT_EQ(text.find("UserEmail"), std::string::npos);
}

TEST_F(LogFileTest, ASecondErrorKeepsTheFirstByteForByte) {
    // Texts as they come: a system text's line breaks, a build date of a
    // day before the 10th, spaces where a token reads them otherwise.
    const std::pair<const char*, err::ClientError_t> firsts[] = {
        {"plain", TestError("first")},
        {"awkward texts",
         err::ClientError_t(errtest::TestProgram("Beta", " Quorvel  Test ", "Dec  1 2026"),
                            "src/app/MainDialog.cpp", 7, "one\r\ntwo  three\t", " 0x17  a\t",
                            glo::Optional_t<std::uint32_t>(), {})},
    };
    // For each first record the report is recreated and a second record appended. Everything
    // before the first file's closing </ErrorReport> must stay byte for byte, so an append only
    // rewrites from the end.
    for (const auto& [name, error] : firsts) {
        SCOPED_TRACE(name);
        fs::remove(Report());
        err::LogFile_t().Append(error);
        const std::string first = FileText(Report());
        AppendRecord("second");
        const std::string both = FileText(Report());
        const std::string kept = first.substr(0, first.rfind("</ErrorReport>"));
        EXPECT_EQ(both.substr(0, kept.size()), kept);
        EXPECT_EQ(RecordsIn(Report()).size(), 2u);
        EXPECT_FALSE(fs::exists(Damaged()));
    }
}

TEST_F(LogFileTest, WhatOthersAddToARecordSurvivesTheNextAppend) {
    AppendRecord("first");
    // The report is then edited by hand: reporter elements after the last Time, a comment inside
    // Name, and a processing instruction inside RamSize, all still valid for the reader.
    std::string text = FileText(Report());
    // A reporter's answers, and a comment inside a value (valid, and read
    // as the text around it).
    text.replace(text.rfind("</Time>"), 7,
                 "</Time>\n    <UserEmail>a@b.example</UserEmail>\n"
                 "    <UserDescription>it  crashed\n twice</UserDescription>");
    // 25 and 9 are the lengths of the texts being replaced.
    text.replace(text.find("<Name>Quorvel Test</Name>"), 25,
                 "<Name>Quorvel<!-- a note --> Tester</Name>");
    text.replace(text.find("<RamSize>"), 9, "<RamSize><?note a?>");
    std::ofstream(Report(), std::ios::binary | std::ios::trunc) << text;
    AppendRecord("second");
    const std::string both = FileText(Report());
    EXPECT_FALSE(fs::exists(Damaged()));
    EXPECT_NE(both.find("<UserEmail>a@b.example</UserEmail>"), std::string::npos);
    EXPECT_NE(both.find("<UserDescription>it  crashed\n twice</UserDescription>"),
              std::string::npos);
    // Name comes back without its comment while the added elements are kept, and no damaged copy
    // is made. The edited file is read as valid, and the append keeps what the reader found in it.
    EXPECT_NE(both.find("<Name>Quorvel Tester</Name>"), std::string::npos);
    EXPECT_EQ(RecordsIn(Report()), (std::vector<std::string>{"first", "second"}));
}

TEST_F(LogFileTest, ABadReportIsKeptAsideAndANewOneStarted) {
    AppendRecord("good");
    const std::string good = FileText(Report());
    std::string deep = good;
    std::string nest;
    // One hundred thousand nested x elements replace the four letters of "good" inside Extra. That
    // makes a report well-formed but too deep for the reader.
    for (int i = 0; i < 100000; ++i) {
        nest += "<x>";
    }
    for (int i = 0; i < 100000; ++i) {
        nest += "</x>";
    }
    deep.replace(deep.find("good</Extra>"), 4, nest);
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Each case must be rejected by the reader. They are a truncated file, a response root, a
    // build type the record refuses ("release" also throws in ClientErrorTest), a line above the
    // 16-bit range, the deep nesting, and a missing namespace.
    const std::pair<const char*, std::string> cases[] = {
        {"broken", good.substr(0, good.size() / 2)},
        {"response root",
         "<ErrorResponse xmlns=\"http://halvex.example/xmlschemas/ApplicationErrors/v1\"/>"},
        {"build type", replaced("<Type>Beta</Type>", "<Type>release</Type>")},
        {"line", replaced("<SourceFileLine>123<", "<SourceFileLine>70000<")},
        {"deep extra", deep},
        {"no namespace",
         replaced(" xmlns=\"http://halvex.example/xmlschemas/ApplicationErrors/v1\"", "")},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        std::ofstream(Report(), std::ios::binary | std::ios::trunc) << text;
        AppendRecord("new");
        EXPECT_EQ(RecordsIn(Report()), std::vector<std::string>{"new"});
        // The damaged file holds exactly the rejected text, and the new report holds only the new
        // record.
        EXPECT_EQ(FileText(Damaged()), text);
    }
}

TEST_F(LogFileTest, AReadOnlyReportIsExtendedAndAnEmptyOneDeleted) {
    AppendRecord("one");
    ::chmod(Report().c_str(), 0400);
    AppendRecord("two");
    EXPECT_EQ(RecordsIn(Report()).size(), 2u);

    // An empty report is removed by just opening and releasing a LogFile_t, with nothing appended.
    std::ofstream(Report(), std::ios::trunc).close();
    { err::LogFile_t log; }
    EXPECT_FALSE(fs::exists(Report()));
}

TEST_F(LogFileTest, ASecondHolderFailsWith32) {
    // While first is held, constructing another LogFile_t throws FileError_t with code 32. That is
    // the code the child writers retry on.
    err::LogFile_t first;
    try {
        err::LogFile_t second;
        FAIL();
    } catch (const win::FileError_t& e) {
        EXPECT_EQ(e.code, 32u);
    }
}

TEST_F(LogFileTest, AWriteCutShortLeavesTheOldReportWhole) {
    AppendRecord("kept");
    const std::string before = FileText(Report());
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Ignoring SIGXFSZ makes a write past the size limit fail with an error instead of killing the
    // test. The limit is set 100 bytes above the current report, too small for a 4000-byte record.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = before.size() + 100;
    ::setrlimit(RLIMIT_FSIZE, &small);
    bool failed = false;
    try {
        AppendRecord(std::string(4000, 'x'));
    } catch (const win::Error_t&) {
        failed = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previous);
    EXPECT_TRUE(failed);
    // The failed append must leave the report exactly as it was, and the next append must still
    // succeed afterwards.
    EXPECT_EQ(FileText(Report()), before);
    AppendRecord("after");  // the leftover is replaced
    EXPECT_EQ(RecordsIn(Report()), (std::vector<std::string>{"kept", "after"}));
}

TEST_F(LogFileTest, APlantedLinkOrAnotherUsersFolderIsRefused) {
    const std::string elsewhere = errtest::ScratchDirectory() + "/elsewhere";
    fs::create_directories(elsewhere);
    const std::string folder = err::LogFile_t::FolderPath();
    // The folder's path is made a symlink to another directory. The append must refuse it with
    // code 5 and write nothing into the target.
    fs::create_directory_symlink(elsewhere, folder.substr(0, folder.size() - 1));
    try {
        AppendRecord("x");
        FAIL();
    } catch (const win::FileError_t& e) {
        EXPECT_EQ(e.code, 5u);
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
    fs::remove(folder.substr(0, folder.size() - 1));

    // A folder of our own with mode 777 is accepted and tightened to 0700.
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all);
    AppendRecord("ours");  // our own looser folder is tightened
    EXPECT_EQ(ModeOf(folder), 0700u);

    // Only root can give the folder to another owner. Such a folder is refused with code 5 and
    // left empty.
    if (::geteuid() == 0) {
        fs::remove_all(folder);
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        try {
            AppendRecord("x");
            FAIL();
        } catch (const win::FileError_t& e) {
            EXPECT_EQ(e.code, 5u);
        }
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

TEST(DescriptionTest, OperatingSystemAndProcessorTables) {
    struct OsCase {
        pal::DWORD platform, major, minor;
        const char* servicePack;
        const char* text;
    };
    // An empty service pack still leaves a trailing space in the expected text. A version matched
    // by no table entry gives the generic text that lists the platform and version numbers.
    const OsCase systems[] = {
        {0, 3, 1, "", "Win32s on Windows 3.1 "},
        {1, 4, 0, " A", "Windows 95 SE"},
        {1, 4, 0, " C", "Windows 95 OSR2"},
        {1, 4, 10, " A ", "Windows 98 SE"},
        {1, 4, 90, "", "Windows Me "},
        {2, 3, 51, "Service Pack 5", "Windows NT 3.51 Service Pack 5"},
        {2, 4, 0, "Service Pack 6a", "Windows NT 4.0 Service Pack 6a"},
        {2, 5, 0, "Service Pack 4", "Windows 2000 Service Pack 4"},
        {2, 5, 1, "Service Pack 2", "Windows XP Service Pack 2"},
        {2, 6, 1, "", "WIN32 Windows Platform, Major Version: 6, Minor Version: 1 "},
    };
    for (const OsCase& c : systems) {
        pal::OSVERSIONINFOA version;
        version.dwPlatformId = c.platform;
        version.dwMajorVersion = c.major;
        version.dwMinorVersion = c.minor;
        // strncpy pads with zeros and leaves the final byte for the terminator.
        std::strncpy(version.szCSDVersion, c.servicePack, sizeof(version.szCSDVersion) - 1);
        EXPECT_EQ(err::OperatingSystemDescription(version), c.text);
    }
    struct CpuCase {
        pal::DWORD platform;
        pal::WORD architecture, level;
        pal::DWORD type;
        const char* text;
    };
    // On platform 1 the text follows dwProcessorType. On platform 2 it follows architecture and
    // level, and architecture 9 gives the non-Intel text. Values matched by no entry give a text
    // showing the number.
    const CpuCase processors[] = {
        {1, 0, 0, 386, "386"},
        {1, 0, 0, 486, "486"},
        {1, 0, 0, 586, "Pentium"},
        {1, 0, 0, 8664, "Processor Level: 8664"},
        {2, 9, 6, 8664, "Not an Intel Processor"},
        {2, 0, 3, 0, "386"},
        {2, 0, 4, 0, "486"},
        {2, 0, 5, 0, "Pentium"},
        {2, 0, 6, 0, "Pentium Pro or Pentium II"},
        {2, 0, 15, 0, "Intel Processor Level: 15"},
    };
    for (const CpuCase& c : processors) {
        pal::OSVERSIONINFOA version;
        version.dwPlatformId = c.platform;
        pal::SYSTEM_INFO system;
        system.wProcessorArchitecture = c.architecture;
        system.wProcessorLevel = c.level;
        system.dwProcessorType = c.type;
        EXPECT_EQ(err::ProcessorDescription(version, system), c.text);
    }
}

TEST(DescriptionTest, TheRealMachineUnlessATestPresentsAnother) {
    // With no overrides the descriptions match the pal texts. The overrides substitute the version
    // and system info until they are reset with nullptr.
    EXPECT_EQ(err::OperatingSystemDescription(), pal::OperatingSystemText());
    EXPECT_EQ(err::ProcessorDescription(), pal::ProcessorText());
    pal::OSVERSIONINFOA windows98;
    windows98.dwPlatformId = 1;
    windows98.dwMajorVersion = 4;
    windows98.dwMinorVersion = 10;
    pal::SetVersionOverride(&windows98);
    pal::SYSTEM_INFO pentium;
    pentium.dwProcessorType = 586;
    pal::SetSystemInfoOverride(&pentium);
    // The record takes both descriptions when it is built, so it keeps the overridden texts after
    // the reset.
    const err::ClientError_t record = TestError("m");
    pal::SetVersionOverride(nullptr);
    pal::SetSystemInfoOverride(nullptr);
    EXPECT_EQ(record.Error().computer.operatingSystem.Narrow(), "Windows 98 ");
    EXPECT_EQ(record.Error().computer.processor.Narrow(), "Pentium");
}

TEST(ClientErrorTest, RecordsOnlyWhatIsThere) {
    // Empty message and subId, no address and no stack trace leave all four optional parts unset.
    // The backslash path still becomes a lower-cased base name.
    const err::ClientError_t bare(errtest::TestProgram(), "C:\\src\\Dir\\MainDialog.CPP", 7, "", "",
                                  {}, {});
    const ae1::Exception_t& exception = bare.Error().exception;
    EXPECT_FALSE(exception.subId.HasValue());
    EXPECT_FALSE(exception.programAddress.HasValue());
    EXPECT_FALSE(exception.stackTrace.HasValue());
    EXPECT_FALSE(exception.extra.HasValue());
    EXPECT_EQ(exception.sourceCodeLocation.sourceFileName.Narrow(), "maindialog.cpp");
    EXPECT_THROW(err::ClientError_t(errtest::TestProgram("release"), "f", 1, "", "", {}, {}),
                 glo::OutOfRange_t);
}

// Crash safety: children that append in a loop, killed at random.
const char kRootVariable[] = "ERR_TEST_REPORT_ROOT";
// The parent passes the report root and the done-file path to each child through these variables.
const char kDoneVariable[] = "ERR_TEST_DONE_FILE";

TEST(LogFileChild, DISABLED_AppendUntilKilled) {
    ::setenv("QUORVEL_ROOT", std::getenv(kRootVariable), 1);
    const std::string done = std::getenv(kDoneVariable);
    const char* limitText = std::getenv("ERR_TEST_LIMIT");
    const int limit = limitText != nullptr ? std::atoi(limitText) : 100000;
    const std::string prefix = std::to_string(::getpid()) + "-";
    for (int i = 0; i < limit; ++i) {
        for (;;) {
            try {
                AppendRecord(prefix + std::to_string(i));
                break;
            } catch (const win::FileError_t& e) {
                // Only code 32, another holder, is retried, 1 ms later; any other FileError_t code
                // fails the child.
                ASSERT_EQ(e.code, 32u);  // another writer holds it: try again soon
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // Written only after Append returns, so done.txt lists just the records whose appends
        // completed.
        std::ofstream(done, std::ios::app) << prefix << i << "\n";
    }
}

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST_F(LogFileTest, KilledWritersNeverLeaveABrokenReportOrLoseACompletedRecord) {
    const std::string root = ReportRoot();
    const std::string done = root + "/done.txt";
    // The fixed seed makes the 25 kill delays, each between 20 and 169 ms, the same on every run.
    std::mt19937 random(4711);
    for (int round = 0; round < 25; ++round) {
        const testsupport::Child_t child =
            testsupport::StartSelf("LogFileChild.DISABLED_AppendUntilKilled",
                                   {{kRootVariable, root}, {kDoneVariable, done}});
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 150));  // the kill
        ::kill(child.pid, SIGKILL);
        testsupport::Wait(child);
        // A kill before the first append completes can leave no report, and then there is nothing
        // to check that round.
        if (!fs::exists(Report())) {
            continue;
        }
        // RecordsIn throws on a report the reader rejects, so every round also checks that the
        // kill left a valid report.
        const std::vector<std::string> records = RecordsIn(Report());
        const std::set<std::string> present(records.begin(), records.end());
        for (const std::string& completed : Lines(done)) {
            ASSERT_TRUE(present.count(completed)) << "lost " << completed << " in round " << round;
        }
    }
    // Whatever the kills left, a writer that runs to its end adds to it.
    const testsupport::Child_t last = testsupport::StartSelf(
        "LogFileChild.DISABLED_AppendUntilKilled",
        {{kRootVariable, root}, {kDoneVariable, done}, {"ERR_TEST_LIMIT", "3"}});
    EXPECT_EQ(testsupport::Wait(last), 0);
    const std::vector<std::string> records = RecordsIn(Report());
    const std::set<std::string> present(records.begin(), records.end());
    const std::vector<std::string> completed = Lines(done);
    EXPECT_GE(completed.size(), 3u);
    for (const std::string& record : completed) {
        EXPECT_TRUE(present.count(record)) << record;
    }
}

TEST_F(LogFileTest, WritersAtOnceLoseNoReportedRecord) {
    const std::string root = ReportRoot();
    const std::string done = root + "/done.txt";
    std::vector<testsupport::Child_t> children;
    // Four children append 15 records each at the same time, retrying while another holds the
    // file.
    for (int i = 0; i < 4; ++i) {
        children.push_back(testsupport::StartSelf(
            "LogFileChild.DISABLED_AppendUntilKilled",
            {{kRootVariable, root}, {kDoneVariable, done}, {"ERR_TEST_LIMIT", "15"}}));
    }
    for (const testsupport::Child_t& child : children) {
        EXPECT_EQ(testsupport::Wait(child), 0);
    }
    const std::vector<std::string> records = RecordsIn(Report());
    // Exactly 60 records shows that no append overwrote another and none was written twice.
    EXPECT_EQ(records.size(), 60u);
    const std::set<std::string> present(records.begin(), records.end());
    for (const std::string& completed : Lines(done)) {
        EXPECT_TRUE(present.count(completed)) << completed;
    }
}

}  // namespace
