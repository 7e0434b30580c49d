// The main dialog against a real port daemon in a fresh root, simulated
// units on a bus of the test's own, a shell that records the icon and the
// boxes through the seam.
#include "app/gui/MainDialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "afx/AFX_InstanceChecker.h"
#include "afx/AFX_TaskBarIcon.h"
#include "afx/AFX_WinApp.h"
#include "afx/AfxTestSupport.h"
#include "app/ProgramInfo.h"
#include "app/RxThread.h"
#include "app/VspManager.h"
#include "app/gui/WindowState.h"
#include "pal/PAL_Driver.h"
#include "sim/SIM_UsbBus.h"
#include "spo/SPO_Enumerate.h"
#include "support/ChildProcess.h"
#include "support/ExpectThrowAt.h"
#include "support/PortClient.h"
#include "support/PortDaemon.h"
#include "support/TestRoot.h"
#include "vsp/VSP_Api.h"
#include "vsp/VSP_Exception.h"
#include "win/WIN_Exception.h"
#include "win/WIN_ResourceString.h"
#include "win/WIN_Utilities.h"

namespace {

// Upper bound in milliseconds for waits on the dialog, the daemon and the threads.
constexpr int kWaitMs = 10000;

// One recorded notify call, with a copy of the data passed.
struct ShellCall {
    std::uint32_t message;
    afx::NOTIFYICONDATAA data;
};

// Records every call; a desktop with or without a notification area.
class FakeShell_t : public afx::Shell_t {
public:
    explicit FakeShell_t(bool hasTray) : hasTray_(hasTray) {}
    // Records every call. With a tray every call succeeds; without one, only NIM_DELETE does.
    bool NotifyIcon(std::uint32_t message, const afx::NOTIFYICONDATAA& data) override {
        calls->push_back({message, data});
        return hasTray_ || message == afx::NIM_DELETE;
    }
    bool HasTray() const override { return hasTray_; }

    // Shared so the fixture keeps the record after the shell itself has been handed to
    // afx::SetShell.
    std::shared_ptr<std::vector<ShellCall>> calls = std::make_shared<std::vector<ShellCall>>();

private:
    bool hasTray_;
};

std::string Text(int id) {
    return win::ResourceString_t(id, __FILE__, __LINE__).Text();
}

// The resource string formatted with the product name, as the boxes and balloon texts that mention
// the product are.
std::string ProductText(int id) {
    return win::ResourceString_t(id, __FILE__, __LINE__)
        .Format(app::ProgramInfo_t::Get().ProductName(), __FILE__, __LINE__);
}

template <typename W>
W* Control(const app::MainDialog_t& dialog, const char* id) {
    W* control = dialog.Widget()->findChild<W*>(id);
    EXPECT_NE(control, nullptr) << id;
    return control;
}

// Names in the port list "1002", in list order.
std::vector<std::string> ListedPorts(const app::MainDialog_t& dialog) {
    std::vector<std::string> names;
    auto* list = Control<QListWidget>(dialog, "1002");
    for (int i = 0; i < list->count(); ++i) {
        names.push_back(list->item(i)->text().toStdString());
    }
    return names;
}

// Names of the ports the daemon serves, in the order ListPorts gives them.
std::vector<std::string> ServedPorts() {
    std::vector<std::string> names;
    for (const auto& port : testsupport::ListPorts()) {
        names.emplace_back(port.name);
    }
    return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Sends a command the way a button click would: the ID in the low word and BN_CLICKED in the high
// word.
void Command(app::MainDialog_t& dialog, afx::UINT id) {
    dialog.SendMessage(afx::WM_COMMAND, afx::MAKEWPARAM(id, afx::BN_CLICKED), 0);
}

// Runs the steps once the dialog's loop runs, then ends the dialog however
// the steps ended (a failed assertion too), so a failure cannot hang.
void RunThenExit(app::MainDialog_t& dialog, std::function<void()> steps) {
    // The dialog is captured by reference and must outlive the run. Command 1005 runs even when an
    // ASSERT returned early from steps, and the tests then expect DoModal to return 1.
    afxtest::RunSoon([&dialog, steps = std::move(steps)] {
        steps();
        Command(dialog, 1005);
    });
}

// The visible top-level dialog of a template, or null.
QWidget* OpenDialog(const char* templateId) {
    // Returns the first visible top-level widget whose object name is the template ID.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == templateId && top->isVisible()) {
            return top;
        }
    }
    return nullptr;
}

// Counts the shows of the main dialog's window, from before its first.
struct ShowCounter_t {
    int shows = 0;
    // Counts every show of "101", including any before the test first looks.
    const afxtest::OnShow_t watch{"101", [this](QWidget*) { ++shows; }};
};

class MainDialogTest : public ::testing::Test {
protected:
    // No sysfs means no machine ports. The simulated bus is registered as the unit driver, and a
    // shell with a tray is installed before any dialog exists.
    void SetUp() override {
        ASSERT_TRUE(daemon_.Start());
        spo::SetSysfsRoot(testsupport::RunRoot() + "/no-sysfs");  // no machine ports
        pal::RegisterDriver(bus_);
        UseShell(true);
    }
    // Undoes SetUp in reverse and drops the main-window pointer MakeDialog set, so nothing points
    // at a destroyed dialog.
    void TearDown() override {
        afx::AfxSetMainWnd(nullptr);
        afx::SetShell(nullptr);
        pal::UnregisterDriver(bus_);
    }

