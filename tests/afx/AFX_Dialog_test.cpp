/*
 * Drives TestDialog_t through real modal runs with simulated mouse clicks, keys and window-manager
 * actions. Each test puts its actions in onInit, queued with RunSoon, so they happen while the
 * modal run is active, and records what it sees for checking after DoModal returns. Message
 * handlers registered with OnMessage and OnCommand observe or change what the dialog does: ending
 * it, vetoing a show, or handling a system command.
 */
#include "afx/AFX_Dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "AfxTestSupport.h"
#include "afx/AFX_Exception.h"
#include "afx/AFX_GetDlgItem.h"
#include "afx/AFX_ModalLoop.h"
#include "support/ExpectThrowAt.h"

namespace {

using afxtest::RunSoon;
using afxtest::TestDialog_t;

template <typename W>
W* Item(const afx::Wnd_t& dialog, int id) {
    return qobject_cast<W*>(afx::GetDlgItem(dialog, id));
}

TEST(DialogTest, TemplateFaultsNameTheIdAndLeaveNoWindow) {
    const struct {
        unsigned id;
        const char* says;
    } cases[] = {{102, "names the dialog \"999\""},
                 {103, "is no valid form"},
                 {104, "is not a QDialog"},
                 {999, "is missing"}};
    for (const auto& c : cases) {
        const int before = QApplication::topLevelWidgets().size();
        TestDialog_t dialog(c.id);
        try {
            dialog.DoModal();
            ADD_FAILURE() << c.id;
        } catch (const afx::BadDialogTemplate_t& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("Dialog template " + std::to_string(c.id)), std::string::npos)
                << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
        }
        // A failed template must leave no extra top-level widget and no handle.
        EXPECT_EQ(QApplication::topLevelWidgets().size(), before) << c.id;
        EXPECT_EQ(dialog.GetSafeHwnd(), 0u);
    }
}

TEST(DialogTest, ButtonsKeysAndTheCloseBoxEndTheModalRun) {
    const struct {
        const char* name;
        std::function<void(QWidget*)> act;
        int result;
    } cases[] = {
        {"OK button",
         [](QWidget* w) { QTest::mouseClick(w->findChild<QPushButton*>("1"), Qt::LeftButton); }, 1},
        {"Cancel button",
         [](QWidget* w) { QTest::mouseClick(w->findChild<QPushButton*>("2"), Qt::LeftButton); }, 2},
        {"Esc", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, 2},
        {"Enter on the default button", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }, 1},
        {"close box", [](QWidget* w) { w->close(); }, 2},
        {"command handler",
         [](QWidget* w) { QTest::mouseClick(w->findChild<QPushButton*>("1010"), Qt::LeftButton); },
         42},
    };
    for (const auto& c : cases) {
        TestDialog_t dialog;
        dialog.OnCommand(1010, [&dialog] { dialog.EndDialog(42); });
        dialog.onInit = [&c](TestDialog_t& d) {
            QWidget* widget = d.Widget();
            RunSoon([&c, widget] { c.act(widget); });
        };
        EXPECT_EQ(dialog.DoModal(), c.result) << c.name;
        // After every way of ending, the widget is gone and nothing stays visible.
        EXPECT_EQ(dialog.Widget(), nullptr) << c.name;
        EXPECT_EQ(afxtest::VisibleTopLevels(), 0) << c.name;
    }
}

TEST(DialogTest, FailureInOnInitDialogLeavesNothingOnScreen) {
    TestDialog_t dialog;
    dialog.onInit = [](TestDialog_t&) { throw glo::Exception_t(__FILE__, 77, "init", ""); };
    // An exception from onInit leaves DoModal, with no window left and no failure still pending.
    EXPECT_THROW(dialog.DoModal(), glo::Exception_t);
    EXPECT_EQ(afxtest::VisibleTopLevels(), 0);
    EXPECT_EQ(dialog.GetSafeHwnd(), 0u);
    EXPECT_FALSE(afx::FailurePending());
}

TEST(DialogTest, FailedExchangeKeepsTheDialogOpenWithFocusOnTheField) {
    TestDialog_t dialog;
    std::string name;
    int refused = 0;
    dialog.onExchange = [&](afx::DataExchange_t& exchange) {
        exchange.Text(1007, name);
        // Only the save direction is validated; the load at start must not be refused.
        if (exchange.SaveAndValidate() && name.empty()) {
            ++refused;
            exchange.Fail();
        }
    };
    dialog.onInit = [&](TestDialog_t& d) {
        RunSoon([&] {
            auto* edit = Item<QLineEdit>(d, 1007);
            auto* ok = Item<QPushButton>(d, 1);
            // Trace: the first OK with an empty field is refused once, the dialog stays visible
            // and focus goes to the edit; after "COM5" is typed, the second OK succeeds and
            // DoModal returns 1.
            QTest::mouseClick(ok, Qt::LeftButton);
            EXPECT_EQ(refused, 1);
            EXPECT_TRUE(d.Widget()->isVisible());
            EXPECT_EQ(d.Widget()->focusWidget(), edit);
            edit->setText("COM5");
            QTest::mouseClick(ok, Qt::LeftButton);
        });
    };
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(name, "COM5");
}

