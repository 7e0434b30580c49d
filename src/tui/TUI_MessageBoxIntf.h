// The message box as the program calls it, directly or from a worker.
#pragma once

#include <cstdint>
#include <string>

namespace tui {

class MessageBoxIntf_t {
public:
    virtual ~MessageBoxIntf_t() = default;
    // type: the message-box style flags; helpId 0 for none. Returns the
    // identifier of the button that closed the box.
    virtual std::int32_t Show(const std::string& text, std::uint32_t type,
                              std::uint32_t helpId) = 0;
    virtual void ShowNoWait(const std::string& text, std::uint32_t type, std::uint32_t helpId) = 0;
};

// Method numbers of the calls and the key the box is registered under.
constexpr std::uint32_t kShowMethod = 0;
constexpr std::uint32_t kShowNoWaitMethod = 1;
constexpr std::uint32_t kMessageBoxObject = 1;
constexpr std::uint32_t kMessageBoxInstance = 1;

}  // namespace tui
