// Control members, the combo box with owned values, and the clipboard.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <functional>
#include <string>

#include "AfxTestSupport.h"
#include "afx/AFX_Clipboard.h"
#include "afx/AFX_ComboBox.h"
#include "afx/AFX_Ctrl.h"
#include "afx/AFX_Exception.h"
#include "afx/AFX_GetDlgItem.h"
#include "afx/AFX_InitControlMember.h"
#include "support/ExpectThrowAt.h"

namespace {

using afxtest::TestDialog_t;
using testsupport::ExpectThrowAt;

// Source files that the expected exceptions must report as their origin.
constexpr const char* kInit = "src/afx/AFX_InitControlMember.cpp";
constexpr const char* kCombo = "src/afx/AFX_ComboBox.h";

// Runs the body inside the modal run of template id, then ends it.
void InDialog(unsigned id, const std::function<void(TestDialog_t&)>& body) {
    // onInit runs inside DoModal, so the body sees the dialog's controls, and EndDialog then
    // returns from the modal run.
    TestDialog_t dialog(id);
    dialog.onInit = [&](TestDialog_t& d) {
        body(d);
        d.EndDialog(1);
    };
    dialog.DoModal();
}

TEST(InitControlMemberTest, BindsByIdAndRefusesWhatItMust) {
    InDialog(101, [](TestDialog_t& d) {
        afx::Static_t label;
        afx::InitControlMember(d, 5610, label);
        EXPECT_EQ(label->text(), "Label");
        // Checks, in the order the function makes them.
        const struct {
            int id;
            afx::CtrlBase_t* member;
            unsigned line;
        } checks[] = {{5610, &label, 23}, {0, nullptr, 24}, {-1, nullptr, 25}, {1007, nullptr, 42}};
        for (const auto& c : checks) {
            afx::Static_t fresh;
            afx::CtrlBase_t& member = c.member != nullptr ? *c.member : fresh;
            ExpectThrowAt<glo::Assert_t>([&] { afx::InitControlMember(d, c.id, member); }, kInit,
                                         c.line);
            // A refused bind must leave the fresh member unattached; in the label case fresh is
            // never used.
            EXPECT_EQ(fresh.IsAttached(), false) << c.line;
        }
    });
}

TEST(InitControlMemberTest, MissingControlNamesItsIdAndTheParentsId) {
    const struct {
        unsigned templateId;
        bool inGroup;  // bind through the group box, whose own ID is 300
        const char* message;
    } cases[] = {{105, false, "Resource Id: 5610"},
                 {101, true, "Resource Id: 5610\nParent Id: 300"}};
    for (const auto& c : cases) {
        InDialog(c.templateId, [&](TestDialog_t& d) {
            afx::Wnd_t group;
            if (c.inGroup) {
                group.Attach(afx::GetDlgItem(d, 300));
            }
            const afx::Wnd_t& parent = c.inGroup ? group : d;
            afx::Static_t label;
            try {
                afx::InitControlMember(parent, 5610, label);
                ADD_FAILURE() << c.message;
            } catch (const afx::BadControlInitialization_t& e) {
                EXPECT_STREQ(e.what(), c.message);
                EXPECT_STREQ(e.SourceFile(), kInit);
                EXPECT_EQ(e.SourceLine(), 39);
            }
            if (c.inGroup) {
                afx::Static_t inner;
                // Binding through the group box works for a control it does hold.
                afx::InitControlMember(group, 301, inner);
                EXPECT_EQ(inner->text(), "Inner");
            }
        });
    }
}

// Counts its live copies, to see every value freed.
struct Counted {
    static int live;
    std::string text;
    explicit Counted(std::string t) : text(std::move(t)) { ++live; }
    Counted(const Counted& other) : text(other.text) { ++live; }
    ~Counted() { --live; }
};
int Counted::live = 0;

class ComboBoxTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(combo.Subclass(widget)); }
    // Deleting the widget frees the values it still holds; when a test has already deleted it,
    // widget is null and this delete does nothing.
    void TearDown() override { delete widget; }

    QComboBox* widget = new QComboBox;
    afx::ComboBox_t<Counted> combo;
};

TEST_F(ComboBoxTest, IndexesOutsideTheListThrowAt197) {
    combo.AddItem("COM1", Counted("a"));
    combo.AddItem("COM2", Counted("b"));
    // -1, one past the last index (2) and an index far beyond (7) must all be refused by the same
    // range check, for reads and writes alike.
    for (const int index : {-1, 2, 7}) {
        ExpectThrowAt<glo::OutOfRange_t>([&] { combo.GetItemValue(index); }, kCombo, 197);
        ExpectThrowAt<glo::OutOfRange_t>([&] { combo.SetItemValue(index, Counted("x")); }, kCombo,
                                         197);
    }
}

