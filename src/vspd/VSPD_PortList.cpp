/*
 * Reads and writes the daemon's port list through the registry layer. LoadPortList enumerates the
 * list key's values at start-up. SavePort and ForgetPort add and remove one value as ports are
 * created and deleted. Registered9xName searches the 9x ports key's subkeys for a matching
 * PortName. Every key opened here goes through Key_t, which closes it when it leaves scope.
 */
#include "vspd/VSPD_PortList.h"

#include <algorithm>
#include <cctype>

#include "pal/PAL_Error.h"
#include "pal/PAL_Log.h"
#include "pal/PAL_Registry.h"

namespace vspd {
namespace {

constexpr const char* kNt = "nt";
constexpr const char* k9x = "9x";

// A zero key means nothing was opened; Out hands the registry call the slot to fill.
class Key_t {
public:
    Key_t() = default;
    ~Key_t() {
        if (key_ != 0) {
            pal::RegCloseKey(key_);
        }
    }
    Key_t(const Key_t&) = delete;
    Key_t& operator=(const Key_t&) = delete;
    pal::HKEY* Out() { return &key_; }
    pal::HKEY get() const { return key_; }

private:
    pal::HKEY key_ = 0;
};

// A REG_SZ value's text without its terminator; empty for other types.
std::string StringValue(pal::HKEY key, const char* valueName) {
    DWORD type = 0;
    BYTE data[512] = {};
    DWORD size = sizeof data;
    if (pal::RegQueryValueExA(key, valueName, nullptr, &type, data, &size) != 0 ||
        type != pal::REG_SZ) {
        return {};
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    // The value is cut at its first NUL. With no NUL, find gives npos and the text keeps its full
    // size.
    text.resize(std::min(text.size(), text.find('\0')));
    return text;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::vector<ListedPort_t> LoadPortList() {
    std::vector<ListedPort_t> ports;
    Key_t key;
    if (pal::RegOpenKeyExA(pal::HKEY_LOCAL_MACHINE, kPortListKey, 0, pal::KEY_READ, key.Out()) !=
        0) {
        return ports;
    }
    for (DWORD index = 0;; ++index) {
        char name[pal::kMaxValueNameLength + 1] = {};
        DWORD nameSize = sizeof name;
        DWORD type = 0;
        BYTE data[16] = {};
        DWORD dataSize = sizeof data;
        const LONG status =
            pal::RegEnumValueA(key.get(), index, name, &nameSize, nullptr, &type, data, &dataSize);
        // Enumeration stops only at ERROR_NO_MORE_ITEMS. Any other failing status is logged as
        // malformed and the index moves on, so one bad value does not end the load.
        if (status == static_cast<LONG>(pal::ERROR_NO_MORE_ITEMS)) {
            break;
        }
        // The data is read to at most 16 bytes and cut at its first NUL, so "nt" stored with its
        // terminator compares equal to kNt.
        std::string kind(reinterpret_cast<const char*>(data), std::min<DWORD>(dataSize, 16));
        kind.resize(std::min(kind.size(), kind.find('\0')));
        if (status != 0 || type != pal::REG_SZ || (kind != kNt && kind != k9x)) {
            pal::Log(pal::LogLevel_t::Warning,
                     std::string("skipping a malformed entry of the port list: ") + name);
            continue;
        }
        ports.push_back({std::string(name, nameSize), kind == k9x});
    }
    return ports;
}

DWORD SavePort(const ListedPort_t& port) {
    Key_t key;
    LONG status = pal::RegCreateKeyExA(pal::HKEY_LOCAL_MACHINE, kPortListKey, 0, nullptr, 0,
                                       pal::KEY_WRITE, nullptr, key.Out(), nullptr);
    if (status == 0) {
        const char* kind = port.nineX ? k9x : kNt;
        status = pal::RegSetValueExA(key.get(), port.name.c_str(), 0, pal::REG_SZ,
                                     reinterpret_cast<const BYTE*>(kind), 3);
    }
    return static_cast<DWORD>(status);
}

DWORD ForgetPort(const std::string& name) {
    Key_t key;
    LONG status =
        pal::RegOpenKeyExA(pal::HKEY_LOCAL_MACHINE, kPortListKey, 0, pal::KEY_WRITE, key.Out());
    if (status == 0) {
        status = pal::RegDeleteValueA(key.get(), name.c_str());
    }
    // A value that is already gone counts as forgotten, so ForgetPort returns 0 for a name not in
    // the list, and also when the list key itself cannot be found.
    return status == static_cast<LONG>(pal::ERROR_FILE_NOT_FOUND) ? 0 : static_cast<DWORD>(status);
}

std::string Registered9xName(std::string_view name) {
    Key_t ports;
    if (pal::RegOpenKeyExA(pal::HKEY_LOCAL_MACHINE, k9xPortsKey, 0, pal::KEY_READ, ports.Out()) !=
        0) {
        return {};
    }
    for (DWORD index = 0;; ++index) {
        char subkey[pal::kMaxKeyNameLength + 1] = {};
        DWORD size = sizeof subkey;
        // Any failing enumeration ends the search with an empty result, including the end of the
        // subkeys.
        if (pal::RegEnumKeyExA(ports.get(), index, subkey, &size, nullptr, nullptr, nullptr,
                               nullptr) != 0) {
            return {};
        }
        Key_t port;
        // A subkey that cannot be opened, or whose PortName is not a non-empty string, is passed
        // over.
        if (pal::RegOpenKeyExA(ports.get(), subkey, 0, pal::KEY_READ, port.Out()) != 0) {
            continue;
        }
        const std::string listed = StringValue(port.get(), "PortName");
        if (!listed.empty() && SameName(listed, name)) {
            return listed;
        }
    }
}

}  // namespace vspd
