// The window-state rules without widgets: readiness, where sending away
// and restoring take the window, the show veto and the centring formula.
#include "app/gui/WindowState.h"

#include <gtest/gtest.h>

namespace {

using app::DialogContents_t;
using app::Place_t;
using app::RestoreAction_t;
using app::SendAction_t;

// The bit that FilterWindowPosFlags strips while the window is hidden. In
// ShowIsVetoedOnlyWhileHidden, 0x40 | 0x13 is proposed and only 0x13 comes back while hidden.
constexpr std::uint32_t kShowWindow = 0x40;

// One row of the readiness table. name becomes the test's suffix, and the row names say which of
// the three DialogContents_t values are set.
struct Contents {
    const char* name;
    DialogContents_t contents;
    bool ready;
    bool awayAtStart;
};

class ReadinessRule : public ::testing::TestWithParam<Contents> {};

// Expected results from the table: readiness needs a selected unit and at least one port. Sending
// away at start also needs exactly one unit, so two_units is ready but stays on screen.
TEST_P(ReadinessRule, NeedsASelectedUnitAndAPort) {
    const Contents& c = GetParam();
    EXPECT_EQ(app::IsReady(c.contents), c.ready);
    EXPECT_EQ(app::SendsAwayAtStart(c.contents), c.awayAtStart);
}

// Names must be unique valid identifiers, because the generator below turns each one into a test
// name.
const Contents kContents[] = {
    {"nothing", {0, false, 0}, false, false},
    {"unit_without_port", {1, true, 0}, false, false},
    {"port_without_unit", {0, false, 1}, false, false},
    {"unit_not_selected", {1, false, 2}, false, false},
    {"one_unit_one_port", {1, true, 1}, true, true},
    {"one_unit_many_ports", {1, true, 3}, true, true},
    {"two_units", {2, true, 1}, true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReadinessRule, ::testing::ValuesIn(kContents),
                         [](const auto& param) { return std::string(param.param.name); });

// Send's first argument is readiness and its second whether a tray is there. Refusing leaves the
// window shown and not hidden.
TEST(WindowStateTest, NotReadyIsRefusedAndTheWindowStays) {
    app::WindowState_t state;
    EXPECT_EQ(state.Send(false, true), SendAction_t::RefuseNotReady);
    EXPECT_EQ(state.Place(), Place_t::Shown);
    EXPECT_FALSE(state.Hidden());
}

// Once the window is away, Send answers None, so repeated sends never hide it again. Restore from
// Shown answers BringToFront rather than Restore.
TEST(WindowStateTest, WithATraySendingHidesOnceAndRestoringShowsOnce) {
    app::WindowState_t state;
    EXPECT_EQ(state.Send(true, true), SendAction_t::HideToTray);
    EXPECT_TRUE(state.Hidden());
    EXPECT_FALSE(state.UnminimiseRestores());
    EXPECT_EQ(state.Send(true, true), SendAction_t::None) << "a second send must not restart";
    EXPECT_EQ(state.Restore(), RestoreAction_t::Restore);
    EXPECT_EQ(state.Place(), Place_t::Shown);
    // A late end of the receive thread, a second double click.
    EXPECT_EQ(state.Restore(), RestoreAction_t::BringToFront);
}

// Without a tray the window is Away but not Hidden, so the show veto stays off. UnminimiseRestores
// is true only while the window sits on the task bar.
TEST(WindowStateTest, WithoutATraySendingMinimisesAndUnminimisingRestores) {
    app::WindowState_t state;
    EXPECT_FALSE(state.UnminimiseRestores());
    EXPECT_EQ(state.Send(true, false), SendAction_t::Minimise);
    EXPECT_EQ(state.Place(), Place_t::OnTaskBar);
    EXPECT_TRUE(state.Away());
    EXPECT_FALSE(state.Hidden()) << "a minimised window must be allowed to show on the task bar";
    EXPECT_TRUE(state.UnminimiseRestores());
    EXPECT_EQ(state.Send(true, false), SendAction_t::None);
    EXPECT_EQ(state.Restore(), RestoreAction_t::Restore);
    EXPECT_FALSE(state.UnminimiseRestores());
}

// The show bit is dropped only after a tray send. After Restore, or after a minimising send
// without a tray, the proposed flags pass unchanged.
TEST(WindowStateTest, ShowIsVetoedOnlyWhileHidden) {
    const std::uint32_t proposed = kShowWindow | 0x13;
    app::WindowState_t state;
    EXPECT_EQ(state.FilterWindowPosFlags(proposed), proposed);
    state.Send(true, true);
    EXPECT_EQ(state.FilterWindowPosFlags(proposed), 0x13u);
    state.Restore();
    EXPECT_EQ(state.FilterWindowPosFlags(proposed), proposed);
    state.Send(true, false);
    EXPECT_EQ(state.FilterWindowPosFlags(proposed), proposed);
}

// The expected values fit x = (left + right) / 2 - width / 2, with each halving truncated toward
// zero. For the third case, (-1001 + 0) / 2 is -500 and 300 / 2 is 150, giving -650. A window
// bigger than the desktop gets negative offsets.
TEST(CentredPositionTest, HalvesTruncateTowardZero) {
    const struct {
        app::Rect_t window;
        app::Rect_t desktop;
        int x;
        int y;
    } cases[] = {
        {{0, 0, 200, 100}, {0, 0, 1000, 800}, 400, 350},
        {{500, 500, 701, 601}, {0, 0, 1001, 801}, 400, 350},  // odd sizes
        {{0, 0, 300, 300}, {-1001, 0, 0, 600}, -650, 150},    // a desktop left of zero
        {{0, 0, 1200, 900}, {0, 0, 1000, 800}, -100, -50},    // bigger than the desktop
    };
    for (const auto& c : cases) {
        const app::Position_t position = app::CentredPosition(c.window, c.desktop);
        // The streamed width or height identifies which case failed, since the loop gives cases no
        // names.
        EXPECT_EQ(position.x, c.x) << c.window.right - c.window.left;
        EXPECT_EQ(position.y, c.y) << c.window.bottom - c.window.top;
    }
}

}  // namespace
