/*
 * Builds a modal dialog from a form resource and runs it. LoadTemplate has QUiLoader create the
 * form, with TemplateLoader_t putting a DialogWidget_t in place of the top-level QDialog, so Esc,
 * Enter and closing reach Dialog_t as commands 2 and 1 instead of Qt's reject and accept. DoModal
 * attaches the widget, runs OnInitDialog, and then blocks in a ModalLoop_t until EndDialog exits
 * it. DataExchange_t moves text between controls and strings in whichever direction UpdateData
 * chooses.
 */
#include "afx/AFX_Dialog.h"

#include <QBuffer>
#include <QByteArray>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QUiLoader>

#include "afx/AFX_Exception.h"
#include "afx/AFX_GetDlgItem.h"
#include "afx/AFX_ModalLoop.h"
#include "afx/AFX_WinApp.h"
#include "glo/GLO_Exception.h"
#include "win/WIN_Exception.h"
#include "win/WIN_LoadCustomResource.h"

namespace afx {

// The top-level widget of a dialog: Esc and Enter become commands 2 and 1
// of the dialog instead of Qt's reject and accept.
class DialogWidget_t : public QDialog {
public:
    explicit DialogWidget_t(Dialog_t& owner) : owner_(owner) {}

    // Both go through the owner's message handling, so overridden OnOK and OnCancel decide whether
    // the dialog closes.
    void reject() override { owner_.SendFromQt(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }
    void accept() override { owner_.SendFromQt(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // Without a visible default button, plain Enter still acts as command 1. With one, QDialog
        // clicks that button instead.
        if (enter && event->modifiers() == Qt::NoModifier && !HasDefaultButton()) {
            accept();
            return;
        }
        QDialog::keyPressEvent(event);  // clicks the default button, Esc rejects
    }

private:
    bool HasDefaultButton() const {
        for (const QPushButton* button : findChildren<QPushButton*>()) {
            if (button->isDefault() && button->isVisible()) {
                return true;
            }
        }
        return false;
    }

    Dialog_t& owner_;
};

namespace {

// Makes the template's top-level QDialog a DialogWidget_t.
class TemplateLoader_t : public QUiLoader {
public:
    explicit TemplateLoader_t(Dialog_t& owner) : owner_(owner) {}

    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        // Only the first parentless QDialog is replaced; every other class, and any later QDialog,
        // is built by QUiLoader.
        if (parent == nullptr && !madeDialog_ && className == QLatin1String("QDialog")) {
            madeDialog_ = true;
            auto* dialog = new DialogWidget_t(owner_);
            dialog->setObjectName(name);
            return dialog;
        }
        return QUiLoader::createWidget(className, parent, name);
    }

    bool MadeDialog() const { return madeDialog_; }

private:
    Dialog_t& owner_;
    bool madeDialog_ = false;
};

std::string TemplateName(unsigned id) {
    return "Dialog template " + std::to_string(id);
}

}  // namespace

void DataExchange_t::Text(int id, std::string& value) {
    QWidget* control = GetDlgItem(dialog_, id);
    lastControl_ = control;
    if (saveAndValidate_) {
        // Saving reads the control into value; loading writes value into the control. lastControl_
        // remembers the control for Fail.
        value = WidgetText(control);
    } else {
        SetWidgetText(control, value);
    }
}

void DataExchange_t::Fail() {
    if (lastControl_ != nullptr) {
        lastControl_->setFocus(Qt::OtherFocusReason);
        if (auto* line = qobject_cast<QLineEdit*>(lastControl_)) {
            line->selectAll();
        }
    }
    throw UserException_t(__FILE__, __LINE__);
}

Dialog_t::Dialog_t(unsigned templateId, Wnd_t* parent) : templateId_(templateId), parent_(parent) {}

Dialog_t::~Dialog_t() = default;

std::unique_ptr<QWidget> Dialog_t::LoadTemplate() {
    win::CustomResource_t resource{};
    try {
        // The resource is looked up by the template ID under the custom type "#5".
        resource = win::LoadCustomResource(static_cast<std::uint16_t>(templateId_), "#5");
    } catch (const win::Error_t& e) {
        throw BadDialogTemplate_t(__FILE__, __LINE__,
                                  TemplateName(templateId_) + " is missing: " + e.message);
    }
    // fromRawData does not copy, so the resource bytes must stay valid while the buffer is read,
    // which they do within this call.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(resource.bytes),
                                               static_cast<qsizetype>(resource.size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TemplateLoader_t loader(*this);
    std::unique_ptr<QWidget> widget(loader.load(&buffer));
    if (widget == nullptr) {
        throw BadDialogTemplate_t(
            __FILE__, __LINE__,
            TemplateName(templateId_) + " is no valid form: " + loader.errorString().toStdString());
    }
    // The form's root must be the substituted DialogWidget_t; a form whose top level is some other
    // widget fails here.
    if (!loader.MadeDialog() || dynamic_cast<DialogWidget_t*>(widget.get()) == nullptr) {
        throw BadDialogTemplate_t(__FILE__, __LINE__,
                                  TemplateName(templateId_) + " is not a QDialog");
    }
    // The root's object name must be the template ID in decimal; for example, template 130 needs
    // the name "130".
    if (widget->objectName() != QString::number(templateId_)) {
        throw BadDialogTemplate_t(__FILE__, __LINE__,
                                  TemplateName(templateId_) + " names the dialog \"" +
                                      widget->objectName().toStdString() + "\"");
    }
    return widget;
}

int Dialog_t::DoModal() {
    // A second DoModal on the same object while one runs is refused.
    glo::Check(loop_ == nullptr, __FILE__, __LINE__);
    std::unique_ptr<QWidget> widget = LoadTemplate();
    Wnd_t* owner = parent_ != nullptr ? parent_ : AfxGetMainWnd();
    // The dialog is never made a child of itself, and it gets no parent when no owner with a
    // widget exists.
    if (owner != nullptr && owner != this && owner->Widget() != nullptr) {
        widget->setParent(owner->Widget(), widget->windowFlags());
    }
    widget->setWindowModality(Qt::ApplicationModal);
    ModalLoop_t loop;
    // Declared after the widget: detaches before the widget is deleted,
    // however DoModal ends.
    struct Reset {
        Dialog_t& dialog;
        // Destroyed before the widget because it is declared later, so the dialog is detached and
        // loop_ cleared on a normal return and on an exception alike.
        ~Reset() {
            dialog.loop_ = nullptr;
            dialog.Detach();
        }
    } reset{*this};
    // loop_ is set before OnInitDialog, so an EndDialog called there already reaches the loop.
    loop_ = &loop;
    Attach(widget.get());
    WireControls();
    OnInitDialog();
    // The window is not shown when OnInitDialog already ended the dialog.
    if (!loop.HasExited()) {
        ShowWindow(SW_SHOW);
    }
    return loop.Run();
}

void Dialog_t::EndDialog(int result) {
    // Outside DoModal there is no loop to end, and the widget, if any, is only hidden.
    if (loop_ != nullptr) {
        loop_->Exit(result);
    }
    if (Widget() != nullptr) {
        Widget()->hide();
    }
}

bool Dialog_t::UpdateData(bool saveAndValidate) {
    DataExchange_t exchange(*this, saveAndValidate);
    try {
        DoDataExchange(exchange);
        return true;
    } catch (const UserException_t&) {
        return false;
    }
}

bool Dialog_t::OnInitDialog() {
    // The result of the exchange is not used; initialisation always reports true.
    UpdateData(false);
    return true;
}

void Dialog_t::OnOK() {
    if (UpdateData(true)) {
        EndDialog(IDOK);
    }
}

void Dialog_t::OnCancel() {
    EndDialog(IDCANCEL);
}

void Dialog_t::DoDataExchange(DataExchange_t& /*exchange*/) {}

LRESULT Dialog_t::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == static_cast<unsigned>(IDOK)) {
            OnOK();
            return 0;
        }
        if (LOWORD(wParam) == static_cast<unsigned>(IDCANCEL)) {
            OnCancel();
            return 0;
        }
    }
    if (message == WM_CLOSE) {
        // Closing is turned into the cancel command, so it takes the same path as Esc and reaches
        // an overridden OnCancel.
        return SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    return Wnd_t::DefWindowProc(message, wParam, lParam);
}

}  // namespace afx
