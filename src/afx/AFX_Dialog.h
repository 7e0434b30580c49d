// The dialog base: a modal dialog built from a template of the current
// resource module (Qt Designer text of type 5, loaded with QUiLoader; the
// top-level object's name is the template ID, each control's its ID).
// User-interface thread only.
#pragma once

#include <memory>
#include <string>

#include "afx/AFX_Wnd.h"

class QWidget;

namespace afx {

class Dialog_t;
class ModalLoop_t;

// One direction of the dialog data exchange.
class DataExchange_t {
public:
    DataExchange_t(Dialog_t& dialog, bool saveAndValidate)
        : dialog_(dialog), saveAndValidate_(saveAndValidate) {}

    bool SaveAndValidate() const { return saveAndValidate_; }
    // Moves the text between control id and value.
    void Text(int id, std::string& value);
    // Ends a failed exchange: the focus goes to the control exchanged last
    // (its text selected) and UpdateData returns false.
    [[noreturn]] void Fail();

private:
    Dialog_t& dialog_;
    bool saveAndValidate_;
    QWidget* lastControl_ = nullptr;
};

class Dialog_t : public Wnd_t {
public:
    // parent: the owner; null means the main window (AfxGetMainWnd).
    explicit Dialog_t(unsigned templateId, Wnd_t* parent = nullptr);
    ~Dialog_t() override;

    // Loads the template, calls OnInitDialog, shows the dialog and runs its
    // modal loop; returns the EndDialog result. A template fault throws
    // BadDialogTemplate_t naming the ID; a handler's failure comes out here
    // (AFX_ModalLoop). The dialog's widget is gone when this returns.
    virtual int DoModal();
    void EndDialog(int result);
    unsigned TemplateId() const { return templateId_; }

    // The data exchange; false when it failed.
    bool UpdateData(bool saveAndValidate);

protected:
    // Exchanges the data towards the controls. True: the class library
    // gives the focus to the first control.
    virtual bool OnInitDialog();
    // The default button (command 1): exchange, then EndDialog(1).
    virtual void OnOK();
    // Esc and the close box (command 2): EndDialog(2).
    virtual void OnCancel();
    virtual void DoDataExchange(DataExchange_t& exchange);

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class DialogWidget_t;
    std::unique_ptr<QWidget> LoadTemplate();

    unsigned templateId_;
    Wnd_t* parent_;
    ModalLoop_t* loop_ = nullptr;  // during DoModal
};

}  // namespace afx
