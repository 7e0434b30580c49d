/*
 * Tests the add-port dialog: the name it proposes, the state of its name field when it opens, and
 * how OK checks a typed name. Each test builds an AddPortDialog_t from the names already listed
 * and, in most tests, a predicate that says whether a name is a present port. The checks run
 * inside the modal loop through afxtest::RunSoon and must end that loop by clicking a button, or
 * DoModal never returns. afxtest::BoxAnswers_t answers and records any message boxes, and their
 * text is compared with resource strings fetched by ID.
 */
#include "app/gui/AddPortDialog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <set>

#include "afx/AfxTestSupport.h"
#include "pal/PAL_Locations.h"
#include "support/TestRoot.h"
#include "win/WIN_ResourceString.h"

namespace {

// Looks the name field up by object name. findChild returns null when no such child exists, and
// callers dereference the result without checking.
QLineEdit* NameEdit(const app::AddPortDialog_t& dialog) {
    return dialog.Widget()->findChild<QLineEdit*>("1007");
}

// Clicks the push button with the given object name. There is no null check, so a name the
// template lacks crashes the test instead of failing it.
void Click(const app::AddPortDialog_t& dialog, const char* button) {
    dialog.Widget()->findChild<QPushButton*>(button)->click();
}

// The resource string for a string ID, compared with the text recorded from refusal boxes.
std::string Text(int id) {
    return win::ResourceString_t(id, __FILE__, __LINE__).Text();
}

// A real pseudo-terminal under the ports directory, as a machine port.
class MachinePort_t {
public:
    // Opens a pseudo-terminal master, grants and unlocks its slave, then links the slave's path
    // under the ports directory with the given name, so the dialog's default port check finds a
    // port of that name. The checks are EXPECTs, so construction goes on after a failed step.
    explicit MachinePort_t(const std::string& name) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(grantpt(master_), 0);
        EXPECT_EQ(unlockpt(master_), 0);
        std::filesystem::create_directories(pal::PortsDirectory());
        std::filesystem::create_symlink(ptsname(master_), pal::PortsDirectory() + "/" + name);
    }
    // Closes only the master descriptor. The symlink stays in the ports directory after the object
    // goes.
    ~MachinePort_t() { close(master_); }
    MachinePort_t(const MachinePort_t&) = delete;
    MachinePort_t& operator=(const MachinePort_t&) = delete;

private:
    int master_ = -1;
};

// The pseudo-terminal makes COM1 a present port and COM2 is listed, so the proposal skips both and
// lands on COM3. This dialog gets no predicate and must find COM1 in the ports directory itself.
// FreshRoot is called before the link is created.
TEST(AddPortDialogTest, ProposesTheFirstNameNeitherAPortNorListed) {
    testsupport::FreshRoot();
    const MachinePort_t com1("COM1");
    const app::AddPortDialog_t dialog({"COM2"});
    EXPECT_EQ(dialog.PortName(), "COM3");
}

// The predicate reports no name as a port, so only the listed COM1 is skipped and COM2 is
// proposed, fully selected, in the focused field. Clicking the button named "2" ends the run with
// 2.
TEST(AddPortDialogTest, OpensWithTheProposalSelectedInTheFocusedField) {
    app::AddPortDialog_t dialog({"COM1"}, [](const std::string&) { return false; });
    afxtest::RunSoon([&] {
        QLineEdit* edit = NameEdit(dialog);
        EXPECT_EQ(edit->text(), "COM2");
        EXPECT_EQ(edit->selectedText(), "COM2");
        EXPECT_EQ(dialog.Widget()->focusWidget(), edit);
        Click(dialog, "2");
    });
    EXPECT_EQ(dialog.DoModal(), 2);
}

// One typed-name case: the text put in the field, the expected PortName afterwards and the
// expected refusal message.
struct Typed {
    const char* name;
    const char* text;
    std::string expected;  // the name after OK, or the name kept after a refusal
    int message;           // 0: accepted
};

