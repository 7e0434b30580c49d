#include "app/gui/AboutDialog.h"

#include <QIcon>
#include <QPixmap>
#include <string>

#include "afx/AFX_GetDlgItem.h"
#include "afx/AFX_Icon.h"
#include "afx/AFX_Wnd.h"
#include "app/ProgramInfo.h"
#include "win/WIN_ResourceString.h"

namespace app {
namespace {

constexpr unsigned kTemplateId = 120;
constexpr std::uint16_t kProgramIcon = 100;
constexpr int kVersionLine = 1010;
constexpr int kCopyrightLine = 1011;
constexpr int kBuildLine = 1012;
constexpr int kVersionText = 103;

std::string BuildLine(const ProgramInfo_t& info) {
    // Without a date the line is empty even if an origin exists. With one, the origin follows the
    // date with no separator, and an absent origin adds nothing.
    const glo::Optional_t<std::string> date = info.BuildDateText();
    if (!date) {
        return {};
    }
    const glo::Optional_t<std::string> origin = info.BuildOriginText();
    return date.Get() + (origin ? origin.Get() : std::string());
}

}  // namespace

AboutDialog_t::AboutDialog_t() : afx::Dialog_t(kTemplateId, nullptr), info_(nullptr) {}

AboutDialog_t::AboutDialog_t(const ProgramInfo_t& info)
    : afx::Dialog_t(kTemplateId, nullptr), info_(&info) {}

bool AboutDialog_t::OnInitDialog() {
    // The base runs first so the dialog's controls exist before GetDlgItem looks them up.
    afx::Dialog_t::OnInitDialog();
    SetIcons();
    const ProgramInfo_t& info = info_ != nullptr ? *info_ : ProgramInfo_t::Get();
    const win::ResourceString_t version(kVersionText, __FILE__, __LINE__);
    afx::SetWidgetText(afx::GetDlgItem(*this, kVersionLine),
                       version.Format(info.VersionText(), __FILE__, __LINE__));
    afx::SetWidgetText(afx::GetDlgItem(*this, kCopyrightLine), info.LegalCopyright());
    afx::SetWidgetText(afx::GetDlgItem(*this, kBuildLine), BuildLine(info));
    // True leaves the initial focus to the framework.
    return true;
}

void AboutDialog_t::SetIcons() {
    const QIcon* icon = afx::IconFromHandle(afx::LoadIconA(kProgramIcon));
    if (icon == nullptr) {
        return;  // the window keeps the application's icon
    }
    const QSize big(afx::GetSystemMetrics(afx::SM_CXICON), afx::GetSystemMetrics(afx::SM_CYICON));
    const QSize small(afx::GetSystemMetrics(afx::SM_CXSMICON),
                      afx::GetSystemMetrics(afx::SM_CYSMICON));
    // Both sizes go into one QIcon set as both the large and the small icon, so each use picks the
    // matching pixmap.
    QIcon sized;
    sized.addPixmap(icon->pixmap(big));
    sized.addPixmap(icon->pixmap(small));
    SetIcon(sized, true);
    SetIcon(sized, false);
}

}  // namespace app
