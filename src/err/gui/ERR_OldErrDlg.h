// The program's own error details dialog (template 5609): an explanation,
// the details in a read-only box, and a button that copies the report (or
// the details) to the clipboard. User-interface thread only.
#pragma once

#include <string>

#include "afx/AFX_Ctrl.h"
#include "afx/AFX_Dialog.h"
#include "err/ERR_DetailsText.h"

namespace err {

class ClientError_t;

class OldErrDlg_t : public afx::Dialog_t {
public:
    // From an error record and the whole report's text.
    OldErrDlg_t(const ClientError_t& error, std::string reportText);
    // From the raw data; the report text stays empty.
    explicit OldErrDlg_t(const RawError_t& error);
    ~OldErrDlg_t() override;

    const std::string& ErrorText() const { return errorText_; }
    const std::string& ReportText() const { return reportText_; }

protected:
    bool OnInitDialog() override;

private:
    OldErrDlg_t(std::string errorText, std::string reportText, int texts);
    void CopyToClipboard() const;

    afx::Static_t explanation_;     // 5610
    afx::MultiLineEdit_t details_;  // 5605
    std::string errorText_;
    std::string reportText_;
};

}  // namespace err
