// The about box: program icon, version, copyright and, for internal and
// alpha builds, the build line. Run modally by the main dialog.
#pragma once

#include "afx/AFX_Dialog.h"

namespace app {

class ProgramInfo_t;

class AboutDialog_t : public afx::Dialog_t {
public:
    // Shows the running program's record (ProgramInfo_t::Get).
    AboutDialog_t();
    // Shows the given record; it must outlive the dialog.
    explicit AboutDialog_t(const ProgramInfo_t& info);

protected:
    bool OnInitDialog() override;

private:
    void SetIcons();

    const ProgramInfo_t* info_;  // null: the running program's
};

}  // namespace app