    // The new shell replaces the previous one, and calls_ follows it, so only calls to the current
    // shell are counted.
    void UseShell(bool hasTray) {
        auto shell = std::make_unique<FakeShell_t>(hasTray);
        calls_ = shell->calls;
        afx::SetShell(std::move(shell));
    }
    // Plugs the first unit described by the settings text. at(0) throws if the text describes
    // none.
    std::shared_ptr<sim::UsbUnit_t> Plug(const std::string& settings) {
        return bus_->Plug(sim::ParseUsbSimulation(settings).at(0));
    }
    // Each name is copied into a writable, NUL-terminated buffer for AddSerialPort. A nonzero
    // return fails the test at that name.
    static void AddPorts(std::initializer_list<const char*> names) {
        cVspApi admin;
        for (const char* name : names) {
            std::vector<char> text(name, name + std::strlen(name) + 1);
            ASSERT_EQ(admin.AddSerialPort(text.data()), 0) << name;
        }
    }
    // The dialog as the application runs it: the main window.
    std::unique_ptr<app::MainDialog_t> MakeDialog() {
        // The dialog is made the main window as the application would make it. TearDown clears it.
        auto dialog = std::make_unique<app::MainDialog_t>();
        afx::AfxSetMainWnd(dialog.get());
        return dialog;
    }
    // The recorded calls with the given message, in call order.
    std::vector<ShellCall> Calls(std::uint32_t message) const {
        std::vector<ShellCall> found;
        for (const ShellCall& call : *calls_) {
            if (call.message == message) {
                found.push_back(call);
            }
        }
        return found;
    }

    testsupport::PortDaemon_t daemon_;
    std::shared_ptr<sim::UsbBus_t> bus_ = std::make_shared<sim::UsbBus_t>();
    std::shared_ptr<std::vector<ShellCall>> calls_;
};

// One usable unit and one port: the dialog goes to the tray without ever showing, and it bridges,
// so a client on COM3 reads GGA sentences. Exactly one icon add is made, with the balloon.
// Destroying the dialog deletes the icon once.
TEST_F(MainDialogTest, OneUnitAndAPortGoStraightToTheTrayWithTheBalloonAndBridge) {
    Plug("rate=20");
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    const ShowCounter_t counter;
    RunThenExit(*dialog, [&] {
        EXPECT_TRUE(dialog->State().Hidden());
        EXPECT_TRUE(dialog->IsBridging());
        testsupport::PortClient_t client(daemon_.PortPath("COM3"));
        ASSERT_TRUE(client.IsOpen());
        const std::string data = client.Read(400);
        EXPECT_NE(data.find("$GPGGA"), std::string::npos) << data;
        EXPECT_FALSE(dialog->Widget()->isVisible());
    });
    EXPECT_EQ(dialog->DoModal(), 1);
    EXPECT_EQ(counter.shows, 0) << "the window showed on its way to the tray";
    const std::vector<ShellCall> adds = Calls(afx::NIM_ADD);
    ASSERT_EQ(adds.size(), 1u);
    const afx::NOTIFYICONDATAA& record = adds[0].data;
    EXPECT_EQ(record.cbSize, 488u);
    EXPECT_EQ(record.uID, 0u);
    EXPECT_EQ(record.uFlags, 0x17u);
    EXPECT_EQ(record.uCallbackMessage, 0x8018u);
    EXPECT_NE(record.hIcon, 0u);
    EXPECT_STREQ(record.szTip, app::ProgramInfo_t::Get().ProductName().c_str());
    // The balloon text field takes at most 255 characters and the title 63, so the expected texts
    // are cut the same way.
    EXPECT_EQ(std::string(record.szInfo), ProductText(118).substr(0, 255));
    EXPECT_EQ(std::string(record.szInfoTitle), ProductText(119).substr(0, 63));
    EXPECT_EQ(record.uTimeout, 10000u);
    EXPECT_EQ(record.dwInfoFlags, 1u);
    // Destroying the dialog must delete the icon.
    dialog.reset();
    EXPECT_EQ(Calls(afx::NIM_DELETE).size(), 1u) << "the icon stays after the end";
}

// With two units the window shows without bridging. SendIdleUpdates runs the update pass that sets
// which controls are enabled, so it comes before each enabled check. Delete stays disabled until a
// port is selected. Choosing the second, southern unit and clicking OK hides the window, and the
// bridged data carries ",S,".
TEST_F(MainDialogTest, TwoUnitsShowTheWindowAndTheChosenOneIsBridged) {
    Plug("unitid=1,name=North,rate=20");
    Plug("unitid=2,name=South,lat=-33.5,rate=20");
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    RunThenExit(*dialog, [&] {
        auto* units = Control<QComboBox>(*dialog, "1001");
        ASSERT_EQ(units->count(), 2);
        EXPECT_EQ(units->currentIndex(), 0);
        EXPECT_TRUE(dialog->Widget()->isVisible());
        EXPECT_FALSE(dialog->IsBridging());
        afx::Wnd_t::SendIdleUpdates();
        EXPECT_TRUE(Control<QPushButton>(*dialog, "1")->isEnabled());
        EXPECT_TRUE(units->isEnabled());
        EXPECT_FALSE(Control<QPushButton>(*dialog, "1004")->isEnabled()) << "no port selected";
        Control<QListWidget>(*dialog, "1002")->setCurrentRow(0);
        afx::Wnd_t::SendIdleUpdates();
        EXPECT_TRUE(Control<QPushButton>(*dialog, "1004")->isEnabled());

        units->setCurrentIndex(1);
        Control<QPushButton>(*dialog, "1")->click();
        EXPECT_TRUE(dialog->State().Hidden());
        EXPECT_FALSE(dialog->Widget()->isVisible());
        testsupport::PortClient_t client(daemon_.PortPath("COM3"));
        const std::string data = client.Read(600);
        EXPECT_NE(data.find(",S,"), std::string::npos) << "not the southern unit: " << data;
    });
    EXPECT_EQ(dialog->DoModal(), 1);
    const std::vector<ShellCall> adds = Calls(afx::NIM_ADD);
    ASSERT_EQ(adds.size(), 1u);
    // The icon is still added once, but its flags differ from the tray-only start because the
    // window showed.
    EXPECT_EQ(adds[0].data.uFlags, 7u) << "no balloon when the window showed";
}

