// Port registration: creating and removing ports with the driver and in the
// registry, the driver's port test and a per-port option word.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "glo/GLO_NoCase.h"
#include "pal/PAL_Comm.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_Registry.h"
#include "pal/PAL_Sync.h"
#include "pal/PAL_VspProtocol.h"
#include "vsp/VSP_Api.h"

using namespace pal;

namespace {

// Returned by the registration members when the object has no state record, for example because
// the constructor's state allocation failed.
constexpr int kNoState = ERROR_INSUFFICIENT_BUFFER;  // 122

constexpr const char* kNtPortsKey = "SOFTWARE\\Microsoft\\Windows Nt\\CurrentVersion\\Ports";
constexpr const char* kSerialCommKey = "Hardware\\DeviceMap\\SerialComm";
constexpr const char* kDeviceKeys9x = "Enum\\Root\\Ports";
constexpr const char* kDriverKeys9x = "System\\CurrentControlSet\\Services\\Class\\Ports";
constexpr const char* kVxdKey9x = "System\\CurrentControlSet\\Services\\VxD\\VSPW32IF";
// Written as the data of the NT Ports value "NAME:" only when that value does not exist yet.
constexpr const char* kNtPortSettings = "19200,n,8,1";
// Register9x probes 9x device subkeys upward from this number. The first number with no subkey
// names both the new device key and its driver key.
constexpr DWORD kFirstDeviceIndex9x = 2001;
constexpr const char* kNotice = "Virtual serial ports of the Quorvel port driver daemon";

// Closes a registry key when it goes out of scope.
class Key_t {
public:
    Key_t() = default;
    ~Key_t() { Close(); }
    Key_t(const Key_t&) = delete;
    Key_t& operator=(const Key_t&) = delete;

    // Hands the handle's address to a Reg*Ex call that fills it. A key already held there would be
    // overwritten without being closed, so each Key_t is filled only once.
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }
    // Resets the handle to 0, which marks "no key", so the destructor never closes the same handle
    // twice.
    void Close() {
        if (key_ != 0) {
            RegCloseKey(key_);
            key_ = 0;
        }
    }

private:
    HKEY key_ = 0;
};

// Every path is taken below HKEY_LOCAL_MACHINE with full access. The result is 0 or the registry
// error code.
LONG OpenKey(const std::string& path, Key_t& key) {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, key.Out());
}

// Opens the key when it exists, otherwise creates it. The disposition reports which happened, so
// callers can write default values only into keys that are new.
LONG CreateKey(const std::string& path, Key_t& key, DWORD* disposition = nullptr) {
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, key.Out(), disposition);
}