TEST_F(ComboBoxTest, ValuesRoundTripAndAreReplaced) {
    EXPECT_EQ(combo.AddItem("COM1", Counted("path one")), 0);
    EXPECT_EQ(combo.AddItem("COM2", Counted("path two")), 1);
    EXPECT_EQ(combo.GetItemValue(1).text, "path two");
    combo.SetItemValue(0, Counted("replaced"));
    EXPECT_EQ(combo.GetItemValue(0).text, "replaced");
    // Only the two stored values are alive: the replaced one and every temporary have been freed.
    EXPECT_EQ(Counted::live, 2);
}

TEST_F(ComboBoxTest, SortedListReportsWhereTheItemLanded) {
    // Trace: "beta" lands at 0; "Alpha" sorts before it, lands at 0 and moves "beta" to 1; "gamma"
    // lands at 2. The values follow their items.
    widget->setProperty("sorted", true);
    EXPECT_EQ(combo.AddItem("beta", Counted("b")), 0);
    EXPECT_EQ(combo.AddItem("Alpha", Counted("a")), 0);
    EXPECT_EQ(combo.AddItem("gamma", Counted("g")), 2);
    EXPECT_EQ(widget->itemText(1), "beta");
    EXPECT_EQ(combo.GetItemValue(0).text, "a");
    EXPECT_EQ(combo.GetItemValue(1).text, "b");
    EXPECT_EQ(combo.GetItemValue(2).text, "g");
}

TEST_F(ComboBoxTest, AnItemWithoutValueFailsTheCheckAt151) {
    // An item added on the widget directly carries no value, so reading it fails the check.
    widget->addItem("added behind the member's back");
    ExpectThrowAt<glo::Assert_t>([&] { combo.GetItemValue(0); }, kCombo, 151);
}

TEST_F(ComboBoxTest, ReleaseItemDataFreesEveryValueAndEmptiesTheList) {
    combo.AddItem("COM1", Counted("a"));
    combo.AddItem("COM2", Counted("b"));
    combo.ReleaseItemData();
    EXPECT_EQ(widget->count(), 0);
    EXPECT_EQ(Counted::live, 0);
}

TEST_F(ComboBoxTest, DestroyingTheWidgetFreesEveryValue) {
    for (int i = 0; i < 5; ++i) {
        combo.AddItem("COM" + std::to_string(i), Counted(std::to_string(i)));
    }
    EXPECT_EQ(Counted::live, 5);
    // Destroying the widget alone frees every value and detaches the member.
    delete widget;
    widget = nullptr;
    EXPECT_EQ(Counted::live, 0);
    EXPECT_FALSE(combo.IsAttached());
}

TEST_F(ComboBoxTest, DropDownIsAsWideAsTheLongestItem) {
    const std::string longest(80, 'W');
    combo.AddItem("COM1", Counted("a"));
    combo.AddItem(longest, Counted("b"));
    combo.AdjustDroppedWidth();
    // The drop-down view must be at least as wide as the longest text measured in the view's own
    // font.
    const QFontMetrics metrics(widget->view()->font());
    EXPECT_GE(widget->view()->minimumWidth(),
              metrics.horizontalAdvance(QString::fromStdString(longest)));
}

TEST(ClipboardTest, TextIsPublishedWhenTheWriterDies) {
    // The empty string is a case too: it must still arrive as text, not as an empty clipboard.
    for (const std::string text : {"App: Quorvel\r\nAt: 12/11/2026", ""}) {
        QGuiApplication::clipboard()->setText("before");
        {
            afx::OClipboard_t clipboard;
            clipboard.SetText(text);
            // While the writer lives, the clipboard still holds the old text.
            EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
        }
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(data->hasText());
        EXPECT_EQ(data->text().toStdString(), text);
    }
}

TEST(ClipboardTest, TextMemoryHoldsTheTerminator) {
    const afx::OClipText_t empty("");
    // Size counts the terminating zero: "" gives 1, "COM5" gives 5.
    EXPECT_EQ(empty.Size(), 1u);
    EXPECT_EQ(empty.Data()[0], '\0');
    const afx::OClipText_t text("COM5");
    EXPECT_EQ(text.Size(), 5u);
    EXPECT_STREQ(text.Data(), "COM5");
}

}  // namespace