// With no port, MayManagePorts must succeed and leave no HTESTPORT behind. The dialog then creates
// COM1, lists it, and shows itself.
TEST_F(MainDialogTest, NoPortAndTheRightToAddOneCreatesCom1AndListsIt) {
    Plug("unitid=1");
    auto dialog = MakeDialog();
    EXPECT_TRUE(dialog->MayManagePorts());
    EXPECT_FALSE(Contains(ServedPorts(), "HTESTPORT")) << "the probe port stayed";
    RunThenExit(*dialog, [&] {
        EXPECT_EQ(ListedPorts(*dialog), std::vector<std::string>{"COM1"});
        EXPECT_TRUE(dialog->Widget()->isVisible()) << "no port at the icon's set-up: shown";
    });
    dialog->DoModal();
    EXPECT_EQ(ServedPorts(), std::vector<std::string>{"COM1"});
}

// A user's own port named HTestPort survives the probe. The daemon serves names in upper case.
TEST_F(MainDialogTest, TheProbeLeavesAUsersHTestPortAlone) {
    AddPorts({"HTestPort", "COM3"});
    {
        const app::MainDialog_t dialog;
        EXPECT_TRUE(dialog.MayManagePorts());
    }
    const std::vector<std::string> served = ServedPorts();
    EXPECT_TRUE(Contains(served, "HTESTPORT"));
    EXPECT_EQ(served.size(), 2u) << "a probe port stayed";
}

// Clicking add enters the add dialog's modal loop, so the nested RunSoon answers it from inside
// that loop. "  com7 " is trimmed and upper-cased to COM7. Row 1 is then deleted, leaving COM3
// both listed and served.
TEST_F(MainDialogTest, AddedPortIsServedAndListedInUpperCaseAndCanBeDeleted) {
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    RunThenExit(*dialog, [&] {
        afxtest::RunSoon([] {
            QWidget* add = OpenDialog("107");
            ASSERT_NE(add, nullptr);
            add->findChild<QLineEdit*>("1007")->setText("  com7 ");
            add->findChild<QPushButton*>("1")->click();
        });
        Control<QPushButton>(*dialog, "1003")->click();
        EXPECT_EQ(ListedPorts(*dialog), (std::vector<std::string>{"COM3", "COM7"}));
        EXPECT_TRUE(Contains(ServedPorts(), "COM7"));
        Control<QListWidget>(*dialog, "1002")->setCurrentRow(1);
        afx::Wnd_t::SendIdleUpdates();
        Control<QPushButton>(*dialog, "1004")->click();
        EXPECT_EQ(ListedPorts(*dialog), std::vector<std::string>{"COM3"});
    });
    EXPECT_EQ(dialog->DoModal(), 1);
    EXPECT_FALSE(Contains(ServedPorts(), "COM7"));
}

// The daemon refuses "A/B". The box shows string 110 formatted with the system text for the error
// code given here, and the port is neither listed nor served.
TEST_F(MainDialogTest, APortTheDriverRefusesShows110WithTheSystemTextAndIsNotListed) {
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    afxtest::BoxAnswers_t boxes({1});
    RunThenExit(*dialog, [&] {
        afxtest::RunSoon([] {
            QWidget* add = OpenDialog("107");
            ASSERT_NE(add, nullptr);
            add->findChild<QLineEdit*>("1007")->setText("A/B");  // would leave the ports folder
            add->findChild<QPushButton*>("1")->click();
        });
        Control<QPushButton>(*dialog, "1003")->click();
        EXPECT_EQ(ListedPorts(*dialog), std::vector<std::string>{"COM3"});
    });
    dialog->DoModal();
    ASSERT_EQ(boxes.records.size(), 1u);
    EXPECT_EQ(
        boxes.records[0].text,
        win::ResourceString_t(110, __FILE__, __LINE__)
            .Format(win::SystemMessageText(123, win::ResourceLanguage()), __FILE__, __LINE__));
    EXPECT_EQ(ServedPorts(), std::vector<std::string>{"COM3"});
}

