/*
 * Tests the registry text format and the quorvel-reg tool against a store in a fresh root for each
 * test. Export, ParseText and RegApplyEdits are called in this process, while RunTool runs the
 * built tool through the shell and reads back the stdout and stderr it wrote to files in the root.
 * Values are seeded with SetRegistryValue, and expected texts are compared whole, so any change to
 * the header line, the blank lines, the escapes or the value forms fails a test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pal/PAL_Error.h"
#include "pal/PAL_Locations.h"
#include "pal/PAL_Registry.h"
#include "regtool/RegText.h"
#include "support/RegistryValue.h"
#include "support/TestRoot.h"
#include "win/WIN_Exception.h"
#include "win/WIN_FileMetaData.h"

namespace {

using testsupport::SetRegistryValue;

// An empty path exports the whole store. The EXPECT records a failure but still returns whatever
// text was produced.
std::string Export(const std::string& path = "") {
    std::string text;
    EXPECT_EQ(regtool::ExportText(path, text), pal::ERROR_SUCCESS);
    return text;
}

// A file that cannot be opened gives an empty string, because nothing can be read from its stream.
std::string ReadFile(const std::string& path) {
    std::ifstream input(path);
    std::stringstream text;
    text << input.rdbuf();
    return text.str();
}

// Runs the tool on the current root; its exit code, stdout and stderr.
int RunTool(const std::string& arguments, std::string* out = nullptr, std::string* err = nullptr) {
    // QUORVEL_ROOT has to be set, because the output files are written there. The arguments are
    // pasted into the command unquoted, so tests single-quote any name that holds backslashes.
    const std::string root = std::getenv("QUORVEL_ROOT");
    const std::string command = std::string(QUORVEL_REG_TOOL) + " " + arguments + " >" + root +
                                "/tool.out 2>" + root + "/tool.err";
    const int status = std::system(command.c_str());
    if (out != nullptr) {
        *out = ReadFile(root + "/tool.out");
    }
    if (err != nullptr) {
        *err = ReadFile(root + "/tool.err");
    }
    // A tool killed by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RegToolTest : public ::testing::Test {
protected:
    void SetUp() override { root_ = testsupport::FreshRoot(); }
    std::string root_;
};

TEST_F(RegToolTest, ExportWritesRegStyleText) {
    // The explicit lengths keep the terminating NUL in the stored string. The export lists the
    // parent Software key in brackets even though it has no values, puts a blank line before every
    // key, and writes the default value as @.
    SetRegistryValue("Software\\X", "Name", pal::REG_SZ, std::string("text\0", 5));
    SetRegistryValue("Software\\X", "N", pal::REG_DWORD, std::string("\x0a\0\0\0", 4));
    SetRegistryValue("Software\\X", "B", pal::REG_BINARY, "\x01\x02");
    SetRegistryValue("Software\\X", "", pal::REG_SZ, std::string("d\0", 2));
    EXPECT_EQ(Export("Software"),
              "Quorvel Registry Export 1\n"
              "\n[HKEY_LOCAL_MACHINE\\Software]\n"
              "\n[HKEY_LOCAL_MACHINE\\Software\\X]\n"
              "\"Name\"=\"text\"\n"
              "\"N\"=dword:0000000a\n"
              "\"B\"=hex:01,02\n"
              "@=\"d\"\n");
}

TEST_F(RegToolTest, ImportOfAnExportGivesTheSameStore) {
    // Covers a quote and a backslash in a name and in data, a string with no terminating NUL, an
    // embedded newline, a 2-byte DWORD, a multi-string, empty binary data, an unknown type 0x1234,
    // a 3000-byte value and a default DWORD. Exporting, importing and exporting again must give
    // back the same text.
    SetRegistryValue("A\\B", "Quote\"And\\Slash", pal::REG_SZ, std::string("C:\\Path \"x\"\0", 13));
    SetRegistryValue("A\\B", "Unterminated", pal::REG_SZ, "abc");
    SetRegistryValue("A\\B", "Line", pal::REG_SZ, std::string("a\nb\0", 4));
    SetRegistryValue("A\\B", "ShortNumber", pal::REG_DWORD, "\x01\x02");
    SetRegistryValue("A\\B", "Multi", pal::REG_MULTI_SZ, std::string("a\0b\0\0", 5));
    SetRegistryValue("A\\B", "Empty", pal::REG_BINARY, "");
    SetRegistryValue("A\\B", "Odd", 0x1234, "\xff");
    SetRegistryValue("A\\C\\D", "Big", pal::REG_BINARY, std::string(3000, '\x5a'));
    SetRegistryValue("E", "", pal::REG_DWORD, std::string("\xff\xff\xff\xff", 4));
    const std::string text = Export();

    // Switches to a new, empty root, so the import starts from an empty store.
    testsupport::FreshRoot();
    regtool::Import_t import;
    std::string error;
    ASSERT_TRUE(regtool::ParseText(text, import, error)) << error;
    ASSERT_EQ(pal::RegApplyEdits(import.edits), pal::ERROR_SUCCESS);
    EXPECT_EQ(Export(), text);

    pal::HKEY key = 0;
    // The key is opened as "a\\b" although it was created as "A\\B", which shows that key lookup
    // ignores case. ShortNumber keeps its 2 bytes through the round trip instead of being padded.
    ASSERT_EQ(pal::RegOpenKeyExA(pal::HKEY_LOCAL_MACHINE, "a\\b", 0, pal::KEY_READ, &key),
              pal::ERROR_SUCCESS);
    pal::DWORD type = 0;
    pal::DWORD size = 0;
    EXPECT_EQ(pal::RegQueryValueExA(key, "ShortNumber", nullptr, &type, nullptr, &size),
              pal::ERROR_SUCCESS);
    EXPECT_EQ(type, pal::REG_DWORD);
    EXPECT_EQ(size, 2u);
    pal::RegCloseKey(key);
}

TEST_F(RegToolTest, ContinuedHexLinesAndDeletions) {
    SetRegistryValue("Keep", "Gone", pal::REG_SZ, std::string("x\0", 2));
    SetRegistryValue("Keep", "Stays", pal::REG_SZ, std::string("y\0", 2));
    SetRegistryValue("Drop\\Deep", "V", pal::REG_SZ, std::string("z\0", 2));
    // CRLF line endings, a comment line, deleting a key with [-...], deleting a value with =-, a
    // hex line continued with a trailing backslash onto an indented line, and a typed hex(7)
    // value. Drop goes together with its subkey Deep, the two parts of Long are joined, and Typed
    // is written back as hex(7).
    const std::string text =
        "; a comment\r\n"
        "[-HKEY_LOCAL_MACHINE\\Drop]\r\n"
        "[HKEY_LOCAL_MACHINE\\Keep]\r\n"
        "\"Gone\"=-\r\n"
        "\"Long\"=hex:01,02,\\\r\n"
        "  03,04\r\n"
        "\"Typed\"=hex(7):61,00,00\r\n";
    regtool::Import_t import;
    std::string error;
    ASSERT_TRUE(regtool::ParseText(text, import, error)) << error;
    ASSERT_EQ(pal::RegApplyEdits(import.edits), pal::ERROR_SUCCESS);
    EXPECT_EQ(Export(),
              "Quorvel Registry Export 1\n"
              "\n[HKEY_LOCAL_MACHINE]\n"
              "\n[HKEY_LOCAL_MACHINE\\Keep]\n"
              "\"Stays\"=\"y\"\n"
              "\"Long\"=hex:01,02,03,04\n"
              "\"Typed\"=hex(7):61,00,00\n");
}

TEST_F(RegToolTest, MalformedLinesAreReportedByNumber) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"\"V\"=\"x\"\n", "line 1: a value before any [key] line"},
        {"[HKEY_LOCAL_MACHINE\\A]\n\"V\"=\"unterminated\n", "line 2:"},
        {"[HKEY_LOCAL_MACHINE\\A]\n\n\"V\"=dword:123456789\n", "line 3:"},
        {"[HKEY_LOCAL_MACHINE\\A]\n\"V\"=hex:1,zz\n", "line 2:"},
        {"[HKEY_LOCAL_MACHINE\\A]\n\"V\"=hex:01,\n", "line 2:"},
        {"[HKEY_LOCAL_MACHINE\\A]\n\"V\"=hex(q):01\n", "line 2:"},
        {"[HKEY_LOCAL_MACHINE\\A]\n\"V\"=bogus\n", "line 2:"},
        {"[HKEY_LOCAL_MACHINE\\A]\n\"V\"\n", "line 2:"},
        {"[HKEY_CURRENT_USER\\A]\n", "line 1:"},
        {"[HKEY_LOCAL_MACHINE\\A\\\\B]\n", "line 1:"},
        {"[HKEY_LOCAL_MACHINE\\A\n", "line 1:"},
        {"[-HKEY_LOCAL_MACHINE]\n", "line 1:"},
        {"junk\n", "line 1:"},
        {"[HKEY_LOCAL_MACHINE\\A]\n\"Bad\\escape\"=\"x\"\n", "line 2:"},
    };
    for (const Case& c : cases) {
        regtool::Import_t import;
        std::string error;
        EXPECT_FALSE(regtool::ParseText(c.text, import, error)) << c.text;
        // rfind(prefix, 0) can only match at position 0, so comparing it with 0 checks that error
        // starts with the prefix.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave " << error;
    }
}

TEST_F(RegToolTest, ToolImportIsAllOrNothing) {
    SetRegistryValue("Existing", "V", pal::REG_SZ, std::string("before\0", 7));
    const std::string before = Export();
    const std::string file = root_ + "/bad.reg";
    // The temporary ofstream writes the file and closes it at the end of the statement, before the
    // tool reads it.
    std::ofstream(file) << "Quorvel Registry Export 1\n"
                        << "[-HKEY_LOCAL_MACHINE\\Existing]\n"
                        << "[HKEY_LOCAL_MACHINE\\New]\n"
                        << "\"A\"=\"fine\"\n"
                        << "\"B\"=dword:xyz\n";
    std::string err;
    EXPECT_EQ(RunTool("import " + file, nullptr, &err), 1);
    EXPECT_NE(err.find("line 5:"), std::string::npos) << err;
    EXPECT_NE(err.find("nothing changed"), std::string::npos) << err;
    EXPECT_EQ(Export(), before);

    // This file has no header line, and it still imports with status 0.
    std::ofstream(file) << "[HKEY_LOCAL_MACHINE\\New]\n\"A\"=\"fine\"\n";
    EXPECT_EQ(RunTool("import " + file), 0);
    std::string out;
    // The single quotes stop the shell from removing the backslash.
    EXPECT_EQ(RunTool("export 'HKEY_LOCAL_MACHINE\\New'", &out), 0);
    EXPECT_EQ(out, "Quorvel Registry Export 1\n\n[HKEY_LOCAL_MACHINE\\New]\n\"A\"=\"fine\"\n");
}

TEST_F(RegToolTest, ToolDeletesAndSetsTheReadRight) {
    SetRegistryValue("T\\Sub", "V", pal::REG_SZ, std::string("x\0", 2));
    SetRegistryValue("T", "W", pal::REG_SZ, std::string("y\0", 2));
    // After deny-read the key can still be opened for reading here, and RegGetKeyReadDenied
    // reports the flag as set.
    EXPECT_EQ(RunTool("deny-read 'T\\Sub'"), 0);
    pal::HKEY key = 0;
    ASSERT_EQ(pal::RegOpenKeyExA(pal::HKEY_LOCAL_MACHINE, "T\\Sub", 0, pal::KEY_READ, &key),
              pal::ERROR_SUCCESS);
    pal::BOOL denied = pal::FALSE;
    EXPECT_EQ(pal::RegGetKeyReadDenied(key, &denied), pal::ERROR_SUCCESS);
    EXPECT_TRUE(denied);
    pal::RegCloseKey(key);

    EXPECT_EQ(RunTool("delete T W"), 0);
    // The value is already gone after the first delete, so a second delete of it fails with 1.
    EXPECT_EQ(RunTool("delete T W"), 1);
    // Deleting T also removes T\Sub, which leaves only the root's header in the export.
    EXPECT_EQ(RunTool("delete 'HKEY_LOCAL_MACHINE\\T'"), 0);
    EXPECT_EQ(Export(), "Quorvel Registry Export 1\n\n[HKEY_LOCAL_MACHINE]\n");
    EXPECT_EQ(RunTool("frobnicate"), 2);
}

TEST_F(RegToolTest, ToolTellsWhereTheStoreAndAPortAre) {
    std::string out;
    EXPECT_EQ(RunTool("where", &out), 0);
    // Without a name, where prints the path of the store file.
    EXPECT_EQ(out, pal::RegistryFilePath() + "\n");

    std::filesystem::create_directories(pal::PortsDirectory());
    const std::string port = pal::PortsDirectory() + "/COM7";
    std::filesystem::create_symlink("/dev/null", port);
    // A port name is found whatever its case and also with a //./ prefix, and where prints the
    // port's link and its target.
    for (const char* name : {"COM7", "com7", "//./COM7"}) {
        EXPECT_EQ(RunTool(std::string("where ") + name, &out), 0) << name;
        EXPECT_EQ(out, port + " -> /dev/null\n") << name;
    }
    EXPECT_EQ(RunTool("where null", &out), 1);  // a device, but no serial port

    std::string err;
    // A missing port fails with status 1, prints nothing on stdout and names the cause through
    // win::DescribeError on stderr.
    EXPECT_EQ(RunTool("where COM99", &out, &err), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err,
              "quorvel-reg: no serial port \"COM99\" was found: " + win::DescribeError(2) + "\n");
    // A name that tries to leave the ports directory is refused before any lookup.
    EXPECT_EQ(RunTool("where ../ports/COM7", nullptr, &err), 1);
    EXPECT_EQ(err, "quorvel-reg: \"../ports/COM7\" is no usable port name: " +
                       win::DescribeError(123) + "\n");
}

// Failures name their cause in words, the code after it.
TEST_F(RegToolTest, ToolErrorsAreWords) {
    // Every failure exits 1, prints nothing on stdout and writes exactly one stderr line that
    // starts with "quorvel-reg: ".
    struct Case {
        const char* arguments;
        std::string text;
    };
    const Case cases[] = {
        {"export Missing", "export of \"Missing\": " + win::DescribeError(2)},
        {"delete Missing V", "delete value \"V\": " + win::DescribeError(2)},
        {"deny-read Missing", "read right of \"Missing\": " + win::DescribeError(2)},
        {"import /nonexistent/file", "cannot read /nonexistent/file: No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string out;
        std::string err;
        EXPECT_EQ(RunTool(c.arguments, &out, &err), 1) << c.arguments;
        EXPECT_EQ(out, "") << c.arguments;
        EXPECT_EQ(err, "quorvel-reg: " + c.text + "\n") << c.arguments;
    }
}

TEST_F(RegToolTest, ToolVersionHelpAndUsage) {
    std::string out;
    std::string err;
    EXPECT_EQ(RunTool("--version", &out, &err), 0);
    const win::FileMetaData_t block(QUORVEL_REG_TOOL);
    // Builds other than releases name their build type.
    const std::string buildType = block.GetString("BuildType");
    // The version line is checked against the version block read from the tool's own file. The
    // build type suffix is left out only for Release builds.
    EXPECT_EQ(out.substr(0, out.find('\n')), "quorvel-reg (Quorvel) " + block.FileVersion().Text() +
                                                 (buildType == "Release" ? "" : " " + buildType))
        << out;
    EXPECT_EQ(err, "");

    EXPECT_EQ(RunTool("--help", &out, &err), 0);
    EXPECT_EQ(out.rfind("usage: quorvel-reg export", 0), 0u) << out;
    // Each command has to appear in the help at the start of an indented line.
    for (const char* command : {"import", "delete", "deny-read", "allow-read", "where"}) {
        EXPECT_NE(out.find(std::string("\n  ") + command), std::string::npos) << command;
    }
    EXPECT_EQ(err, "");

    // No arguments, an unknown command and extra arguments are all usage errors: they exit 2,
    // print nothing on stdout and start stderr with "usage: ".
    for (const char* wrong : {"", "frobnicate", "--version extra", "export a b"}) {
        EXPECT_EQ(RunTool(wrong, &out, &err), 2) << wrong;
        EXPECT_EQ(out, "") << wrong;
        EXPECT_EQ(err.rfind("usage: ", 0), 0u) << wrong;
    }
}

// Each output ends its last line, so a shell prompt or a file that follows
// starts on a line of its own.
TEST_F(RegToolTest, ToolOutputEndsWithALineBreak) {
    SetRegistryValue("Software\\X", "Name", pal::REG_SZ, std::string("text\0", 5));
    SetRegistryValue("Software\\X", "Raw", pal::REG_BINARY, "\x01");
    // Covers whole-store, one-key and subkey exports as well as where. Each has to produce some
    // output, and it must end in a newline.
    for (const char* arguments : {"export", "export Software", "export 'Software\\X'", "where"}) {
        std::string out;
        EXPECT_EQ(RunTool(arguments, &out), 0) << arguments;
        ASSERT_FALSE(out.empty()) << arguments;
        EXPECT_EQ(out.back(), '\n') << arguments;
    }
}

}  // namespace
