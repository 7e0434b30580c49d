// The notification-area icon through a replaced shell, its clicks and menu.
#include "afx/AFX_TaskBarIcon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <cstring>
#include <memory>
#include <vector>

#include "AfxTestSupport.h"
#include "afx/AFX_Menu.h"
#include "afx/AFX_Wnd.h"
#include "pal/PAL_Error.h"
#include "support/ExpectThrowAt.h"
#include "win/WIN_Exception.h"

namespace {

// This is the callback message the records carry, and tray clicks are posted with it.
constexpr afx::UINT kTrayNotify = 0x8018;

// Holds one recorded shell call together with a copy of the record as it was passed.
struct Call {
    std::uint32_t message;
    afx::NOTIFYICONDATAA data;
};

// Records every call; refuses the messages it is told to.
class FakeShell_t : public afx::Shell_t {
public:
    // Each call is recorded before the refusal check, so refused calls still appear in the list; a
    // refusal sets ERROR_NOT_SUPPORTED and returns false.
    bool NotifyIcon(std::uint32_t message, const afx::NOTIFYICONDATAA& data) override {
        calls->push_back({message, data});
        if ((message == afx::NIM_ADD && refuseAdd) ||
            (message == afx::NIM_DELETE && refuseDelete)) {
            pal::SetLastError(pal::ERROR_NOT_SUPPORTED);
            return false;
        }
        return true;
    }
    bool HasTray() const override { return true; }

    // The list is shared so that the fixture can still read it after SetShell takes ownership of
    // the fake.
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
    bool refuseAdd = false;
    bool refuseDelete = false;
};

// Installs a new fake shell for each test and attaches the window to a plain widget so that it has
// a handle; TearDown removes the fake again.
class TaskBarIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<FakeShell_t>();
        // The raw pointer is used only to set the refusal flags while the installed shell owns the
        // fake.
        shell = fake.get();
        calls = fake->calls;
        afx::SetShell(std::move(fake));
        window.Attach(&widget);
    }
    void TearDown() override { afx::SetShell(nullptr); }

    // Builds a complete record with message, icon and tip flags, the callback kTrayNotify and the
    // tip "Quorvel".
    afx::NOTIFYICONDATAA Record() const {
        afx::NOTIFYICONDATAA data{};
        data.cbSize = sizeof(data);
        data.hWnd = window.GetSafeHwnd();
        data.uFlags = afx::NIF_MESSAGE | afx::NIF_ICON | afx::NIF_TIP;
        data.uCallbackMessage = kTrayNotify;
        afx::SetTip(data, "Quorvel");
        return data;
    }

    FakeShell_t* shell = nullptr;
    std::shared_ptr<std::vector<Call>> calls;
    QWidget widget;
    afx::Wnd_t window;
};

// Add passes the record on byte for byte, and destroying the icon sends NIM_DELETE for the same
// window. The 488-byte size pins the struct layout.
TEST_F(TaskBarIconTest, AddPassesTheRecordAndTheDestructorRemovesIt) {
    const afx::NOTIFYICONDATAA record = Record();
    {
        afx::TaskBarIcon_t icon;
        icon.Add(record);
        ASSERT_EQ(calls->size(), 1u);
        EXPECT_EQ(calls->at(0).message, afx::NIM_ADD);
        EXPECT_EQ(std::memcmp(&calls->at(0).data, &record, sizeof(record)), 0);
        EXPECT_EQ(calls->at(0).data.cbSize, 488u);
    }
    ASSERT_EQ(calls->size(), 2u);
    EXPECT_EQ(calls->at(1).message, afx::NIM_DELETE);
    EXPECT_EQ(calls->at(1).data.hWnd, record.hWnd);
}

// The tip and the balloon title are cut to 63 characters and the balloon text to 255. For example,
// 64 characters give 63, 63 and 64, while 300 give 63, 63 and 255.
TEST_F(TaskBarIconTest, TipAndBalloonAreCut) {
    const struct {
        std::size_t given, tip, title, text;
    } cases[] = {{10, 10, 10, 10}, {63, 63, 63, 63}, {64, 63, 63, 64}, {300, 63, 63, 255}};
    for (const auto& c : cases) {
        afx::NOTIFYICONDATAA data{};
        const std::string text(c.given, 'x');
        afx::SetTip(data, text);
        afx::SetBalloon(data, text, text);
        EXPECT_EQ(std::strlen(data.szTip), c.tip) << c.given;
        EXPECT_EQ(std::strlen(data.szInfoTitle), c.title) << c.given;
        EXPECT_EQ(std::strlen(data.szInfo), c.text) << c.given;
    }
}

TEST_F(TaskBarIconTest, RefusedAddThrowsAt60) {
    shell->refuseAdd = true;
    afx::TaskBarIcon_t icon;
    testsupport::ExpectThrowAt<win::Error_t>([&] { icon.Add(Record()); },
                                             "src/afx/AFX_TaskBarIcon.cpp", 60);
}

// Readd, run from the handler of the registered "TaskbarCreated" message, sends NIM_ADD with
// exactly the record stored by Add; a later refusal of Readd is ignored.
TEST_F(TaskBarIconTest, ReaddAfterTaskbarCreatedSendsTheSameRecordAndIgnoresARefusal) {
    afx::TaskBarIcon_t icon;
    icon.Add(Record());
    const afx::UINT taskbarCreated = afx::RegisterWindowMessageA("TaskbarCreated");
    window.OnMessage(taskbarCreated, [&](afx::WPARAM, afx::LPARAM) {
        icon.Readd();
        return 0;
    });
    ASSERT_TRUE(window.PostMessage(taskbarCreated));
    // Waits until the posted message has been handled and its re-add recorded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls->size() == 2; }, 10000));
    EXPECT_EQ(calls->at(1).message, afx::NIM_ADD);
    EXPECT_EQ(std::memcmp(&calls->at(1).data, &calls->at(0).data, sizeof(afx::NOTIFYICONDATAA)), 0);
    shell->refuseAdd = true;
    EXPECT_NO_THROW(icon.Readd());
}