LONG SetString(HKEY key, const char* name, const std::string& text) {
    // The size counts the terminating NUL, as REG_SZ data requires.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

LONG SetBinary(HKEY key, const char* name, const std::vector<BYTE>& bytes) {
    return RegSetValueExA(key, name, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
}

// A string value of at most capacity bytes; false when it cannot be read.
bool ReadString(HKEY key, const char* name, std::size_t capacity, std::string& text) {
    // The buffer is one byte larger than the size passed to the query and starts zero-filled, so
    // the text stays terminated even when the value fills all of capacity. A longer value makes
    // the query fail, and the function returns false.
    std::vector<char> buffer(capacity + 1, '\0');
    DWORD size = static_cast<DWORD>(capacity);
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != 0) {
        return false;
    }
    text.assign(buffer.data(), strnlen(buffer.data(), size));
    return true;
}

std::string VendorPortKey(const char* name) {
    return std::string(vsp::kVendorEnumKey) + name;
}

bool BadName(const char* name, std::size_t limit) {
    if (name == nullptr) {
        return true;
    }
    // The scan stops at limit+1 characters, so an unterminated or overlong name is never read
    // further than that. With limit 80, an 81-character name measures 81 and is refused; an empty
    // name is refused too.
    const std::size_t length = strnlen(name, limit + 1);
    return length == 0 || length > limit;
}

// ASCII only: the bytes of a UTF-8 name stay intact.
void UpperCase(char* name) {
    for (char* c = name; *c != '\0'; ++c) {
        if (*c >= 'a' && *c <= 'z') {
            *c = static_cast<char>(*c - 'a' + 'A');
        }
    }
}

DWORD NameSize(const char* name) {
    // The length excludes the terminator: every driver request here carries only the name's bytes.
    return static_cast<DWORD>(std::strlen(name));
}

// The 9x probe: does the name open as a port?
bool PortOpens(const char* name) {
    const HANDLE port =
        CreateCommFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (port != INVALID_HANDLE_VALUE) {
        CloseHandle(port);
        return true;
    }
    const DWORD error = GetLastError();
    // Access denied or a general failure also counts as a port that exists, because the device
    // answered even though it could not be opened here.
    return error == ERROR_ACCESS_DENIED || error == ERROR_GEN_FAILURE;
}

WORD IoBase9x(const char* name, DWORD n) {
    static const struct {
        const char* name;
        WORD base;
    } kLegacy[] = {{"COM1", 0x3F8}, {"COM2", 0x2F8}, {"COM3", 0x3E8}, {"COM4", 0x2E8}};
    for (const auto& legacy : kLegacy) {
        if (std::strcmp(name, legacy.name) == 0) {
            return legacy.base;
        }
    }
    // Names other than COM1 to COM4 get a base derived from the device number. For example n =
    // 2001 gives 2001 % 2000 + 0x100 = 0x101.
    return static_cast<WORD>(n % 2000 + 0x100);
}

std::vector<BYTE> ForcedConfig(WORD base) {
    std::vector<BYTE> config = {0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00,
                                0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00};
    // The base goes in twice, low byte first, between the fixed head and the fixed tail. Base
    // 0x2F8 adds F8 02 F8 02.
    for (int copy = 0; copy < 2; ++copy) {
        config.push_back(static_cast<BYTE>(base & 0xFF));
        config.push_back(static_cast<BYTE>(base >> 8));
    }
    const BYTE tail[] = {0x00, 0x00, 0x00, 0x00, 0xF0, 0xFF, 0x02, 0x00, 0x00, 0x01,
                         0x00, 0x00, 0,    0,    0,    0,    0,    0,    0,    0};
    config.insert(config.end(), std::begin(tail), std::end(tail));
    return config;
}

LONG WriteDriverKey9x(HKEY key) {
    const std::vector<BYTE> dcb = {0x1C, 0x00, 0x00, 0x00, 0x80, 0x25, 0x00, 0x00, 0x11,
                                   0x33, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x0A, 0x00,
                                   0x08, 0x00, 0x00, 0x11, 0x13, 0x00, 0x00, 0x00};
    // Each write runs only while every earlier one succeeded. The first failing code is returned
    // and the values after it are not written.
    LONG result = SetString(key, "ConfigDialog", "serialui.dll");
    result = result != 0 ? result : SetBinary(key, "DCB", dcb);
    result = result != 0 ? result : SetString(key, "DevLoader", "*vcomm");
    result = result != 0 ? result : SetString(key, "DriverDate", "Mar 27 2006");
    result = result != 0 ? result : SetString(key, "DriverDesc", "TSL Virtual Serial Port");
    result = result != 0 ? result : SetString(key, "EnumPropPages", "serialui.dll,EnumPropPages");
    result = result != 0 ? result : SetString(key, "PortDriver", "vspser.vxd");
    result = result != 0 ? result : SetBinary(key, "PortSubClass", {0x01});
    return result != 0 ? result : SetString(key, "ProviderName", "Tessaline, Inc.");
}

LONG WriteVxdKey9x(HKEY key) {
    const LONG result = SetString(key, "StaticVxD", "VSPW32IF.VXD");
    return result != 0 ? result : SetString(key, "ProviderName", kNotice);
}

// Uses the same stop-at-first-failure chain. The Driver value "Ports\n" links this device key to
// the driver key that has the same number.
LONG WriteDeviceKey9x(HKEY key, const char* name, DWORD n, const std::vector<BYTE>& config) {
    const std::string description = std::string("TSL Virtual Serial Port (") + name + ")";
    LONG result = SetBinary(key, "Capabilities", {20, 0, 0, 0});
    result = result != 0 ? result : SetString(key, "Class", "Ports");
    result = result != 0 ? result
                         : SetString(key, "ClassGUID", "{4d36e978-e325-11ce-bfc1-08002be10318}");
    result = result != 0 ? result : SetBinary(key, "ConfigFlags", {4, 0, 0, 0});
    result = result != 0 ? result : SetString(key, "DeviceDesc", description);
    result = result != 0 ? result : SetString(key, "Driver", "Ports\\" + std::to_string(n));
    result = result != 0 ? result : SetBinary(key, "ForcedConfig", config);
    result = result != 0 ? result : SetString(key, "FriendlyName", description);
    result = result != 0 ? result : SetString(key, "Mfg", "Tessaline");
    result = result != 0 ? result : SetString(key, "DriverCopyright", kNotice);
    return result != 0 ? result : SetString(key, "PortName", name);
}

}  // namespace