// The client holds COM3 open. Once the daemon reports an open count of 2, deleting COM3 is refused
// with box 115, and the entry stays in the list and on the daemon.
TEST_F(MainDialogTest, DeletingAPortAClientHoldsShows115AndKeepsTheEntry) {
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    afxtest::BoxAnswers_t boxes({1});
    RunThenExit(*dialog, [&] {
        testsupport::PortClient_t client(daemon_.PortPath("COM3"));
        ASSERT_TRUE(testsupport::AwaitOpenCount("COM3", 2));
        Control<QListWidget>(*dialog, "1002")->setCurrentRow(0);
        afx::Wnd_t::SendIdleUpdates();
        Control<QPushButton>(*dialog, "1004")->click();
        EXPECT_EQ(ListedPorts(*dialog), std::vector<std::string>{"COM3"});
    });
    dialog->DoModal();
    ASSERT_EQ(boxes.records.size(), 1u);
    EXPECT_EQ(boxes.records[0].text, Text(115));
    EXPECT_TRUE(Contains(ServedPorts(), "COM3"));
}

// Acts on the dialog of a template once it shows, from the loop it runs
// in: a wait window's loop may run before it.
class WhenShown_t {
public:
    // Acts only on the first show. The action is moved into a zero timer so it runs in the loop
    // the shown dialog runs in, and action_ is emptied so later shows do nothing.
    WhenShown_t(const char* templateId, std::function<void(QWidget*)> action)
        : action_(std::move(action)), watch_(templateId, [this](QWidget* dialog) {
              if (action_) {
                  QTimer::singleShot(0, [dialog, action = std::move(action_)] { action(dialog); });
                  action_ = nullptr;
              }
          }) {}

private:
    std::function<void(QWidget*)> action_;
    const afxtest::OnShow_t watch_;
};

// The daemon went away after the start: a port command starts it again and
// works on it; one that cannot start says 113 at once and changes nothing.
TEST_F(MainDialogTest, APortCommandAfterTheDaemonWentAwayStartsItAgain) {
    // The daemon is killed during the run. Adding COM7 must start it again and add the port there
    // without any box. The restarted daemon is adopted so the fixture stops it.
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    afxtest::BoxAnswers_t boxes;  // none expected
    RunThenExit(*dialog, [&] {
        ASSERT_TRUE(daemon_.Kill());
        const WhenShown_t naming("107", [](QWidget* add) {
            add->findChild<QLineEdit*>("1007")->setText("COM7");
            add->findChild<QPushButton*>("1")->click();
        });
        Control<QPushButton>(*dialog, "1003")->click();
        ASSERT_TRUE(daemon_.Adopt());  // stopped at the end like ours
        EXPECT_EQ(ListedPorts(*dialog), (std::vector<std::string>{"COM3", "COM7"}));
        EXPECT_EQ(ServedPorts(), (std::vector<std::string>{"COM3", "COM7"}));
    });
    dialog->DoModal();
    EXPECT_TRUE(boxes.records.empty());
}

// The override points at a missing program before the daemon is killed. The delete command must
// then show 113 and leave the list unchanged.
TEST_F(MainDialogTest, APortCommandWhenTheDaemonCannotStartAgainShows113) {
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    afxtest::BoxAnswers_t boxes({1});
    ::setenv("QUORVEL_VSPD", (daemon_.Root() + "/missing").c_str(), 1);
    RunThenExit(*dialog, [&] {
        ASSERT_TRUE(daemon_.Kill());
        Control<QListWidget>(*dialog, "1002")->setCurrentRow(0);
        afx::Wnd_t::SendIdleUpdates();
        Control<QPushButton>(*dialog, "1004")->click();
        EXPECT_EQ(ListedPorts(*dialog), std::vector<std::string>{"COM3"});
    });
    dialog->DoModal();
    ::unsetenv("QUORVEL_VSPD");
    ASSERT_EQ(boxes.records.size(), 1u);
    EXPECT_EQ(boxes.records[0].text, ProductText(113));
}

// Delete with Shift or Ctrl leaves both ports. A plain Delete removes the selected COM3 from the
// list and from the daemon.
TEST_F(MainDialogTest, DeleteKeyDeletesOnlyWithoutShiftOrCtrl) {
    AddPorts({"COM3", "COM4"});
    auto dialog = MakeDialog();
    RunThenExit(*dialog, [&] {
        auto* list = Control<QListWidget>(*dialog, "1002");
        list->setCurrentRow(0);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Delete, Qt::ShiftModifier);
        QTest::keyClick(list, Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(ListedPorts(*dialog), (std::vector<std::string>{"COM3", "COM4"}));
        QTest::keyClick(list, Qt::Key_Delete);
        EXPECT_EQ(ListedPorts(*dialog), std::vector<std::string>{"COM4"});
    });
    dialog->DoModal();
    EXPECT_EQ(ServedPorts(), std::vector<std::string>{"COM4"});
}

// A unit offering only these protocols is not usable. The start says nothing about it, but search
// command 1006 shows 121, leaves the unit list empty, and the idle update disables the list and
// OK.
TEST_F(MainDialogTest, SearchFindingOnlyUnusableUnitsShows121) {
    Plug("protocols=L001 A010 A601");
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    afxtest::BoxAnswers_t boxes({1});
    RunThenExit(*dialog, [&] {
        EXPECT_TRUE(boxes.records.empty()) << "the start says nothing of unusable units";
        Command(*dialog, 1006);
        EXPECT_EQ(Control<QComboBox>(*dialog, "1001")->count(), 0);
        afx::Wnd_t::SendIdleUpdates();
        EXPECT_FALSE(Control<QComboBox>(*dialog, "1001")->isEnabled());
        EXPECT_FALSE(Control<QPushButton>(*dialog, "1")->isEnabled());
    });
    dialog->DoModal();
    ASSERT_EQ(boxes.records.size(), 1u);
    EXPECT_EQ(boxes.records[0].text, Text(121));
}

