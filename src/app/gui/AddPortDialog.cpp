/*
 * Checks the port name the user types. On the save exchange the name is trimmed, then refused with
 * a resource message and a failed exchange, which keeps the dialog open, when it is empty, longer
 * than 20 bytes or taken. The initial proposal and IsTaken use the same presence test, which the
 * two-argument constructor lets a caller replace.
 */
#include "app/gui/AddPortDialog.h"

#include <QLineEdit>
#include <algorithm>
#include <cctype>
#include <utility>

#include "afx/AFX_GetDlgItem.h"
#include "afx/AFX_MessageBox.h"
#include "spo/SPO_CommFile.h"
#include "win/WIN_ResourceString.h"

namespace app {
namespace {

constexpr unsigned kTemplateId = 107;
constexpr int kNameEdit = 1007;
constexpr std::size_t kLongestName = 20;
constexpr int kNameTaken = 108;
constexpr int kNameEmpty = 109;
constexpr int kNameTooLong = 112;

// Multi-byte (UTF-8) bytes are never blanks.
bool IsBlank(char c) {
    // The cast keeps a negative char out of isspace, whose argument must fit unsigned char. The
    // 0x80 test keeps UTF-8 lead and continuation bytes inside the name.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && (std::isspace(byte) != 0 || std::isblank(byte) != 0);
}

}  // namespace

std::string TrimPortName(const std::string& name) {
    const auto first = std::find_if_not(name.begin(), name.end(), IsBlank);
    // base() of the reverse match points one past the last non-blank. For an all-blank input first
    // is end() and last is begin(), so the empty string is returned. "  COM5 " gives "COM5".
    const auto last = std::find_if_not(name.rbegin(), name.rend(), IsBlank).base();
    return first < last ? std::string(first, last) : std::string();
}

AddPortDialog_t::AddPortDialog_t(std::vector<std::string> existingNames)
    : AddPortDialog_t(std::move(existingNames), &spo::PortExists) {}

AddPortDialog_t::AddPortDialog_t(std::vector<std::string> existingNames, PortExists_t portExists)
    : afx::Dialog_t(kTemplateId, nullptr),
      existingNames_(std::move(existingNames)),
      portExists_(std::move(portExists)) {
    // Set in the body because it reads existingNames_ and portExists_, which are declared after
    // portName_ and are not yet built while portName_'s initialiser runs.
    portName_ = FirstFreePortName(existingNames_, portExists_);
}

bool AddPortDialog_t::OnInitDialog() {
    afx::Dialog_t::OnInitDialog();
    QWidget* edit = afx::GetDlgItem(*this, kNameEdit);
    edit->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(edit)) {
        line->selectAll();
    }
    // False tells the framework the focus is already set, so it does not move it.
    return false;  // the focus is set
}

void AddPortDialog_t::DoDataExchange(afx::DataExchange_t& exchange) {
    exchange.Text(kNameEdit, portName_);
    if (!exchange.SaveAndValidate()) {
        return;
    }
    // The stored name is trimmed even when it is refused. Refuse does not return, so only the
    // first failing check of empty, length, taken shows its message. The length counts bytes, so
    // 21 bytes are refused even when they make fewer characters.
    portName_ = TrimPortName(portName_);
    if (portName_.empty()) {
        Refuse(exchange, kNameEmpty, __LINE__);
    }
    if (portName_.size() > kLongestName) {
        Refuse(exchange, kNameTooLong, __LINE__);
    }
    if (IsTaken(portName_)) {
        Refuse(exchange, kNameTaken, __LINE__);
    }
}

bool AddPortDialog_t::IsTaken(const std::string& name) const {
    const bool listed =
        std::find(existingNames_.begin(), existingNames_.end(), name) != existingNames_.end();
    // The listed test is an exact, case-sensitive comparison; the presence test decides for other
    // spellings.
    return listed || portExists_(name);
}

void AddPortDialog_t::Refuse(afx::DataExchange_t& exchange, int messageId, unsigned line) {
    afx::AfxMessageBox(win::ResourceString_t(messageId, __FILE__, line).Text(), 0);
    exchange.Fail();
}

}  // namespace app