TEST(DialogTest, IdleUpdateRunsWhenTheLoopBlocksAndDoesNotSpin) {
    TestDialog_t dialog;
    int idleCalls = 0;
    // The idle update enables button 1010 only while the edit holds text.
    dialog.OnMessage(afx::WM_IDLEUPDATECMDUI, [&](afx::WPARAM, afx::LPARAM) {
        ++idleCalls;
        Item<QPushButton>(dialog, 1010)
            ->setEnabled(!Item<QLineEdit>(dialog, 1007)->text().isEmpty());
        return 0;
    });
    bool enabledAfterTyping = false;
    int callsWhileQuiet = 0;
    dialog.onInit = [&](TestDialog_t& d) {
        RunSoon([&] {
            EXPECT_FALSE(Item<QPushButton>(d, 1010)->isEnabled());
            QTest::keyClicks(Item<QLineEdit>(d, 1007), "COM7");
            // The 20 ms gap lets the idle update run after typing before the button's state is
            // read.
            QTimer::singleShot(20, [&] {
                enabledAfterTyping = Item<QPushButton>(d, 1010)->isEnabled();
                const int before = idleCalls;
                // Nothing happens for 100 ms: the loop blocks once and
                // stays blocked.
                QTimer::singleShot(100, [&, before] {
                    callsWhileQuiet = idleCalls - before;
                    d.EndDialog(1);
                });
            });
        });
    };
    dialog.DoModal();
    EXPECT_TRUE(enabledAfterTyping);
    EXPECT_GE(callsWhileQuiet, 1);
    // One to three calls during 100 ms of quiet show the idle update runs when the loop goes idle,
    // not continuously.
    EXPECT_LE(callsWhileQuiet, 3);
}

TEST(DialogTest, KeysInAListBoxArriveWithShiftAndCtrlState) {
    struct Seen {
        unsigned key, caret;
        afx::LPARAM list;
        bool shift, ctrl;
    };
    // Each key is reported with its virtual key code, the list's caret row and the modifier state
    // read through GetKeyState while the key is handled.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers held;
        unsigned virtualKey;
        bool shift, ctrl;
    } cases[] = {{Qt::Key_Delete, Qt::NoModifier, 0x2E, false, false},
                 {Qt::Key_Delete, Qt::ShiftModifier, 0x2E, true, false},
                 {Qt::Key_Delete, Qt::ControlModifier, 0x2E, false, true},
                 {Qt::Key_A, Qt::NoModifier, 0x41, false, false}};
    TestDialog_t dialog;
    std::vector<Seen> seen;
    dialog.OnMessage(afx::WM_VKEYTOITEM, [&](afx::WPARAM w, afx::LPARAM l) -> afx::LRESULT {
        seen.push_back({afx::LOWORD(w), afx::HIWORD(w), l, afx::GetKeyState(afx::VK_SHIFT) < 0,
                        afx::GetKeyState(afx::VK_CONTROL) < 0});
        return -2;
    });
    dialog.onInit = [&](TestDialog_t& d) {
        auto* list = Item<QListWidget>(d, 1002);
        list->addItems({"COM1", "COM2", "COM3"});
        // The caret row is 1, so every message must carry 1 in the high word of wParam.
        list->setCurrentRow(1);
        RunSoon([&, list] {
            for (const auto& c : cases) {
                QTest::keyClick(list, c.key, c.held);
            }
            d.EndDialog(1);
        });
    };
    dialog.DoModal();
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].key, cases[i].virtualKey) << i;
        EXPECT_EQ(seen[i].caret, 1u) << i;
        // The list's control ID, 1002, arrives in lParam.
        EXPECT_EQ(seen[i].list, 1002) << i;
        EXPECT_EQ(seen[i].shift, cases[i].shift) << i;
        EXPECT_EQ(seen[i].ctrl, cases[i].ctrl) << i;
    }
}

