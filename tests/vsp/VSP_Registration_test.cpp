/*
 * Tests cVspApi port registration on the NT and 9x families. AddSerialPort upper-cases the
 * caller's buffer in place. On NT it sends the driver an add request; on 9x it opens the port once
 * through the 9x requests and closes it again. It then records the name in SerialComm, the NT
 * Ports key, a PortN value of the Enum key and a subkey of its own under Enum. The 9x family also
 * gets device and driver keys under the first free device index. DeleteSerialPort removes only
 * what belongs to that name. Names are checked before anything is written. The first namespace
 * runs on the fixture's fake driver, the second against a real port daemon.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pal/PAL_Registry.h"
#include "pal/PAL_Version.h"
#include "support/PortDaemon.h"
#include "support/RegistryValue.h"
#include "support/VspFixture.h"
#include "vsp/VSP_Api.h"

using namespace pal;
using namespace vsptest;
using testing::ElementsAre;

namespace {

// Unlike the Port test's constant, this Enum path has no trailing backslash, so subkeys are joined
// with "\\".
const std::string kEnum = "SOFTWARE\\Tessaline\\Virtual Serial Port\\Enum";
const std::string kSerialComm = "Hardware\\DeviceMap\\SerialComm";
const std::string kNtPorts = "SOFTWARE\\Microsoft\\Windows Nt\\CurrentVersion\\Ports";
const std::string kDevices9x = "Enum\\Root\\Ports\\";
const std::string kDrivers9x = "System\\CurrentControlSet\\Services\\Class\\Ports\\";
const std::string kVxd9x = "System\\CurrentControlSet\\Services\\VxD\\VSPW32IF";

// Appends the terminating NUL of REG_SZ data. Adding the literal "\0" would append nothing, so a
// one-character string is built instead.
std::string Sz(const std::string& text) {
    return text + std::string(1, '\0');
}

using RegistrationTest = VspFixture;

TEST_F(RegistrationTest, AddUpperCasesTheNameInTheCallersBufferAndEverywhere) {
    // A COM1 entry that already exists is not copied. The new port below gets "19200,n,8,1".
    testsupport::SetRegistryValue(kNtPorts, "COM1:", REG_SZ, Sz("9600,n,8,1"));
    cVspApi api;
    char name[] = "com5";
    ASSERT_EQ(api.AddSerialPort(name), 0);
    EXPECT_STREQ(name, "COM5");
    EXPECT_TRUE(driver_->HasPort("COM5"));
    const std::vector<Call_t> adds = driver_->CallsOf(vsp::kIoctlAddPort);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(std::string(adds[0].input.begin(), adds[0].input.end()), "COM5");
    EXPECT_EQ(RegistryString(kSerialComm, "COM5"), "COM5");
    EXPECT_EQ(RegistryString(kNtPorts, "COM5:"), "19200,n,8,1");
    EXPECT_EQ(RegistryString(kEnum, "Port0"), "COM5");
    EXPECT_TRUE(KeyExists(kEnum + "\\COM5"));
    // SerialComm holds the new port's value and no other.
    EXPECT_THAT(ValueNames(kSerialComm), ElementsAre("COM5"));
}

TEST_F(RegistrationTest, NamesOfOneToEightyCharacters) {
    cVspApi api;
    std::string name80(80, 'p');
    std::string name81(81, 'p');
    char empty[] = "";
    // Names longer than 80 characters are refused with 87 by every call that takes a name, and so
    // are empty and null names.
    EXPECT_EQ(api.AddSerialPort(name81.data()), 87);
    EXPECT_EQ(name81, std::string(81, 'p'));  // refused before upper-casing
    EXPECT_EQ(api.AddSerialPort(empty), 87);
    EXPECT_EQ(api.AddSerialPort(nullptr), 87);
    EXPECT_EQ(api.DeleteSerialPort(name81.data()), 87);
    DWORD options = 0;
    EXPECT_EQ(api.GetDeviceOptions(name81.data(), &options), 87);
    EXPECT_EQ(api.SetDeviceOptions(name81.data(), 3), 87);
    // Exactly 80 characters are accepted and upper-cased in place.
    ASSERT_EQ(api.AddSerialPort(name80.data()), 0);
    EXPECT_EQ(name80, std::string(80, 'P'));
    EXPECT_TRUE(driver_->HasPort(std::string(80, 'P')));
}

TEST_F(RegistrationTest, NamesThatCouldLeaveAKeyAreRefusedBeforeAnythingIsWritten) {
    for (const bool nineX : {false, true}) {
        SCOPED_TRACE(nineX ? "9x" : "NT");
        if (nineX) {
            Present9x();
        }
        cVspApi api;
        // The loop variable is a copy, so name.data() can be written. Each of these names is
        // refused with 123 by both add and delete, on both families.
        for (std::string name : {"A\\B", "..", ".", "a/b", "x\ty", "del\x7f"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(api.AddSerialPort(name.data()), 123);
            EXPECT_EQ(api.DeleteSerialPort(name.data()), 123);
        }
        // The refused names reached neither the driver nor the registry: no add or 9x open
        // request, no Ports value, no Enum key and no 9x device key.
        EXPECT_TRUE(driver_->CallsOf(vsp::kIoctlAddPort).empty());
        EXPECT_TRUE(driver_->CallsOf(vsp::kIoctlOpenPort9x).empty());
        EXPECT_TRUE(ValueNames(kNtPorts).empty());
        EXPECT_FALSE(KeyExists(kEnum));
        EXPECT_FALSE(KeyExists(kDevices9x + "2001"));
    }
}

TEST_F(RegistrationTest, AnExistingNtPortsValueKeepsItsData) {
    // If an NT Ports value already exists for the port, its data is kept rather than replaced.
    testsupport::SetRegistryValue(kNtPorts, "COM5:", REG_SZ, Sz("4800,e,7,2"));
    cVspApi api;
    char name[] = "COM5";
    ASSERT_EQ(api.AddSerialPort(name), 0);
    EXPECT_EQ(RegistryString(kNtPorts, "COM5:"), "4800,e,7,2");
}

TEST_F(RegistrationTest, PortValuesFillTheFirstGapAndNeverRepeatAName) {
    // Port0 and Port2 exist, so the first gap is Port1, which COM7 takes.
    testsupport::SetRegistryValue(kEnum, "Port0", REG_SZ, Sz("COM1"));
    testsupport::SetRegistryValue(kEnum, "Port2", REG_SZ, Sz("COM3"));
    cVspApi api;
    char com7[] = "COM7";
    ASSERT_EQ(api.AddSerialPort(com7), 0);
    EXPECT_EQ(RegistryString(kEnum, "Port1"), "COM7");
    char com3[] = "com3";
    ASSERT_EQ(api.AddSerialPort(com3), 0);  // listed already, in any case
    // The value names are listed in creation order: com3 matched the existing COM3 without regard
    // to case and added no value, and Port1 was created last.
    EXPECT_THAT(ValueNames(kEnum), ElementsAre("Port0", "Port2", "Port1"));
}

TEST_F(RegistrationTest, AFailedAddRequestLeavesTheRegistryAlone) {
    // The driver refuses the add, its error 5 is returned, and no registry entry is made.
    driver_->SetAddError(ERROR_ACCESS_DENIED);
    cVspApi api;
    char name[] = "COM5";
    EXPECT_EQ(api.AddSerialPort(name), 5);
    EXPECT_FALSE(RegistryString(kSerialComm, "COM5").has_value());
    EXPECT_FALSE(KeyExists(kEnum + "\\COM5"));
}

TEST_F(RegistrationTest, DeleteRemovesThePortValueThatNamesItAndNothingElse) {
    cVspApi api;
    char com1[] = "COM1";
    char com2[] = "COM2";
    char com3[] = "COM3";
    // The three adds take Port0, Port1 and Port2 in turn.
    ASSERT_EQ(api.AddSerialPort(com1), 0);
    ASSERT_EQ(api.AddSerialPort(com2), 0);
    ASSERT_EQ(api.AddSerialPort(com3), 0);
    char deleted[] = "com2";
    // The caller's lower-case buffer is upper-cased by delete as well. Only Port1, which names
    // COM2, goes away.
    ASSERT_EQ(api.DeleteSerialPort(deleted), 0);
    EXPECT_STREQ(deleted, "COM2");
    EXPECT_EQ(RegistryString(kEnum, "Port0"), "COM1");
    EXPECT_FALSE(RegistryString(kEnum, "Port1").has_value());
    EXPECT_EQ(RegistryString(kEnum, "Port2"), "COM3");
    EXPECT_FALSE(KeyExists(kEnum + "\\COM2"));
    EXPECT_FALSE(RegistryString(kSerialComm, "COM2").has_value());
    EXPECT_FALSE(RegistryString(kNtPorts, "COM2:").has_value());
    EXPECT_TRUE(RegistryString(kSerialComm, "COM3").has_value());
    EXPECT_FALSE(driver_->HasPort("COM2"));
    EXPECT_TRUE(driver_->HasPort("COM3"));
    // A second delete: the registry has nothing left, the driver says so.
    EXPECT_EQ(api.DeleteSerialPort(deleted), 2);
}

TEST_F(RegistrationTest, DeviceOptionsOfAddedPorts) {
    cVspApi api;
    char name[] = "COM5";
    DWORD options = 9;
    char never[] = "COM6";
    // A port that was never added gives 1011 for both setting and getting options.
    EXPECT_EQ(api.SetDeviceOptions(never, 3), 1011);
    EXPECT_EQ(api.GetDeviceOptions(never, &options), 1011);
    ASSERT_EQ(api.AddSerialPort(name), 0);
    // The value 5 is refused with 87. Get overwrites the 9 in options with the stored 0.
    EXPECT_EQ(api.SetDeviceOptions(name, 5), 87);
    EXPECT_EQ(api.GetDeviceOptions(name, &options), 0);
    EXPECT_EQ(options, 0u);
    char lower[] = "com5";
    // The lower-case name reaches the same port, and the value is stored as the "Device Options"
    // word of the port's Enum subkey.
    EXPECT_EQ(api.SetDeviceOptions(lower, 4), 0);
    EXPECT_EQ(api.GetDeviceOptions(name, &options), 0);
    EXPECT_EQ(options, 4u);
    EXPECT_EQ(RegistryWord(kEnum + "\\COM5", "Device Options"), 4u);
}

// Every test of this fixture runs on the 9x family.
class Registration9xTest : public VspFixture {
protected:
    void SetUp() override {
        VspFixture::SetUp();
        Present9x();
    }
};

TEST_F(Registration9xTest, ANewPortTakesTheFirstFreeDeviceIndex) {
    // Indices 2001 and 2002 are taken, so the new device goes to 2003. Its driver key under the
    // Ports class uses the same index.
    testsupport::SetRegistryValue(kDevices9x + "2001", "PortName", REG_SZ, Sz("COM8"));
    testsupport::SetRegistryValue(kDevices9x + "2002", "PortName", REG_SZ, Sz("COM9"));
    cVspApi api;
    char com7[] = "com7";
    ASSERT_EQ(api.AddSerialPort(com7), 0);
    EXPECT_STREQ(com7, "COM7");
    const std::string device = kDevices9x + "2003";
    EXPECT_EQ(RegistryString(device, "PortName"), "COM7");
    EXPECT_EQ(RegistryString(device, "Driver"), "Ports\\2003");
    EXPECT_EQ(RegistryString(device, "FriendlyName"), "TSL Virtual Serial Port (COM7)");
    EXPECT_EQ(RegistryString(device, "ClassGUID"), "{4d36e978-e325-11ce-bfc1-08002be10318}");
    // The binary values are compared byte for byte with fixed tables.
    EXPECT_EQ(RegistryBytes(device, "Capabilities"), std::string("\x14\0\0\0", 4));
    const std::string config = RegistryBytes(device, "ForcedConfig").value_or("");
    // ForcedConfig is 44 bytes. Bytes 20 to 23 are compared on their own because COM1 gets
    // different bytes there.
    ASSERT_EQ(config.size(), 44u);
    EXPECT_EQ(config.substr(20, 4), std::string("\x03\x01\x03\x01", 4));
    EXPECT_EQ(config.substr(0, 20), std::string("\0\4\0\0\0\0\0\0\x20\0\0\0\2\0\0\0\1\0\2\0", 20));
    EXPECT_EQ(config.substr(24),
              std::string("\0\0\0\0\xF0\xFF\2\0\0\1\0\0", 12) + std::string(8, '\0'));
    // The value names are checked in the order they were written.
    EXPECT_THAT(
        ValueNames(device),
        ElementsAre("Capabilities", "Class", "ClassGUID", "ConfigFlags", "DeviceDesc", "Driver",
                    "ForcedConfig", "FriendlyName", "Mfg", "DriverCopyright", "PortName"));
    EXPECT_EQ(RegistryBytes(kDrivers9x + "2003", "DCB"),
              std::string(
                  "\x1C\0\0\0\x80\x25\0\0\x11\x33\0\0\0\0\x0A\0\x0A\0\x08\0\0\x11\x13\0\0\0", 26));
    EXPECT_EQ(RegistryString(kDrivers9x + "2003", "PortDriver"), "vspser.vxd");
    EXPECT_EQ(RegistryString(kVxd9x, "StaticVxD"), "VSPW32IF.VXD");
    // The driver saw the port once: opened and closed again.
    EXPECT_EQ(driver_->CallsOf(vsp::kIoctlOpenPort9x).size(), 1u);
    EXPECT_EQ(driver_->CallsOf(vsp::kIoctlClosePort9x).size(), 1u);
    EXPECT_EQ(driver_->Port("COM7").appOpens, 0u);
    // The 9x family never sends the NT add request, yet the port still gets its Enum and
    // SerialComm entries.
    EXPECT_TRUE(driver_->CallsOf(vsp::kIoctlAddPort).empty());
    EXPECT_EQ(RegistryString(kEnum, "Port0"), "COM7");
    EXPECT_EQ(RegistryString(kSerialComm, "COM7"), "COM7");
}

TEST_F(Registration9xTest, Com1KeepsItsLegacyBaseWhateverItsIndex) {
    // With only 2001 taken, COM1 goes to index 2002.
    testsupport::SetRegistryValue(kDevices9x + "2001", "PortName", REG_SZ, Sz("COM8"));
    cVspApi api;
    char com1[] = "COM1";
    ASSERT_EQ(api.AddSerialPort(com1), 0);
    const std::string config = RegistryBytes(kDevices9x + "2002", "ForcedConfig").value_or("");
    ASSERT_EQ(config.size(), 44u);
    EXPECT_EQ(config.substr(20, 4), std::string("\xF8\x03\xF8\x03", 4));
}

TEST_F(Registration9xTest, DeleteFindsTheDeviceByItsPortName) {
    // Device 2002 has no PortName and is passed over. The lower-case "com6" of 2003 still matches
    // COM6.
    testsupport::SetRegistryValue(kDevices9x + "2001", "PortName", REG_SZ, Sz("COM8"));
    testsupport::SetRegistryValue(kDevices9x + "2002", "Other", REG_SZ, Sz("x"));
    testsupport::SetRegistryValue(kDevices9x + "2003", "PortName", REG_SZ, Sz("com6"));
    testsupport::SetRegistryValue(kDrivers9x + "2003", "PortDriver", REG_SZ, Sz("vspser.vxd"));
    cVspApi api;
    char name[] = "COM6";
    // Delete removes both the device key and the driver key of the matching index and leaves the
    // others in place.
    ASSERT_EQ(api.DeleteSerialPort(name), 0);
    EXPECT_FALSE(KeyExists(kDevices9x + "2003"));
    EXPECT_FALSE(KeyExists(kDrivers9x + "2003"));
    EXPECT_TRUE(KeyExists(kDevices9x + "2001"));
    EXPECT_TRUE(KeyExists(kDevices9x + "2002"));
    char missing[] = "COM4";
    // A name that no device carries gives 2, and on 9x no delete request is ever sent to the
    // driver.
    EXPECT_EQ(api.DeleteSerialPort(missing), 2);
    EXPECT_TRUE(driver_->CallsOf(vsp::kIoctlDeletePort).empty());
}

}  // namespace

// Against a real port driver daemon in a fresh root.
namespace {

// This fixture uses no fake driver: each test starts a port daemon. TearDown clears any version
// override a test has set.
class RegistrationWithDaemon : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(daemon_.Start()); }
    void TearDown() override { SetVersionOverride(nullptr); }
    // A port counts as served when its path exists under the daemon's port directory.
    bool Served(const std::string& name) { return std::filesystem::exists(daemon_.PortPath(name)); }
    testsupport::PortDaemon_t daemon_;
};

TEST_F(RegistrationWithDaemon, AddAndDeleteAPortEverywhere) {
    // The same entries as with the fake driver: the COM5: data is kept and the Enum gap Port1 is
    // filled.
    testsupport::SetRegistryValue(kNtPorts, "COM5:", REG_SZ, Sz("4800,e,7,2"));
    testsupport::SetRegistryValue(kEnum, "Port0", REG_SZ, Sz("COM1"));
    testsupport::SetRegistryValue(kEnum, "Port2", REG_SZ, Sz("COM3"));
    cVspApi api;
    char name[] = "com5";
    ASSERT_EQ(api.AddSerialPort(name), 0);
    EXPECT_STREQ(name, "COM5");
    EXPECT_TRUE(Served("COM5"));
    DWORD answer = 0;
    // IsVirtualPort answers 1 while the daemon serves the port and 0 after the delete.
    ASSERT_EQ(api.IsVirtualPort(name, &answer), 0);
    EXPECT_EQ(answer, 1u);
    EXPECT_EQ(RegistryString(kSerialComm, "COM5"), "COM5");
    EXPECT_EQ(RegistryString(kNtPorts, "COM5:"), "4800,e,7,2");
    EXPECT_EQ(RegistryString(kEnum, "Port1"), "COM5");
    // Deleting removes the served path and Port1, and leaves Port2 in place.
    ASSERT_EQ(api.DeleteSerialPort(name), 0);
    EXPECT_FALSE(Served("COM5"));
    EXPECT_FALSE(RegistryString(kEnum, "Port1").has_value());
    EXPECT_EQ(RegistryString(kEnum, "Port2"), "COM3");
    ASSERT_EQ(api.IsVirtualPort(name, &answer), 0);
    EXPECT_EQ(answer, 0u);
}

TEST_F(RegistrationWithDaemon, EightyCharactersAreAName) {
    cVspApi api;
    std::string name80(80, 'x');
    std::string name81(81, 'x');
    // The 80-character limit applies here too, and the name is served under its upper-case form.
    EXPECT_EQ(api.AddSerialPort(name81.data()), 87);
    ASSERT_EQ(api.AddSerialPort(name80.data()), 0);
    EXPECT_TRUE(Served(std::string(80, 'X')));
}

TEST_F(RegistrationWithDaemon, DeviceOptions) {
    cVspApi api;
    char name[] = "COM6";
    DWORD options = 7;
    // Without the port, options give 1011, the same as with the fake driver.
    EXPECT_EQ(api.SetDeviceOptions(name, 3), 1011);
    ASSERT_EQ(api.AddSerialPort(name), 0);
    EXPECT_EQ(api.SetDeviceOptions(name, 5), 87);
    EXPECT_EQ(api.GetDeviceOptions(name, &options), 0);
    EXPECT_EQ(options, 0u);
}

TEST_F(RegistrationWithDaemon, The9xFamilyRegistersThePortItselfAndTheDaemonServesIt) {
    // With 2001 and 2002 taken, COM7 gets 2003 and the later COM1 gets 2004 with its own
    // ForcedConfig bytes.
    Present9x();
    testsupport::SetRegistryValue(kDevices9x + "2001", "PortName", REG_SZ, Sz("COM8"));
    testsupport::SetRegistryValue(kDevices9x + "2002", "PortName", REG_SZ, Sz("COM9"));
    cVspApi api;
    char name[] = "COM7";
    ASSERT_EQ(api.AddSerialPort(name), 0);
    const std::string config = RegistryBytes(kDevices9x + "2003", "ForcedConfig").value_or("");
    ASSERT_EQ(config.size(), 44u);
    EXPECT_EQ(config.substr(20, 4), std::string("\x03\x01\x03\x01", 4));
    EXPECT_TRUE(Served("COM7"));
    char com1[] = "COM1";
    ASSERT_EQ(api.AddSerialPort(com1), 0);
    const std::string com1Config = RegistryBytes(kDevices9x + "2004", "ForcedConfig").value_or("");
    ASSERT_EQ(com1Config.size(), 44u);
    EXPECT_EQ(com1Config.substr(20, 4), std::string("\xF8\x03\xF8\x03", 4));
    // A name that already opens as a port is refused.
    EXPECT_EQ(api.AddSerialPort(name), 5);
    ASSERT_EQ(api.DeleteSerialPort(name), 0);
    EXPECT_FALSE(KeyExists(kDevices9x + "2003"));
}

}  // namespace
