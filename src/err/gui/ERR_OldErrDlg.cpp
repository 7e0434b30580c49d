/*
 * Builds the error dialog's texts and wires up its controls. Both public constructors turn their
 * input into one details string and hand it to the private constructor, which registers the
 * copy-button and details-focus handlers. OnInitDialog then binds the explanation and details
 * controls, titles the window with the product name, chooses the explanation by build type and
 * fills the details box. The copy handler puts the report text on the clipboard, or the details
 * when there is no report.
 */
#include "err/gui/ERR_OldErrDlg.h"

#include <QPlainTextEdit>
#include <algorithm>

#include "afx/AFX_Clipboard.h"
#include "afx/AFX_GetDlgItem.h"
#include "afx/AFX_InitControlMember.h"
#include "app/ProgramInfo.h"
#include "err/ERR_ClientError.h"
#include "win/WIN_ResourceString.h"
#include "win/WIN_Utilities.h"

namespace err {
namespace {

constexpr unsigned kTemplate = 5609;
constexpr int kExplanation = 5610;
constexpr int kDetails = 5605;
constexpr int kCopy = 5604;

}  // namespace

OldErrDlg_t::OldErrDlg_t(const ClientError_t& error, std::string reportText)
    : OldErrDlg_t(RecordDetailsText(error.Error()), std::move(reportText), 0) {}

OldErrDlg_t::OldErrDlg_t(const RawError_t& error)
    : OldErrDlg_t(RawDetailsText(error, app::ProgramInfo_t::Get(), CurrentMachine(),
                                 glo::CurrentTime(), win::ResourceLanguage()),
                  std::string(), 0) {}

// The third argument is never read; both public constructors pass 0.
OldErrDlg_t::OldErrDlg_t(std::string errorText, std::string reportText, int /*texts*/)
    : afx::Dialog_t(kTemplate),
      errorText_(std::move(errorText)),
      reportText_(std::move(reportText)) {
    OnCommand(kCopy, [this] { CopyToClipboard(); });
    // A click or tab into the details passes the focus on to OK; the wheel
    // still scrolls them.
    OnCommand(
        kDetails, [this] { afx::GetDlgItem(*this, afx::IDOK)->setFocus(Qt::OtherFocusReason); },
        afx::EN_SETFOCUS);
}

OldErrDlg_t::~OldErrDlg_t() = default;

bool OldErrDlg_t::OnInitDialog() {
    afx::Dialog_t::OnInitDialog();
    afx::InitControlMember(*this, kExplanation, explanation_);
    afx::InitControlMember(*this, kDetails, details_);
    const app::ProgramInfo_t& program = app::ProgramInfo_t::Get();
    SetWindowTextA(program.ProductName());
    // Release builds show a fixed resource string; other builds format the beta contact into a
    // different one.
    const std::string explanation = program.IsRelease()
                                        ? win::ResourceString_t(5606, __FILE__, __LINE__).Text()
                                        : win::ResourceString_t(5611, __FILE__, __LINE__)
                                              .Format(program.BetaContact(), __FILE__, __LINE__);
    explanation_->setText(QString::fromStdString(explanation));
    // The box shows line breaks as such: no carriage returns.
    std::string details =
        win::ResourceString_t(5608, __FILE__, __LINE__).Text() + "\n" + errorText_;
    // A "\r\n" pair thus becomes a single "\n".
    std::erase(details, '\r');
    details_->setPlainText(QString::fromStdString(details));
    return true;
}

void OldErrDlg_t::CopyToClipboard() const {
    afx::OClipboard_t clipboard;
    // An empty report text, which the raw-error constructor always leaves, sends the details to
    // the clipboard instead.
    clipboard.SetText(reportText_.empty() ? errorText_ : reportText_);
}

}  // namespace err