TEST(DialogTest, WindowPosChangingVetoKeepsTheWindowHidden) {
    TestDialog_t dialog;
    bool keepHidden = true;
    dialog.OnMessage(afx::WM_WINDOWPOSCHANGING, [&](afx::WPARAM, afx::LPARAM l) {
        if (keepHidden) {
            // Clearing the show flag vetoes the show; the window's first show at the start of the
            // modal run is vetoed too.
            reinterpret_cast<afx::WINDOWPOS*>(l)->flags &= ~afx::SWP_SHOWWINDOW;
        }
        return 0;
    });
    std::vector<bool> visible;
    dialog.onInit = [&](TestDialog_t& d) {
        RunSoon([&] {
            visible.push_back(d.Widget()->isVisible());
            d.ShowWindow(afx::SW_SHOW);
            visible.push_back(d.Widget()->isVisible());
            keepHidden = false;
            d.ShowWindow(afx::SW_SHOW);
            visible.push_back(d.Widget()->isVisible());
            d.EndDialog(1);
        });
    };
    dialog.DoModal();
    // Hidden when the run starts, still hidden after a vetoed ShowWindow, shown once the veto is
    // lifted.
    EXPECT_EQ(visible, (std::vector<bool>{false, false, true}));
}

TEST(DialogTest, SystemCommandsFromTheWindowManagerAndTheContextMenu) {
    TestDialog_t dialog;
    std::vector<afx::WPARAM> commands;
    dialog.OnMessage(afx::WM_SYSCOMMAND, [&](afx::WPARAM w, afx::LPARAM) {
        commands.push_back(w);
        return 0;
    });
    dialog.onInit = [&](TestDialog_t& d) {
        d.AppendSystemMenuItem(16, "About");
        RunSoon([&] {
            // Minimising, the appended system-menu item with ID 16 and closing each arrive as a
            // system command, in that order.
            d.Widget()->showMinimized();
            ASSERT_EQ(d.Widget()->actions().size(), 1);
            d.Widget()->actions().front()->trigger();
            // The handler returns 0, so the close is treated as handled and the window stays
            // visible.
            d.Widget()->close();  // handled: no default processing, stays open
            EXPECT_TRUE(d.Widget()->isVisible());
            d.EndDialog(1);
        });
    };
    dialog.DoModal();
    EXPECT_EQ(commands, (std::vector<afx::WPARAM>{afx::SC_MINIMIZE, 16, afx::SC_CLOSE}));
}

TEST(DialogTest, HidingWithOwnedPopupsAndShowingThemAgain) {
    TestDialog_t dialog;
    std::vector<bool> popupVisible;
    dialog.onInit = [&](TestDialog_t& d) {
        RunSoon([&] {
            QDialog popup(d.Widget());
            popup.show();
            // Hiding the owned pop-ups hides the child QDialog; showing them makes it visible
            // again.
            d.ShowOwnedPopups(false);
            popupVisible.push_back(popup.isVisible());
            d.ShowOwnedPopups(true);
            popupVisible.push_back(popup.isVisible());
            d.EndDialog(1);
        });
    };
    dialog.DoModal();
    EXPECT_EQ(popupVisible, (std::vector<bool>{false, true}));
}

TEST(DialogTest, SetWindowPosMovesSizesAndShowsThroughTheVeto) {
    TestDialog_t dialog;
    QRect geometry;
    dialog.onInit = [&](TestDialog_t& d) {
        RunSoon([&] {
            d.ShowWindow(afx::SW_HIDE);
            // With the show flag, SetWindowPos makes the hidden dialog visible and places it at
            // 40,50 with size 640x480.
            d.SetWindowPos(40, 50, 640, 480, afx::SWP_NOZORDER | afx::SWP_SHOWWINDOW);
            geometry = QRect(d.Widget()->pos(), d.Widget()->size());
            EXPECT_TRUE(d.IsWindowVisible());
            d.EndDialog(1);
        });
    };
    dialog.DoModal();
    EXPECT_EQ(geometry, QRect(40, 50, 640, 480));
}

TEST(DialogTest, FindWindowByClassNameAndGetDlgItem) {
    TestDialog_t dialog;
    dialog.SetClassName("{TEST-CLASS}");
    afx::HWND found = 0;
    dialog.onInit = [&](TestDialog_t& d) {
        // The class name is found only while the dialog exists; after DoModal returns, the lookup
        // gives 0.
        found = afx::FindWindowA("{TEST-CLASS}", nullptr);
        EXPECT_EQ(afx::FindWindowA("{OTHER}", nullptr), 0u);
        // FindDlgItem also searches controls nested in the group box, and returns null for an
        // unknown ID where GetDlgItem fails its check.
        EXPECT_NE(afx::FindDlgItem(d, 301), nullptr);  // inside the group box
        EXPECT_EQ(afx::FindDlgItem(d, 4711), nullptr);
        testsupport::ExpectThrowAt<glo::Assert_t>([&] { afx::GetDlgItem(d, 4711); },
                                                  "src/afx/AFX_GetDlgItem.cpp", 26);
        d.EndDialog(1);
    };
    dialog.DoModal();
    EXPECT_NE(found, 0u);
    EXPECT_EQ(afx::FindWindowA("{TEST-CLASS}", nullptr), 0u);
}

}  // namespace