// The checks of the registration members, in their order: the state, the
// name (and a null result pointer), upper-casing in the caller's buffer, the
// control device.
int cVspApi::RegistrationChecks(char* name, bool nullResult) {
    if (state_ == nullptr) {
        return kNoState;
    }
    if (BadName(name, vsp::kMaxRegisteredNameLength) || nullResult) {
        return ERROR_INVALID_PARAMETER;
    }
    // A name that could leave its registry key (or the ports directory) is
    // refused before anything is written, on either family.
    if (const DWORD invalid = pal::vspwire::CheckPortName(name); invalid != ERROR_SUCCESS) {
        return static_cast<int>(invalid);
    }
    // Upper-casing happens only after the name has passed both checks, so a refused name reaches
    // the caller unchanged.
    UpperCase(name);
    return EnsureControl();
}

int cVspApi::AddSerialPort(char* name) {
    if (const int result = RegistrationChecks(name); result != 0) {
        return result;
    }
    // The family-specific step runs first, and RegisterCommon runs only when that step returned 0.
    const int result = state_->ntFamily != 0 ? RegisterNt(name) : Register9x(name);
    return result != 0 ? result : RegisterCommon(name);
}

int cVspApi::RegisterNt(const char* name) {
    Key_t ports;
    // A failure to open the key or to write the value is ignored, and registration goes on to the
    // driver request. An existing "NAME:" value keeps its settings.
    if (OpenKey(kNtPortsKey, ports) == 0) {
        const std::string valueName = std::string(name) + ":";
        if (RegQueryValueExA(ports.Get(), valueName.c_str(), nullptr, nullptr, nullptr, nullptr) !=
            0) {
            SetString(ports.Get(), valueName.c_str(), kNtPortSettings);
        }
        ports.Close();
    }
    return SendOn(vsp::kRecAddPort, vsp::kIoctlAddPort, name, NameSize(name), nullptr, 0, nullptr);
}

int cVspApi::Register9x(const char* name) {
    // A name that already opens as a port is refused with access denied before any key is written.
    if (PortOpens(name)) {
        return ERROR_ACCESS_DENIED;
    }
    DWORD n = kFirstDeviceIndex9x;
    // If device keys 2001 and 2002 exist but 2003 does not, the loop stops at n = 2003.
    for (;; ++n) {
        Key_t probe;
        if (OpenKey(std::string(kDeviceKeys9x) + "\\" + std::to_string(n), probe) != 0) {
            break;
        }
    }
    const std::string index = std::to_string(n);
    Key_t device;
    if (const LONG result = CreateKey(std::string(kDeviceKeys9x) + "\\" + index, device);
        result != 0) {
        return result;
    }
    const std::vector<BYTE> config = ForcedConfig(IoBase9x(name, n));
    {
        Key_t driver;
        DWORD disposition = 0;
        if (const LONG result =
                CreateKey(std::string(kDriverKeys9x) + "\\" + index, driver, &disposition);
            result != 0) {
            return result;
        }
        // Defaults go only into a driver key created just now, so an existing key keeps its
        // values. The result of writing them is ignored.
        if (disposition == REG_CREATED_NEW_KEY) {
            WriteDriverKey9x(driver.Get());
        }
    }
    {
        Key_t vxd;
        DWORD disposition = 0;
        if (const LONG result = CreateKey(kVxdKey9x, vxd, &disposition); result != 0) {
            return result;
        }
        if (disposition == REG_CREATED_NEW_KEY) {
            WriteVxdKey9x(vxd.Get());
        }
    }
    // The result of writing the device values is ignored, so Register9x still returns 0 after a
    // failed write.
    WriteDeviceKey9x(device.Get(), name, n, config);
    device.Close();
    // The driver sees the new port once.
    DWORD id = 0;
    // The port is opened on the control device to obtain its id and is then closed by that id. The
    // results of both requests are ignored.
    Send(state_->control, nullptr, vsp::kIoctlOpenPort9x, name, NameSize(name), &id, sizeof id,
         nullptr);
    // The id is laid out as four bytes, low byte first. For example, id 0x0102 is sent as 02 01 00
    // 00.
    const BYTE idBytes[4] = {static_cast<BYTE>(id), static_cast<BYTE>(id >> 8),
                             static_cast<BYTE>(id >> 16), static_cast<BYTE>(id >> 24)};
    Send(state_->control, nullptr, vsp::kIoctlClosePort9x, idBytes, sizeof idBytes, nullptr, 0,
         nullptr);
    Sleep(100);
    return 0;
}

