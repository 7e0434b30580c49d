// The dialog in which the user names a new virtual serial port: proposes
// the first free COM name and refuses names that are empty, too long or
// taken. Run modally by the main dialog on the user-interface thread.
#pragma once

#include <string>
#include <vector>

#include "afx/AFX_Dialog.h"
#include "app/FirstFreePort.h"

namespace app {

class AddPortDialog_t : public afx::Dialog_t {
public:
    // existingNames: the virtual ports the port manager lists.
    explicit AddPortDialog_t(std::vector<std::string> existingNames);
    // The same with another port-presence test than the machine's.
    AddPortDialog_t(std::vector<std::string> existingNames, PortExists_t portExists);

    // The proposal before the dialog runs; the trimmed name after OK.
    const std::string& PortName() const { return portName_; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(afx::DataExchange_t& exchange) override;

private:
    bool IsTaken(const std::string& name) const;
    // Shows the message and fails the exchange: the dialog stays open.
    [[noreturn]] static void Refuse(afx::DataExchange_t& exchange, int messageId, unsigned line);

    std::string portName_;
    std::vector<std::string> existingNames_;
    PortExists_t portExists_;
};

// name without its leading and trailing blanks (ASCII space and blank
// characters of the C library's table).
std::string TrimPortName(const std::string& name);

}  // namespace app
