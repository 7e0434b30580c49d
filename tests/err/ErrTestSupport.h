// A program record and error records for the report tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/ProgramInfo.h"
#include "err/ERR_ClientError.h"
#include "support/TestRoot.h"

namespace errtest {

inline app::ProgramInfo_t TestProgram(const std::string& buildType = "Beta",
                                      const std::string& productName = "Quorvel Test",
                                      const std::string& buildDate = "Dec 11 2026") {
    app::ProgramInfo_t::Fields_t fields;
    fields.productName = productName;
    fields.fileVersion = win::Version_t(2, 1, 0, 3);
    fields.partNumber = "006-A0012-00";
    fields.buildDate = buildDate;
    fields.buildTime = "12:00:00";
    fields.buildOrigin = "tests";
    fields.buildType = buildType;
    return app::ProgramInfo_t(fields);
}

inline err::ClientError_t TestError(const std::string& message, std::uint16_t line = 123) {
    return err::ClientError_t(TestProgram(), "src/app/MainDialog.CPP", line, message, "0x17",
                              glo::Optional_t<std::uint32_t>(), {1, 2, 3});
}

// A new empty directory of this run; QUORVEL_ROOT stays as it is (the
// registry and the temporary directory are fixed at first use).
inline std::string ScratchDirectory() {
    static int next = 0;
    const std::string dir = testsupport::RunRoot() + "/scratch" + std::to_string(next++);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace errtest
