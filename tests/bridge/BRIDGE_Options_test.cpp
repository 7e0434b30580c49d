/*
 * Checks bridge::ParseOptions against a table of argument lists, each row saying whether parsing
 * must succeed and, if it does, which simulate flag and optional unit id it must yield. An empty
 * error string counts as success. Unit ids cover the whole 32-bit unsigned range: 4294967295
 * passes and 4294967296 fails. A sign, trailing letters, an empty value, a shortened option name
 * and a bare argument are all refused.
 */
#include "bridge/BRIDGE_Options.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool good;
    bool simulate;
    std::optional<std::uint32_t> unitId;
};

const Case kCases[] = {
    {"none", {}, true, false, std::nullopt},
    {"simulate", {"--simulate"}, true, true, std::nullopt},
    {"unit_separate", {"--unit", "7"}, true, false, 7u},
    {"unit_joined", {"--simulate", "--unit=4294967295"}, true, true, 4294967295u},
    {"unit_missing_value", {"--unit"}, false, false, std::nullopt},
    {"unit_not_a_number", {"--unit", "7x"}, false, false, std::nullopt},
    {"unit_negative", {"--unit", "-1"}, false, false, std::nullopt},
    {"unit_too_big", {"--unit=4294967296"}, false, false, std::nullopt},
    {"unit_empty", {"--unit="}, false, false, std::nullopt},
    {"unknown_option", {"--simulat"}, false, false, std::nullopt},
    {"stray_argument", {"COM1"}, false, false, std::nullopt},
};

class ParseOptions : public ::testing::TestWithParam<Case> {};

TEST_P(ParseOptions, AcceptsOnlyWhatItKnows) {
    const Case& c = GetParam();
    const bridge::ParsedOptions_t parsed = bridge::ParseOptions(c.arguments);
    // Success is read from the error text alone. The options are compared only on success, because
    // the table gives no values for a refused argument list.
    EXPECT_EQ(parsed.error.empty(), c.good) << parsed.error;
    if (c.good) {
        EXPECT_EQ(parsed.options.simulate, c.simulate);
        EXPECT_EQ(parsed.options.unitId, c.unitId);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseOptions, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ParseOptionsError, NamesTheArgument) {
    // The error must quote the offending argument so the user sees which one was refused.
    EXPECT_NE(bridge::ParseOptions({"--bogus"}).error.find("--bogus"), std::string::npos);
}

}  // namespace