// A unit reporting driverversion=2 makes the start show 5831 and list no unit, with the window
// shown.
TEST_F(MainDialogTest, AUnitDriverTooNewShows5831AndListsNothing) {
    Plug("driverversion=2");
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    afxtest::BoxAnswers_t boxes({1});
    RunThenExit(*dialog, [&] {
        EXPECT_EQ(Control<QComboBox>(*dialog, "1001")->count(), 0);
        EXPECT_TRUE(dialog->Widget()->isVisible());
    });
    dialog->DoModal();
    ASSERT_EQ(boxes.records.size(), 1u);
    EXPECT_EQ(boxes.records[0].text, ProductText(5831));
}

// The system command opens the about box from the system menu. Inside its loop the inner step
// checks it is open, schedules the closing steps, and sends 32774 as the tray menu would. If that
// opened a second about box, the closing steps would run inside it and count two.
TEST_F(MainDialogTest, AboutAskedTwiceOpensOneDialog) {
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    int mostOpen = 0;
    afxtest::RunSoon([&] {
        afxtest::RunSoon([&] {
            ASSERT_NE(OpenDialog("120"), nullptr);
            // Runs in the innermost loop: a second about box's, if one opened.
            RunThenExit(*dialog, [&] {
                for (QWidget* about = OpenDialog("120"); about != nullptr;
                     about = OpenDialog("120")) {
                    ++mostOpen;
                    about->findChild<QPushButton*>("1")->click();
                }
            });
            Command(*dialog, 32774);  // from the tray menu, while open from the system menu
        });
        dialog->SendMessage(afx::WM_SYSCOMMAND, 16, 0);
    });
    dialog->DoModal();
    EXPECT_EQ(mostOpen, 1);
}

// The three ways of sending the window away that the parameterised tests try.
enum class Way { Minimise, Escape, CloseBox };

// Performs the given way on the dialog: the minimise system command, an Escape key press, or
// closing the widget.
void SendAwayBy(app::MainDialog_t& dialog, Way way) {
    switch (way) {
        case Way::Minimise:
            // What the minimise box sends (the window manager's minimise
            // becomes this in the class library).
            dialog.SendMessage(afx::WM_SYSCOMMAND, afx::SC_MINIMIZE, 0);
            break;
        case Way::Escape:
            QTest::keyClick(dialog.Widget(), Qt::Key_Escape);
            break;
        case Way::CloseBox:
            dialog.Widget()->close();
            break;
    }
}

class SendAwayWays : public MainDialogTest, public ::testing::WithParamInterface<Way> {};

// With two units, any of the ways hides the window and starts the bridge. Restore command 32772
// shows it again, not minimised, and stops the bridge.
TEST_P(SendAwayWays, HideAndBridgeWhenReady) {
    Plug("unitid=1");
    Plug("unitid=2");
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    RunThenExit(*dialog, [&] {
        ASSERT_TRUE(dialog->Widget()->isVisible());
        SendAwayBy(*dialog, GetParam());
        EXPECT_TRUE(dialog->State().Hidden());
        EXPECT_FALSE(dialog->Widget()->isVisible());
        EXPECT_TRUE(dialog->IsBridging());
        Command(*dialog, 32772);  // restore
        EXPECT_TRUE(dialog->Widget()->isVisible());
        EXPECT_FALSE(dialog->Widget()->isMinimized());
        EXPECT_FALSE(dialog->IsBridging());
    });
    EXPECT_EQ(dialog->DoModal(), 1);
}

// With no unit, every way is refused with 114, and the window stays visible, not minimised and not
// away, without a bridge.
TEST_P(SendAwayWays, Show114AndStayWhenNotReady) {
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    afxtest::BoxAnswers_t boxes({1});
    RunThenExit(*dialog, [&] {
        SendAwayBy(*dialog, GetParam());
        EXPECT_TRUE(dialog->Widget()->isVisible());
        EXPECT_FALSE(dialog->Widget()->isMinimized());
        EXPECT_FALSE(dialog->State().Away());
        EXPECT_FALSE(dialog->IsBridging());
    });
    EXPECT_EQ(dialog->DoModal(), 1);
    ASSERT_EQ(boxes.records.size(), 1u);
    EXPECT_EQ(boxes.records[0].text, Text(114));
}