// gtest prints a parameter through this overload, so a failing case shows the typed text in
// quotes.
void PrintTo(const Typed& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class AddPortNames : public ::testing::TestWithParam<Typed> {};

// COM1 exists as a port, COM2 is listed.
TEST_P(AddPortNames, AcceptsOrRefusesKeepingTheDialogOpen) {
    const Typed& c = GetParam();
    // Only COM1 counts as a present port, and COM2 is in the list.
    app::AddPortDialog_t dialog({"COM2"}, [](const std::string& name) { return name == "COM1"; });
    // One answer is queued only when a refusal box is expected. Accepted cases queue none.
    afxtest::BoxAnswers_t boxes(c.message != 0 ? std::deque<int>{1} : std::deque<int>{});
    afxtest::RunSoon([&] {
        NameEdit(dialog)->setText(QString::fromUtf8(c.text));
        // As a mouse click on OK would, so that a refusal must move it back.
        dialog.Widget()->findChild<QPushButton*>("1")->setFocus();
        Click(dialog, "1");
        // Accepted case: OK should have closed the dialog. If it is still visible, the name was
        // refused after all, so Cancel ends the loop and the result check below fails instead of
        // the run hanging.
        if (c.message == 0) {
            if (dialog.Widget()->isVisible()) {
                Click(dialog, "2");  // refused after all: end the run
            }
            return;
        }
        // Refused case: the box was answered, the dialog stayed open and focus went back from the
        // OK button to the name field.
        EXPECT_TRUE(dialog.Widget()->isVisible());
        EXPECT_EQ(dialog.Widget()->focusWidget(), NameEdit(dialog));
        Click(dialog, "2");
    });
    const int result = dialog.DoModal();
    // 1 after an accepted OK. 2 after a refusal followed by Cancel.
    EXPECT_EQ(result, c.message == 0 ? 1 : 2);
    // Even after a refusal, PortName holds the trimmed text. For example " COM1" becomes "COM1",
    // and a blank-only entry becomes "".
    EXPECT_EQ(dialog.PortName(), c.expected);
    if (c.message != 0) {
        ASSERT_EQ(boxes.records.size(), 1u);
        EXPECT_EQ(boxes.records[0].text, Text(c.message));
    }
}

// Blanks and tabs are trimmed at both ends and kept inside. Twenty characters pass, twenty-one are
// refused with 112 and kept as typed, and twenty after trimming pass. Empty or blank-only text
// gets 109. A present port or a listed name gets 108.
const Typed kTyped[] = {
    {"proposal", "COM3", "COM3", 0},
    {"blanks_trimmed", "  COM7 ", "COM7", 0},
    {"tab_trimmed", "\tCOM8", "COM8", 0},
    {"twenty_characters", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST", 0},
    {"inner_blank_kept", "MY PORT", "MY PORT", 0},
    {"empty", "", "", 109},
    {"only_blanks", "   ", "", 109},
    {"twenty_one_characters", "ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKLMNOPQRSTU", 112},
    {"twenty_after_trim", " ABCDEFGHIJKLMNOPQRST ", "ABCDEFGHIJKLMNOPQRST", 0},
    {"present_port", " COM1", "COM1", 108},
    {"listed_port", "COM2 ", "COM2", 108},
};

// Each instance is named after its row's name field, not its index.
INSTANTIATE_TEST_SUITE_P(Cases, AddPortNames, ::testing::ValuesIn(kTyped),
                         [](const auto& param) { return std::string(param.param.name); });

// Three OKs in one run. Empty text is refused with 109, listed COM2 is refused with 108, and COM9
// is accepted and closes the dialog with 1. Two answers are queued, one per refusal, and their
// order is checked.
TEST(AddPortDialogTest, RefusalsInARowEachShowTheirMessage) {
    app::AddPortDialog_t dialog({"COM2"}, [](const std::string&) { return false; });
    afxtest::BoxAnswers_t boxes({1, 1});
    afxtest::RunSoon([&] {
        NameEdit(dialog)->setText("");
        Click(dialog, "1");
        NameEdit(dialog)->setText("COM2");
        Click(dialog, "1");
        NameEdit(dialog)->setText("COM9");
        Click(dialog, "1");
    });
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(dialog.PortName(), "COM9");
    ASSERT_EQ(boxes.records.size(), 2u);
    EXPECT_EQ(boxes.records[0].text, Text(109));
    EXPECT_EQ(boxes.records[1].text, Text(108));
}

}  // namespace
