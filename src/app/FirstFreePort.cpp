/*
 * Proposes a port name by trying COM1 upward and returning the first name that neither the given
 * list nor the presence test claims.
 */
#include "app/FirstFreePort.h"

#include <algorithm>

#include "spo/SPO_CommFile.h"

namespace app {
namespace {
constexpr int kLastProposed = 16;
}

std::string FirstFreePortName(const std::vector<std::string>& existingNames,
                              const PortExists_t& portExists) {
    for (int number = 1; number <= kLastProposed; ++number) {
        const std::string name = "COM" + std::to_string(number);
        const bool listed =
            std::find(existingNames.begin(), existingNames.end(), name) != existingNames.end();
        // A listed name is never passed to the presence test; e.g. with COM1 listed and COM2
        // present, COM3 is returned.
        if (!listed && !portExists(name)) {
            return name;
        }
    }
    return {};
}

std::string FirstFreePortName(const std::vector<std::string>& existingNames) {
    return FirstFreePortName(existingNames, &spo::PortExists);
}

}  // namespace app
