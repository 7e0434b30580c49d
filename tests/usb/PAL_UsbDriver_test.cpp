// Discovery and opening of units through real libusb on emulated devices.
#include "pal/PAL_UsbDriver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "EmulatedUsbFixture.h"
#include "iou/IOU_UsbLink.h"
#include "iou/IOU_Utilities.h"
#include "pal/PAL_Registry.h"
#include "pal/PAL_UsbIds.h"
#include "support/RegistryValue.h"
#include "support/TestRoot.h"

namespace {

using usbtest::DeviceShape_t;
using usbtest::EmulatedUsbTest;

// Linear search of the listed paths; an empty list gives false.
bool Lists(const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// One default-shaped device with unit id 77: the driver lists just its path, and enumeration keys
// its single entry by 77 and fills the name, protocols and product data from the device.
TEST_F(EmulatedUsbTest, ListedUnitIsFoundAndIdentified) {
    auto unit = Add({}, {}, 77, "Hiker");
    ASSERT_TRUE(Driver().HasUsb());
    EXPECT_EQ(Driver().UnitPaths(), std::vector<std::string>{unit->Path()});
    const iou::UnitMap_t units = iou::EnumerateUnits();
    ASSERT_EQ(units.size(), 1u);
    const iou::UnitEntry_t& entry = units.at(77);
    EXPECT_EQ(entry.devicePath, unit->Path());
    EXPECT_NE(entry.displayName.find("Hiker"), std::string::npos) << entry.displayName;
    EXPECT_FALSE(entry.protocols.records.empty());
    EXPECT_NE(entry.productData.productId, 0);
    // The interface has to be free again after enumeration, so a later link can claim it.
    EXPECT_FALSE(unit->InterfaceClaimed()) << "discovery closes what it opened";
}

// A failure label paired with a shape that differs from the default in one field.
struct LeftOut_t {
    const char* what;
    DeviceShape_t shape;
};

TEST_F(EmulatedUsbTest, DevicesThatAreNoUsableUnitAreLeftOut) {
    DeviceShape_t unlisted;
    unlisted.product = 0x9999;
    DeviceShape_t noBulkIn;
    noBulkIn.bulkIn = false;
    DeviceShape_t noBulkOut;
    noBulkOut.bulkOut = false;
    DeviceShape_t noInterrupt;
    noInterrupt.interruptIn = false;
    DeviceShape_t claimed;
    claimed.claimedElsewhere = true;
    const LeftOut_t cases[] = {{"an unlisted id", unlisted},
                               {"no bulk IN", noBulkIn},
                               {"no bulk OUT", noBulkOut},
                               {"no interrupt IN", noInterrupt},
                               {"claimed by another handle", claimed}};
    std::vector<std::shared_ptr<usbtest::EmulatedDevice_t>> devices;
    for (const LeftOut_t& c : cases) {
        // Unit ids run from 10 to 14 in case order, apart from the good unit's 5, so the key of
        // the one enumerated entry tells which device survived.
        devices.push_back(Add(c.shape, {}, 10 + static_cast<std::uint32_t>(devices.size())));
    }
    auto good = Add({}, {}, 5);
    const std::vector<std::string> paths = Driver().UnitPaths();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Only the last case, index 4, is expected in the path list; the unit count below shows
        // that the claimed device is still dropped once enumeration tries to open it.
        const bool listable = i == devices.size() - 1;  // claimed: listed, but cannot open
        EXPECT_EQ(Lists(paths, devices[i]->Path()), listable) << cases[i].what;
    }
    EXPECT_TRUE(Lists(paths, good->Path()));
    const iou::UnitMap_t units = iou::EnumerateUnits();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units.begin()->first, 5u);
}

// The unit's interface comes after another interface on the device; enumeration must still reach
// it and report id 8.
TEST_F(EmulatedUsbTest, UnitBehindAnotherInterfaceIsFound) {
    DeviceShape_t shape;
    shape.otherInterfaceFirst = true;
    auto unit = Add(shape, {}, 8);
    // Called for its effect only; the returned driver is not used.
    Driver();
    const iou::UnitMap_t units = iou::EnumerateUnits();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units.begin()->first, 8u);
}

// A link holds the interface for its lifetime: opening detaches the bound kernel driver and claims
// the interface, and destruction releases it and reattaches the driver.
TEST_F(EmulatedUsbTest, KernelDriverIsDetachedAndGivenBack) {
    DeviceShape_t shape;
    shape.kernelDriverBound = true;
    auto unit = Add(shape, {}, 6);
    Driver();
    {
        iou::UsbLink_t link(terminate_, unit->Path(), false);
        EXPECT_EQ(link.GetUnitId(), 6u);
        EXPECT_TRUE(unit->KernelDriverDetached());
        EXPECT_TRUE(unit->InterfaceClaimed());
    }
    // The block above has ended, so the link's destructor has run.
    EXPECT_FALSE(unit->InterfaceClaimed());
    EXPECT_TRUE(unit->KernelDriverReattached());
}

// The ids variable wins over the registry value: while it is unset the value decides, and once it
// is set the value is ignored.
TEST_F(EmulatedUsbTest, IdsComeFromTheRegistryValueWhenTheVariableIsUnset) {
    DeviceShape_t other;
    other.vendor = 0x0b2d;
    other.product = 0x0003;
    auto unit = Add({}, {}, 3);
    auto second = Add(other, {}, 4);
    unsetenv("QUORVEL_USB_IDS");
    testsupport::FreshRoot();
    // With the variable unset and a fresh root that holds no value, no ids are known, so nothing
    // is listed although both devices are on the bus.
    EXPECT_TRUE(Driver().UnitPaths().empty()) << "nothing listed";
    // The explicit length 10 keeps the trailing NUL in the string, which a plain literal would
    // drop; the text names the ids of the `other` shape in hex.
    testsupport::SetRegistryValue(pal::kUsbUnitsKey, pal::kUsbIdsValue, pal::REG_SZ,
                                  std::string("0B2D:0003\0", 10));
    EXPECT_EQ(Driver().UnitPaths(), std::vector<std::string>{second->Path()});
    const iou::UnitMap_t units = iou::EnumerateUnits();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units.begin()->first, 4u);
    // The pair matches the default shape, as the expected path of `unit` shows, so the device
    // named by the registry value is no longer listed.
    setenv("QUORVEL_USB_IDS", "1234:5678", 1);  // takes the value's place while set
    EXPECT_EQ(Driver().UnitPaths(), std::vector<std::string>{unit->Path()});
}

// After the removal from the bus, listing, lookup by path and enumeration all leave the device out
// while the other one stays.
TEST_F(EmulatedUsbTest, AUnitTakenOffTheBusIsNoLongerListedNorOpened) {
    auto unit = Add({}, {}, 2);
    auto stays = Add({}, {}, 3);
    ASSERT_EQ(Driver().UnitPaths().size(), 2u);
    bus_->Remove(unit);
    EXPECT_EQ(Driver().UnitPaths(), std::vector<std::string>{stays->Path()});
    EXPECT_EQ(Driver().Find(unit->Path()), nullptr);
    const iou::UnitMap_t units = iou::EnumerateUnits();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units.begin()->first, 3u);
}

}  // namespace