// Names each instance after its way. "Unknown" covers values outside the enum.
std::string WayName(const ::testing::TestParamInfo<Way>& info) {
    switch (info.param) {
        case Way::Minimise:
            return "Minimise";
        case Way::Escape:
            return "Escape";
        case Way::CloseBox:
            return "CloseBox";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Ways, SendAwayWays,
                         ::testing::Values(Way::Minimise, Way::Escape, Way::CloseBox), WayName);

// Unplugging the bridged unit while the window is hidden shows 116. The window then comes back
// without bridging, with the unit list refreshed to empty, and with its frame at the position
// CentredPosition gives for the full screen.
TEST_F(MainDialogTest, ALostUnitShows116ThenTheWindowComesBackCentredAndRefreshed) {
    const auto unit = Plug("rate=20");
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    afxtest::BoxAnswers_t boxes({1});
    RunThenExit(*dialog, [&] {
        ASSERT_TRUE(dialog->State().Hidden());
        bus_->Unplug(unit);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->Widget()->isVisible(); }, kWaitMs));
        EXPECT_FALSE(dialog->IsBridging());
        EXPECT_EQ(Control<QComboBox>(*dialog, "1001")->count(), 0) << "the list was not refreshed";
        const QRect frame = dialog->Widget()->frameGeometry();
        // Both rectangles are given as left, top, right, bottom, with the frame's right and bottom
        // derived from its width and height.
        const app::Position_t centred = app::CentredPosition(
            {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()},
            {0, 0, afx::GetSystemMetrics(afx::SM_CXSCREEN),
             afx::GetSystemMetrics(afx::SM_CYSCREEN)});
        EXPECT_EQ(frame.topLeft(), QPoint(centred.x, centred.y));
    });
    dialog->DoModal();
    ASSERT_EQ(boxes.records.size(), 1u);
    EXPECT_EQ(boxes.records[0].text, ProductText(116));
}

// The seam answers the 116 box by sending the icon's callback message 0x8018 with a double click
// while the box is still open. That restore must stop the bridge at once and show the window. The
// previous seam is put back after the run.
TEST_F(MainDialogTest, RestoreWhile116IsOpenStopsTheBridgeAndShowsTheWindow) {
    const auto unit = Plug("unitid=1");
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    std::vector<std::string> shown;
    bool bridgingAfterRestore = true;
    // The user double-clicks the icon while the box is still open.
    const afx::MessageBoxSeam_t previous =
        afx::SetMessageBoxSeam([&](const afx::MessageBoxRecord_t& box) {
            shown.push_back(box.text);
            dialog->SendMessage(0x8018, 0, afx::WM_LBUTTONDBLCLK);
            bridgingAfterRestore = dialog->IsBridging();
            return 1;
        });
    RunThenExit(*dialog, [&] {
        bus_->Unplug(unit);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, kWaitMs));
        EXPECT_TRUE(dialog->Widget()->isVisible());
        EXPECT_FALSE(dialog->State().Away());
    });
    dialog->DoModal();
    afx::SetMessageBoxSeam(previous);
    EXPECT_EQ(shown, std::vector<std::string>{ProductText(116)});
    EXPECT_FALSE(bridgingAfterRestore);
}

// A receive thread held up past its owner's 3000 ms: the dialog ends while
// the thread still has a sentence for the ports; the dialog's end waits for
// the thread to let go of the port manager and then destroys it itself.
TEST_F(MainDialogTest, AThreadOutlivingItsStopKeepsThePortManagerUntilItEnds) {
    Plug("unitid=1,rate=20");
    AddPorts({"COM3"});
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    // The first write blocks until released and signals held. Once released is set, every later
    // write passes straight through.
    app::testhooks::SetBeforeWrite([&](const std::string&) {
        std::unique_lock<std::mutex> lock(mutex);
        if (released) {
            return;
        }
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });  // deaf to the stop event
    });
    auto dialog = MakeDialog();
    // Waits until the receive thread is stuck in its write, then restores. The restore stops
    // waiting for the thread, per the test's comment, and the dialog reports no bridge.
    RunThenExit(*dialog, [&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(
                changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return held; }));
        }
        Command(*dialog, 32772);  // restore: gives up on the thread after 3000 ms
        EXPECT_FALSE(dialog->IsBridging());
    });
    dialog->DoModal();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Released only after the run. The destructor must then wait for the late thread before it
        // destroys the port manager.
        released = true;  // the late thread writes to the ports now
    }
    changed.notify_all();
    // After the dialog is destroyed, no port may still be open, so the ports were closed by the
    // dialog's end and not later by the thread.
    dialog.reset();
    // Closed by the dialog's end, not later by the thread.
    for (const auto& port : testsupport::ListPorts()) {
        EXPECT_EQ(port.openCount, 0u) << port.name;
    }
    // Clears the hook so later tests write normally.
    app::testhooks::SetBeforeWrite(nullptr);
}

// A double click on the icon restores the window while data flows, without any box. The window is
// then moved and a marker item added, so a late receive-ended message can be seen to change
// neither its position nor the list.
TEST_F(MainDialogTest, RestoreWhileStreamingSaysNothingAndALateEndOnlyBringsToFront) {
    Plug("rate=20");
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    const afxtest::BoxAnswers_t boxes;  // none may come
    RunThenExit(*dialog, [&] {
        testsupport::PortClient_t client(daemon_.PortPath("COM3"));
        ASSERT_FALSE(client.Read(100).empty());
        dialog->SendMessage(0x8018, 0, afx::WM_LBUTTONDBLCLK);  // double click on the icon
        EXPECT_FALSE(dialog->IsBridging());
        EXPECT_TRUE(dialog->Widget()->isVisible());
        // Moved by the user, with a marker in the unit list: a late end must
        // neither centre the window again nor refresh the list.
        dialog->Widget()->move(7, 9);
        auto* units = Control<QComboBox>(*dialog, "1001");
        units->addItem("marker");
        const int count = units->count();
        // Posted messages arrive in order: once the marker is handled, so is
        // the end.
        constexpr afx::UINT kMarker = afx::WM_APP + 0x77;
        bool marked = false;
        dialog->OnMessage(kMarker, [&](afx::WPARAM, afx::LPARAM) {
            marked = true;
            return afx::LRESULT{0};
        });
        dialog->PostMessage(app::kRxEndedMessage);
        dialog->PostMessage(kMarker);
        ASSERT_TRUE(QTest::qWaitFor([&] { return marked; }, kWaitMs));
        EXPECT_EQ(dialog->Widget()->frameGeometry().topLeft(), QPoint(7, 9));
        EXPECT_EQ(units->count(), count);
        EXPECT_TRUE(dialog->Widget()->isVisible());
    });
    dialog->DoModal();
}

