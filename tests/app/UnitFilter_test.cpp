/*
 * Tests that app::UsableUnits keeps only units whose parsed protocol records include A1010, and
 * returns them keyed and ordered by unit id. Each unit is built from a record string, and the
 * other entries are dropped: A601 without A1010, an empty array, and the look-alike A101.
 */
#include "app/UnitFilter.h"

#include <gtest/gtest.h>

namespace {

// Tags devicePath with the record text, so a test can tell which entry survived. It also fails the
// test if the records, including the empty string, do not parse.
iou::UnitEntry_t Unit(const std::string& records) {
    iou::UnitEntry_t entry;
    entry.devicePath = "unit " + records;
    EXPECT_TRUE(ioa::ParseProtocolRecords(records, entry.protocols.records));
    return entry;
}

TEST(UsableUnits, KeepsOnlyUnitsThatSendNmeaInUnitIdOrder) {
    iou::UnitMap_t units;
    units[9] = Unit("L001 A010 A601 A1010");
    units[3] = Unit("L001 A010 A1010");
    units[5] = Unit("L001 A010 A601");  // no NMEA output
    units[7] = Unit("");                // no protocol array
    units[4] = Unit("A101 A010");       // a near miss of the number

    const iou::UnitMap_t usable = app::UsableUnits(units);

    // Units 3 and 9 carry A1010. The map is ordered by key, so 3 comes first even though 9 was
    // inserted first.
    ASSERT_EQ(usable.size(), 2u);
    auto it = usable.begin();
    EXPECT_EQ(it->first, 3u);
    EXPECT_EQ(it->second.devicePath, "unit L001 A010 A1010");
    ++it;
    EXPECT_EQ(it->first, 9u);
}

TEST(UsableUnits, NoneUsableIsEmpty) {
    iou::UnitMap_t units;
    units[1] = Unit("L001 A010");
    EXPECT_TRUE(app::UsableUnits(units).empty());
    // An empty input map gives an empty result, as does a map with no usable unit.
    EXPECT_TRUE(app::UsableUnits({}).empty());
}

}  // namespace
