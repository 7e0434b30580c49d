// The ports the daemon serves, kept in the registry store so that they come
// back when the daemon restarts: one REG_SZ value per port under
// kPortListKey, the port's name with the data "nt" or "9x".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vspd/VSPD_Types.h"

namespace vspd {

constexpr const char* kPortListKey = "SOFTWARE\\Tessaline\\Virtual Serial Port\\Driver\\Ports";
// The 9x family's registration of its ports: one subkey per port whose
// string value PortName holds the port's name.
constexpr const char* k9xPortsKey = "Enum\\Root\\Ports";

struct ListedPort_t {
    std::string name;
    bool nineX = false;
};

// Malformed entries are skipped with a warning.
std::vector<ListedPort_t> LoadPortList();
DWORD SavePort(const ListedPort_t& port);
DWORD ForgetPort(const std::string& name);

// The spelling of the name the 9x registration lists, compared without
// regard to ASCII case; empty when it lists none.
std::string Registered9xName(std::string_view name);

// Names compare without regard to ASCII case, as the registry's do.
bool SameName(std::string_view a, std::string_view b);

}  // namespace vspd