// Right-clicking the icon opens the tray menu in its own loop. The inner step reads its items and
// default, and triggers the last item, which must end the dialog with 1. The safety timer ends the
// run should no menu come, and safetyFired records that.
TEST_F(MainDialogTest, RightClickOffersTheMenuWhoseExitEndsTheProgramWhileBridging) {
    Plug("unitid=1");
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    std::vector<std::string> items;
    std::string defaultItem;
    QTimer safety;  // ends the run should the menu never come
    bool safetyFired = false;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&] {
        safetyFired = true;
        Command(*dialog, 1005);
    });
    afxtest::RunSoon([&] {
        EXPECT_TRUE(dialog->IsBridging());
        afxtest::RunSoon([&] {
            QMenu* menu = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* shown = qobject_cast<QMenu*>(top);
                    shown != nullptr && shown->isVisible()) {
                    menu = shown;
                }
            }
            if (menu == nullptr) {
                ADD_FAILURE() << "no menu";
                return;
            }
            for (const QAction* action : menu->actions()) {
                items.push_back(action->isSeparator() ? "-" : action->text().toStdString());
            }
            if (menu->defaultAction() != nullptr) {
                defaultItem = menu->defaultAction()->text().toStdString();
            }
            menu->actions().last()->trigger();
            menu->hide();
        });
        safety.start(kWaitMs);
        dialog->SendMessage(0x8018, 0, afx::WM_RBUTTONDOWN);
    });
    EXPECT_EQ(dialog->DoModal(), 1);
    EXPECT_FALSE(safetyFired) << "exit from the menu did not end the dialog";
    // The menu has three items and a separator before the last, and its default is the first item.
    EXPECT_EQ(items, (std::vector<std::string>{Text(102), Text(104), "-", Text(105)}));
    EXPECT_EQ(defaultItem, Text(102));
    // Destroying the dialog stops the bridge before the fixture's TearDown.
    dialog.reset();  // stops the bridge
}

// The registered TaskbarCreated message makes the dialog add its icon again, byte for byte the
// same record, balloon included.
TEST_F(MainDialogTest, TaskbarCreatedAddsTheIconAgainWithItsBalloon) {
    Plug("unitid=1");
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    RunThenExit(*dialog, [&] {
        dialog->PostMessage(afx::RegisterWindowMessageA("TaskbarCreated"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Calls(afx::NIM_ADD).size() == 2; }, kWaitMs));
    });
    dialog->DoModal();
    const std::vector<ShellCall> adds = Calls(afx::NIM_ADD);
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(std::memcmp(&adds[0].data, &adds[1].data, sizeof(afx::NOTIFYICONDATAA)), 0);
    EXPECT_NE(adds[1].data.uFlags & afx::NIF_INFO, 0u);
}

// A second start asks the first instance's window to activate. A hidden first replies "hidden",
// stays hidden and bridging, and shows the balloon once through NIM_MODIFY.
TEST_F(MainDialogTest, ASecondStartLeavesAHiddenFirstHiddenAndBridgingAndShowsTheBalloon) {
    Plug("unitid=1");
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    std::string reply;
    RunThenExit(*dialog, [&] {
        reply = afx::InstanceChecker_t::ActivateWindowOfClass(
            app::ProgramInfo_t::Get().WindowClassName());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Calls(afx::NIM_MODIFY).empty(); }, kWaitMs));
        EXPECT_FALSE(dialog->Widget()->isVisible());
        EXPECT_TRUE(dialog->IsBridging());
    });
    dialog->DoModal();
    EXPECT_EQ(reply, "hidden");
    const std::vector<ShellCall> balloons = Calls(afx::NIM_MODIFY);
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(std::string(balloons[0].data.szInfo), ProductText(118).substr(0, 255));
    EXPECT_EQ(balloons[0].data.uTimeout, 10000u);
}

// Without a tray, going away minimises the window, which stays on the task bar. Un-minimising
// stops the bridge and minimising again starts it. The shell receives no call at all.
TEST_F(MainDialogTest, WithoutATrayTheWindowMinimisesAndUnminimisingStopsTheBridge) {
    UseShell(false);
    Plug("unitid=1");
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    RunThenExit(*dialog, [&] {
        EXPECT_TRUE(dialog->IsIconic());
        EXPECT_TRUE(dialog->Widget()->isVisible()) << "on the task bar";
        EXPECT_TRUE(dialog->IsBridging());
        dialog->Widget()->showNormal();  // the user un-minimises it
        EXPECT_FALSE(dialog->IsBridging());
        EXPECT_FALSE(dialog->State().Away());
        // And away again, the same way.
        dialog->Widget()->showMinimized();
        EXPECT_TRUE(dialog->IsBridging());
        EXPECT_TRUE(dialog->Widget()->isVisible());
    });
    EXPECT_EQ(dialog->DoModal(), 1);
    EXPECT_TRUE(calls_->empty()) << "no icon without a tray";
}