int cVspApi::RegisterCommon(const char* name) {
    {
        // The system keeps this key; a fresh store may not have it yet.
        Key_t serialComm;
        if (const LONG result = CreateKey(kSerialCommKey, serialComm); result != 0) {
            return result;
        }
        // The SerialComm value uses the port name as both its value name and its data.
        if (const LONG result = SetString(serialComm.Get(), name, name); result != 0) {
            return result;
        }
    }
    Key_t vendor;
    if (const LONG result = CreateKey(vsp::kVendorEnumKey, vendor); result != 0) {
        return result;
    }
    {
        Key_t port;
        if (const LONG result = CreateKey(VendorPortKey(name), port); result != 0) {
            return result;
        }
    }
    // The count of vendor values bounds the search for a list slot.
    DWORD values = 0;
    if (const LONG result =
            RegQueryInfoKeyA(vendor.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &values, nullptr, nullptr, nullptr, nullptr);
        result != 0) {
        return result;
    }
    // With k values present, the names Port0 to Portk are k+1 candidates, so at least one of them
    // is absent. The loop therefore always stops, either by writing into the first free PortN or
    // at an entry that already names this port, ignoring case.
    for (DWORD i = 0; i <= values; ++i) {
        const std::string valueName = "Port" + std::to_string(i);
        std::string listed;
        const bool exists = RegQueryValueExA(vendor.Get(), valueName.c_str(), nullptr, nullptr,
                                             nullptr, nullptr) == 0;
        if (!exists) {
            if (const LONG result = SetString(vendor.Get(), valueName.c_str(), name); result != 0) {
                return result;
            }
            break;
        }
        // An entry that cannot be read within 100 bytes does not match, and the search moves on to
        // the next PortN.
        if (ReadString(vendor.Get(), valueName.c_str(), 100, listed) &&
            glo::EqualNoCase(listed, name)) {
            break;
        }
    }
    vendor.Close();
    // On the 9x family the code waits one second and then opens the port once as a probe. The
    // result of that probe is not used.
    if (state_->ntFamily == 0) {
        Sleep(1000);
        PortOpens(name);
    }
    return 0;
}

int cVspApi::DeleteSerialPort(char* name) {
    if (const int result = RegistrationChecks(name); result != 0) {
        return result;
    }
    // Every registry removal in this member ignores its own failure. The member returns only the
    // result of the family-specific step.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, VendorPortKey(name).c_str());
    {
        Key_t vendor;
        DWORD values = 0;
        if (OpenKey(vsp::kVendorEnumKey, vendor) == 0 &&
            RegQueryInfoKeyA(vendor.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &values, nullptr, nullptr, nullptr, nullptr) == 0) {
            for (DWORD index = 0; index < values; ++index) {
                char valueName[50] = {};
                char data[51] = {};
                DWORD nameSize = sizeof valueName;
                // The data is read into at most 50 bytes of a 51-byte zeroed buffer, so the text
                // compared is always terminated.
                DWORD dataSize = 50;
                if (RegEnumValueA(vendor.Get(), index, valueName, &nameSize, nullptr, nullptr,
                                  reinterpret_cast<BYTE*>(data), &dataSize) == 0 &&
                    glo::EqualNoCase(std::string(data, strnlen(data, dataSize)), name)) {
                    RegDeleteValueA(vendor.Get(), valueName);
                }
            }
        }
    }
    {
        Key_t serialComm;
        if (OpenKey(kSerialCommKey, serialComm) == 0) {
            RegDeleteValueA(serialComm.Get(), name);
        }
    }
    return state_->ntFamily != 0 ? UnregisterNt(name) : Unregister9x(name);
}