// ShowBalloon sends NIM_MODIFY with NIF_INFO added, along with the title, text, timeout and
// NIIF_INFO, while Data() stays byte-equal to the first record, so the balloon fields stay out of
// the stored record.
TEST_F(TaskBarIconTest, BalloonIsShownOnceAndTheStoredRecordStaysWithoutIt) {
    afx::TaskBarIcon_t icon;
    icon.Add(Record());
    icon.ShowBalloon("Title", "Text", 10000);
    ASSERT_EQ(calls->size(), 2u);
    const afx::NOTIFYICONDATAA& balloon = calls->at(1).data;
    EXPECT_EQ(calls->at(1).message, afx::NIM_MODIFY);
    EXPECT_EQ(balloon.uFlags, afx::NIF_MESSAGE | afx::NIF_ICON | afx::NIF_TIP | afx::NIF_INFO);
    EXPECT_STREQ(balloon.szInfoTitle, "Title");
    EXPECT_STREQ(balloon.szInfo, "Text");
    EXPECT_EQ(balloon.uTimeout, 10000u);
    EXPECT_EQ(balloon.dwInfoFlags, afx::NIIF_INFO);
    EXPECT_EQ(std::memcmp(&icon.Data(), &calls->at(0).data, sizeof(afx::NOTIFYICONDATAA)), 0);
}

// The destructor still attempts the removal, as the last call shows, but does not throw when it is
// refused.
TEST_F(TaskBarIconTest, FailedRemovalIsSwallowed) {
    shell->refuseDelete = true;
    EXPECT_NO_THROW({
        afx::TaskBarIcon_t icon;
        icon.Add(Record());
    });
    EXPECT_EQ(calls->back().message, afx::NIM_DELETE);
}

// Trigger is not forwarded, DoubleClick becomes WM_LBUTTONDBLCLK and Context becomes
// WM_RBUTTONDOWN, each sent as lParam of the callback message, so exactly two arrive.
TEST_F(TaskBarIconTest, ClicksArriveAsTheCallbackMessage) {
    std::vector<afx::LPARAM> seen;
    window.OnMessage(kTrayNotify, [&](afx::WPARAM, afx::LPARAM l) {
        seen.push_back(l);
        return 0;
    });
    const afx::NOTIFYICONDATAA record = Record();
    afx::ReportTrayActivation(record, QSystemTrayIcon::Trigger);
    afx::ReportTrayActivation(record, QSystemTrayIcon::DoubleClick);
    afx::ReportTrayActivation(record, QSystemTrayIcon::Context);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 10000));
    EXPECT_EQ(seen, (std::vector<afx::LPARAM>{afx::WM_LBUTTONDBLCLK, afx::WM_RBUTTONDOWN}));
}

// Track shows the menu modally. The queued check finds the visible QMenu, expects three actions
// (the separator counts as one) and default 32772, then triggers the third item; Track returns
// 32775, and the window receives WM_COMMAND with that id.
TEST_F(TaskBarIconTest, MenuChoiceArrivesAsCommand) {
    std::vector<afx::WPARAM> commands;
    window.OnMessage(afx::WM_COMMAND, [&](afx::WPARAM w, afx::LPARAM) {
        commands.push_back(w);
        return 0;
    });
    afx::PopupMenu_t menu;
    menu.AppendItem(32772, "&Restore");
    menu.AppendSeparator();
    menu.AppendItem(32775, "E&xit");
    menu.SetDefaultItem(32772);
    afxtest::RunSoon([] {
        QMenu* shown = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* m = qobject_cast<QMenu*>(top); m != nullptr && m->isVisible()) {
                shown = m;
            }
        }
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->actions().size(), 3);
        ASSERT_NE(shown->defaultAction(), nullptr);
        EXPECT_EQ(shown->defaultAction()->data().toUInt(), 32772u);
        shown->actions().at(2)->trigger();
        // Hiding the menu ends Track's loop.
        shown->hide();  // as a click on the item would
    });
    EXPECT_EQ(menu.Track(window), 32775u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !commands.empty(); }, 10000));
    EXPECT_EQ(commands, (std::vector<afx::WPARAM>{32775}));
}

// Uses the platform's shell instead of the fake and adds a tip-only icon when a notification area
// exists.
TEST(RealTrayTest, IconAppearsWhereATrayExists) {
    afx::SetShell(nullptr);
    if (!afx::CurrentShell().HasTray()) {
        GTEST_SKIP() << "this desktop has no notification area (offscreen and Xvfb have none)";
    }
    QWidget widget;
    afx::Wnd_t window;
    window.Attach(&widget);
    afx::NOTIFYICONDATAA data{};
    data.cbSize = sizeof(data);
    data.hWnd = window.GetSafeHwnd();
    data.uFlags = afx::NIF_TIP;
    afx::SetTip(data, "Quorvel");
    afx::TaskBarIcon_t icon;
    EXPECT_NO_THROW(icon.Add(data));
}

// Without a notification area, Add must throw win::Error_t even for an empty record.
TEST(RealTrayTest, AddWithoutATrayIsRefused) {
    afx::SetShell(nullptr);
    if (afx::CurrentShell().HasTray()) {
        GTEST_SKIP() << "this desktop has a notification area";
    }
    afx::NOTIFYICONDATAA data{};
    afx::TaskBarIcon_t icon;
    EXPECT_THROW(icon.Add(data), win::Error_t);
}

}  // namespace