// The run ends through command 1005 first. A WM_CLOSE afterwards, as the application sends after
// an error, must start no bridge and leave the dialog not away.
TEST_F(MainDialogTest, CloseAfterTheRunEndedDoesNothing) {
    Plug("unitid=1");
    Plug("unitid=2");
    AddPorts({"COM3"});
    auto dialog = MakeDialog();
    afxtest::RunSoon([&] { Command(*dialog, 1005); });
    EXPECT_EQ(dialog->DoModal(), 1);
    // As the application does after an error: no cancel command, so neither
    // a bridge nor message 114.
    const afxtest::BoxAnswers_t boxes;
    dialog->SendMessage(afx::WM_CLOSE);
    EXPECT_FALSE(dialog->IsBridging());
    EXPECT_FALSE(dialog->State().Away());
}

// Without the right to manage ports: the dialog runs as nobody in a child
// process, against the daemon (run by root) of the parent's root.
constexpr const char* kSharedRoot = "MAINDIALOG_TEST_SHARED_ROOT";

class AsNobody : public ::testing::Test {
protected:
    // Skips unless the test can become nobody. The run root and the daemon root get mode 0711, so
    // nobody can pass through them to the socket and ports without listing them.
    void SetUp() override {
        if (!testsupport::CanRunAsNobody()) {
            GTEST_SKIP() << "needs root to become nobody";
        }
        ASSERT_TRUE(daemon_.Start());
        // nobody must reach the socket and the ports through the test's
        // directories.
        ::chmod(testsupport::RunRoot().c_str(), 0711);
        ::chmod(daemon_.Root().c_str(), 0711);
    }
    // Starts this test binary running only the named test, with the daemon's root in kSharedRoot,
    // and returns the child's wait result, where 0 means it passed.
    int RunChild(const std::string& test) {
        const testsupport::Child_t child =
            testsupport::StartSelf(test, {{kSharedRoot, daemon_.Root()}}, true);
        return testsupport::Wait(child);
    }
    testsupport::PortDaemon_t daemon_;
};

// The child's side: the parent's root, no machine ports, the fake shell.
class NobodyChild : public ::testing::Test {
protected:
    // Points QUORVEL_ROOT at the parent's root so the child uses the parent's daemon and ports,
    // with no machine ports and a tray shell.
    void SetUp() override {
        const char* shared = std::getenv(kSharedRoot);
        ASSERT_NE(shared, nullptr);
        setenv("QUORVEL_ROOT", shared, 1);
        spo::SetSysfsRoot(testsupport::RunRoot() + "/no-sysfs");
        afx::SetShell(std::make_unique<FakeShell_t>(true));
    }
    void TearDown() override { afx::SetShell(nullptr); }
};

TEST_F(AsNobody, NoPortAtAllStopsTheStartAtLine236) {
    EXPECT_EQ(RunChild("NobodyChild.DISABLED_NoPortThrowsAdminInitNeeded"), 0);
    EXPECT_TRUE(ServedPorts().empty());
}

// The DISABLED_ prefix keeps this test out of a normal run. Only the parent's RunChild names it.
TEST_F(NobodyChild, DISABLED_NoPortThrowsAdminInitNeeded) {
    app::MainDialog_t dialog;
    EXPECT_FALSE(dialog.MayManagePorts());
    // Ends the run in case DoModal gets as far as its loop instead of throwing.
    afxtest::RunSoon([&] { Command(dialog, 1005); });  // should the run begin after all
    testsupport::ExpectThrowAt<vsp::AdminInitNeeded_t>([&] { dialog.DoModal(); },
                                                       "src/app/gui/MainDialog.cpp", 236);
}

// The parent adds COM3 with its own rights. The child's add and delete attempts must leave exactly
// COM3 served.
TEST_F(AsNobody, WithAPortAddingAndDeletingSay124And125AndChangeNothing) {
    cVspApi admin;
    std::vector<char> name{'C', 'O', 'M', '3', '\0'};
    ASSERT_EQ(admin.AddSerialPort(name.data()), 0);
    EXPECT_EQ(RunChild("NobodyChild.DISABLED_AddAndDeleteAreRefused"), 0);
    EXPECT_EQ(ServedPorts(), std::vector<std::string>{"COM3"});
}

// The add command is refused with 124 without opening the add-port dialog, and deleting the
// selected COM3 is refused with 125, so the list keeps COM3.
TEST_F(NobodyChild, DISABLED_AddAndDeleteAreRefused) {
    app::MainDialog_t dialog;
    EXPECT_FALSE(dialog.MayManagePorts());
    afxtest::BoxAnswers_t boxes({1, 1});
    RunThenExit(dialog, [&] {
        Command(dialog, 1003);
        EXPECT_EQ(OpenDialog("107"), nullptr) << "the add-port dialog opened";
        Control<QListWidget>(dialog, "1002")->setCurrentRow(0);
        Command(dialog, 1004);
        EXPECT_EQ(ListedPorts(dialog), std::vector<std::string>{"COM3"});
    });
    dialog.DoModal();
    ASSERT_EQ(boxes.records.size(), 2u);
    EXPECT_EQ(boxes.records[0].text, Text(124));
    EXPECT_EQ(boxes.records[1].text, Text(125));
}

}  // namespace
