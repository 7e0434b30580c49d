// The name the program proposes for a new port: the first of COM1 to COM16
// that no port has.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace app {

using PortExists_t = std::function<bool(const std::string& name)>;

// The first "COM<n>", n from 1 to 16, that portExists denies and that is not
// one of existingNames (exact comparison); empty when all sixteen are taken.
std::string FirstFreePortName(const std::vector<std::string>& existingNames,
                              const PortExists_t& portExists);
// The same with the machine's port-presence test (spo::PortExists).
std::string FirstFreePortName(const std::vector<std::string>& existingNames);

}  // namespace app
