// The command line both programs share; the bridge's own cases (with
// --unit) are in its suite.
#include "app/ProgramOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/ProgramInfo.h"

namespace {

// With false, --unit is not a known option, so both of its spellings fail, as does a bare
// positional argument.
TEST(ProgramOptionsTest, WithoutUnitOptionTheUnitIsAnUnknownArgument) {
    const struct {
        std::vector<std::string> arguments;
        bool good;
    } cases[] = {{{}, true},
                 {{"--simulate", "--help", "--version"}, true},
                 {{"-h"}, true},
                 {{"--unit", "7"}, false},
                 {{"--unit=7"}, false},
                 {{"--simulate", "COM1"}, false}};
    for (const auto& c : cases) {
        const app::ParsedProgramOptions_t parsed = app::ParseProgramOptions(c.arguments, false);
        EXPECT_EQ(parsed.error.empty(), c.good) << parsed.error;
        EXPECT_FALSE(parsed.options.unitId.has_value());
        // The error must name the offending argument: the front "--unit" when a separate "7"
        // follows it, otherwise the last argument, as with "--unit=7" or "COM1".
        if (!c.good) {
            EXPECT_NE(parsed.error.find(c.arguments.back() == "7" ? c.arguments.front()
                                                                  : c.arguments.back()),
                      std::string::npos)
                << parsed.error;
        }
    }
}

// Setting simulate makes QUORVEL_SIMULATE "1" only when the variable is unset or empty; an
// existing description is kept, and without simulate the variable is never touched.
TEST(ProgramOptionsTest, SimulateAddsOneUnitOnlyWhenTheVariableDescribesNone) {
    const struct {
        bool simulate;
        const char* before;  // null: unset
        const char* after;
    } cases[] = {{true, nullptr, "1"},
                 {true, "", "1"},
                 {true, "rate=5;unitid=7", "rate=5;unitid=7"},
                 {false, nullptr, nullptr},
                 {false, "rate=5", "rate=5"}};
    for (const auto& c : cases) {
        // A null before value means the variable must be absent before the call.
        if (c.before == nullptr) {
            ::unsetenv("QUORVEL_SIMULATE");
        } else {
            ::setenv("QUORVEL_SIMULATE", c.before, 1);
        }
        app::ProgramOptions_t options;
        options.simulate = c.simulate;
        app::ApplySimulateOption(options);
        const char* const after = std::getenv("QUORVEL_SIMULATE");
        if (c.after == nullptr) {
            EXPECT_EQ(after, nullptr);
        } else {
            ASSERT_NE(after, nullptr);
            EXPECT_STREQ(after, c.after);
        }
    }
    ::unsetenv("QUORVEL_SIMULATE");
}

TEST(ProgramOptionsTest, VersionLineNamesProgramProductAndVersion) {
    const app::ProgramInfo_t& info = app::ProgramInfo_t::Get();
    // The expected form is "<program> (<product>) <version>".
    EXPECT_EQ(app::VersionLine("quorvel"),
              "quorvel (" + info.ProductName() + ") " + info.VersionText());
}

}  // namespace
