// Directory searches, read-only mappings and moves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "pal/PAL_Error.h"
#include "pal/PAL_File.h"
#include "pal/PAL_FileMapping.h"
#include "pal/PAL_FindFile.h"
#include "pal/PAL_MoveFile.h"
#include "pal/PAL_Sync.h"
#include "support/TestRoot.h"

using namespace pal;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh root holding "files" and an empty "sub" directory, so wildcard searches
// see one directory entry besides the files.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::FreshRoot() + "/files";
        fs::create_directories(dir_ + "/sub");
    }
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next call.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    // Reads the whole file in binary; a missing file yields an empty string.
    std::string Read(const std::string& name) {
        std::ifstream file(dir_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    std::string dir_;
};

TEST_F(FilesTest, FindFirstFileFindsExactNamesAndPatterns) {
    Write("ErrorReporter", "12345");
    Write("other.txt", "");
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((dir_ + "/ErrorReporter").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "ErrorReporter");
    // The size comes from the five bytes "12345" written above.
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_FALSE(FindNextFileA(search, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(search));
    // A handle already closed is refused the second time.
    EXPECT_FALSE(FindClose(search));

    search = FindFirstFileA((dir_ + "/*").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // Names are collected in a set so order does not matter. "." and ".." are not in the expected
    // set, so the search must not report them.
    std::set<std::string> names{data.cFileName};
    while (FindNextFileA(search, &data)) {
        names.insert(data.cFileName);
    }
    FindClose(search);
    EXPECT_EQ(names, (std::set<std::string>{"ErrorReporter", "other.txt", "sub"}));
}

TEST_F(FilesTest, FindFirstFileErrors) {
    struct Case {
        std::string pattern;
        DWORD error;
    };
    // A missing last part gives ERROR_FILE_NOT_FOUND, a missing directory part gives
    // ERROR_PATH_NOT_FOUND, and an empty pattern gives ERROR_INVALID_NAME.
    const Case cases[] = {
        {dir_ + "/missing", ERROR_FILE_NOT_FOUND},
        {dir_ + "/*.none", ERROR_FILE_NOT_FOUND},
        {dir_ + "/nodir/file", ERROR_PATH_NOT_FOUND},
        {dir_ + "/nodir/*", ERROR_PATH_NOT_FOUND},
        {"", ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        WIN32_FIND_DATAA data;
        SetLastError(0);
        EXPECT_EQ(FindFirstFileA(c.pattern.c_str(), &data), INVALID_HANDLE_VALUE) << c.pattern;
        EXPECT_EQ(GetLastError(), c.error) << c.pattern;
    }
}

TEST_F(FilesTest, ReadOnlyMappingShowsTheFileAndOutlivesItsHandles) {
    Write("mapped", "hello mapping");
    const HANDLE file = CreateFileA((dir_ + "/mapped").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The handle was opened for reading only.
    EXPECT_EQ(CreateFileMappingA(file, nullptr, 0x04 /* read-write */, 0, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    const HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, 0u);
    // A writable view of a read-only mapping is refused.
    EXPECT_EQ(MapViewOfFile(mapping, 0x02 /* write */, 0, 0, 0), nullptr);
    // Asking for 100 bytes of a 13-byte file is refused.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 100), nullptr);
    const auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    // Both handles close before the view is read; the view stays valid until it is unmapped.
    CloseHandle(mapping);
    CloseHandle(file);
    EXPECT_EQ(std::string(view, 13), "hello mapping");
    EXPECT_TRUE(UnmapViewOfFile(view));
    // An address already unmapped is refused with ERROR_INVALID_ADDRESS.
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

TEST_F(FilesTest, EmptyFileCannotBeMapped) {
    Write("empty", "");
    const HANDLE file = CreateFileA((dir_ + "/empty").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    // A zero-length file with a zero size requested has nothing to map, so the call fails with
    // ERROR_FILE_INVALID.
    EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
    CloseHandle(file);
}

TEST_F(FilesTest, MoveFileExReplacesOnlyWhenAsked) {
    Write("new", "new text");
    Write("old", "old text");
    const std::string from = dir_ + "/new";
    const std::string to = dir_ + "/old";
    // Without MOVEFILE_REPLACE_EXISTING an existing target is refused and left as it was.
    EXPECT_FALSE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Read("old"), "old text");
    EXPECT_TRUE(
        MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(Read("old"), "new text");
    EXPECT_FALSE(fs::exists(from));
    // The source was moved away by the previous call, so it is now missing.
    EXPECT_FALSE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The target's directory "x" does not exist.
    EXPECT_FALSE(MoveFileExA(to.c_str(), (dir_ + "/x/y").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Refused with a parameter error although the source exists and the target name is free.
    EXPECT_FALSE(MoveFileExA(to.c_str(), from.c_str(), 0x2 /* copy allowed */));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