int cVspApi::UnregisterNt(const char* name) {
    {
        Key_t ports;
        if (OpenKey(kNtPortsKey, ports) == 0) {
            // Removes the "NAME:" value before the driver is asked to delete the port. The
            // removal's result is ignored.
            RegDeleteValueA(ports.Get(), (std::string(name) + ":").c_str());
        }
    }
    return SendOn(vsp::kRecDeletePort, vsp::kIoctlDeletePort, name, NameSize(name), nullptr, 0,
                  nullptr);
}

int cVspApi::Unregister9x(const char* name) {
    Key_t devices;
    if (const LONG result = OpenKey(kDeviceKeys9x, devices); result != 0) {
        return result;
    }
    DWORD subKeys = 0;
    RegQueryInfoKeyA(devices.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr);
    // An index past the last subkey makes the enumeration fail, and that index is simply skipped.
    for (DWORD index = 0; index <= subKeys; ++index) {
        char subKey[50] = {};
        DWORD size = sizeof subKey;
        if (RegEnumKeyExA(devices.Get(), index, subKey, &size, nullptr, nullptr, nullptr,
                          nullptr) != 0) {
            continue;
        }
        Key_t device;
        std::string portName;
        // Only a device key whose PortName matches the name, ignoring case, is removed. A key
        // whose PortName cannot be read within 50 bytes is passed over.
        if (RegOpenKeyExA(devices.Get(), subKey, 0, KEY_ALL_ACCESS, device.Out()) != 0 ||
            !ReadString(device.Get(), "PortName", 50, portName) ||
            !glo::EqualNoCase(portName, name)) {
            continue;
        }
        // The device key is closed before the key at its path is deleted. The driver key with the
        // same number is deleted after it.
        device.Close();
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kDeviceKeys9x) + "\\" + subKey).c_str());
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kDriverKeys9x) + "\\" + subKey).c_str());
        return 0;
    }
    // Reached when no device key names the port.
    return ERROR_FILE_NOT_FOUND;
}

int cVspApi::IsVirtualPort(char* name, DWORD* answer) {
    if (state_ == nullptr) {
        return kNoState;
    }
    // The control device is ensured before the arguments are checked, so a control failure is
    // reported even for bad arguments.
    if (const int result = EnsureControl(); result != 0) {
        return result;
    }
    // The longer Open limit of 81 characters applies here. This member does not upper-case the
    // name.
    if (answer == nullptr || BadName(name, vsp::kMaxOpenNameLength)) {
        return ERROR_INVALID_PARAMETER;
    }
    DWORD word = 0;
    const int result = SendOn(vsp::kRecIsVirtualPort, vsp::kIoctlIsVirtualPort, name,
                              NameSize(name), &word, sizeof word, nullptr);
    if (result == 0) {
        *answer = word != 0 ? 1 : 0;
    }
    return result;
}

int cVspApi::SetDeviceOptions(char* name, DWORD options) {
    if (const int result = RegistrationChecks(name); result != 0) {
        return result;
    }
    // Only option words 3 and 4 are accepted.
    if (options != 3 && options != 4) {
        return ERROR_INVALID_PARAMETER;
    }
    Key_t port;
    // The port's vendor key is created by AddSerialPort. Without that key, both option members
    // return ERROR_CANTOPEN.
    if (OpenKey(VendorPortKey(name), port) != 0) {
        return ERROR_CANTOPEN;
    }
    if (RegSetValueExA(port.Get(), "Device Options", 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&options), sizeof options) != 0) {
        return ERROR_CANTOPEN;
    }
    return 0;
}

int cVspApi::GetDeviceOptions(char* name, DWORD* options) {
    // A null result pointer fails with 87, but only after the state check.
    if (const int result = RegistrationChecks(name, options == nullptr); result != 0) {
        return result;
    }
    Key_t port;
    if (OpenKey(VendorPortKey(name), port) != 0) {
        return ERROR_CANTOPEN;
    }
    DWORD word = 0;
    DWORD size = sizeof word;
    // The query's result is ignored. When the value is missing, word keeps its 0 and 0 is reported
    // as the options.
    RegQueryValueExA(port.Get(), "Device Options", nullptr, nullptr, reinterpret_cast<BYTE*>(&word),
                     &size);
    *options = word;
    return 0;
}
