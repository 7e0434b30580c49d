/*
 * Checks app::FirstFreePortName against a table: each case gives the names a presence lambda
 * reports, the listed names and the expected answer. The cases show names tried in order from COM1
 * to COM16, listed names matched exactly with case, names past COM16 ignored, and an empty result
 * once all sixteen are taken.
 */
#include "app/FirstFreePort.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct Case {
    const char* name;
    std::set<std::string> present;  // ports the presence test finds
    // Names already taken by another list, such as virtual ports; compared exactly, so "com1" does
    // not block "COM1".
    std::vector<std::string> listed;
    std::string expected;
};

// COM1 to COM16, every candidate, so no name is free.
std::set<std::string> AllSixteen() {
    std::set<std::string> names;
    for (int n = 1; n <= 16; ++n) {
        names.insert("COM" + std::to_string(n));
    }
    return names;
}

class FirstFreePortName : public ::testing::TestWithParam<Case> {};

TEST_P(FirstFreePortName, SkipsPresentAndListedNames) {
    const Case& c = GetParam();
    const auto exists = [&](const std::string& name) { return c.present.count(name) != 0; };
    EXPECT_EQ(app::FirstFreePortName(c.listed, exists), c.expected);
}

const Case kCases[] = {
    {"nothing_there", {}, {}, "COM1"},
    {"machine_port_and_virtual_port", {"COM1"}, {"COM2"}, "COM3"},
    {"gap_is_used", {"COM1", "COM3"}, {}, "COM2"},
    {"listed_compares_exactly", {}, {"com1"}, "COM1"},
    {"names_past_sixteen_do_not_count", {}, {"COM17"}, "COM1"},
    {"all_sixteen_taken", AllSixteen(), {}, ""},
    {"sixteen_is_the_last",
     {},
     {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "COM10", "COM11",
      "COM12", "COM13", "COM14", "COM15"},
     "COM16"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FirstFreePortName, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
