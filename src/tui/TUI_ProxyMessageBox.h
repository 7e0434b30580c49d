// A worker's message box: each call crosses to the user-interface thread.
#pragma once

#include "dio/DIO_Proxy.h"
#include "tui/TUI_MessageBoxIntf.h"

namespace tui {

class ProxyMessageBox_t : public MessageBoxIntf_t, public dio::Proxy_t {
public:
    explicit ProxyMessageBox_t(dio::ReferenceIntf_t* reference) : dio::Proxy_t(reference) {}

    // Returns when the user has closed the box.
    std::int32_t Show(const std::string& text, std::uint32_t type, std::uint32_t helpId) override;
    // Returns once the user-interface thread has taken the arguments.
    void ShowNoWait(const std::string& text, std::uint32_t type, std::uint32_t helpId) override;
};

}  // namespace tui
