// Event routing below the scripts' views: how widgets relate, clicks and
// double clicks, a press dragged away, and a widget freed while it is hover,
// capture, focus, pressed and a timer's owner. No language runs here: the
// widgets' own handlers write down what reaches them.
#include <gtest/gtest.h>

#include <string>

#include "view/event_loop.h"
#include "view/route.h"
#include "view_support.h"

namespace zel {
namespace {

using namespace view;
using natives_cases::run;
using view_support::link;
using view_support::link_window;

// A window 20x3 holding a panel (1x0, 10x2) with a button (2x1, 4x1) in
// it, and a second button (12x0, 4x1) beside the panel.
std::string seen;

// The button's events by name, a pointer event with its point.
int32_t note(Widget*, uint32_t type, const EventRecord& e) {
    const char* names[] = {"", "down", "up", "", "", "", "", "", "", "click", "dbl", "", "over"};
    seen += std::string(seen.empty() ? "" : " ") + (type < 13 ? names[type] : "?");
    if (type == EV_OVER) seen += "@" + std::to_string(int(e.x)) + "," + std::to_string(int(e.y));
    return 0;
}
int32_t note_other(Widget*, uint32_t type, const EventRecord&) {
    if (type == EV_CLICK) seen += std::string(seen.empty() ? "" : " ") + "other";
    return 0;
}

struct ViewRoute : view_support::ViewTest {
    Widget *window, *panel, *button, *other;
    void SetUp() override {
        ViewTest::SetUp();
        run("win: make face [type: 'window] panel: make face [type: 'panel] "
            "btn: make face [type: 'button] other: make face [type: 'button]");
        window = link_window("win", 20, 3);
        panel = link("panel", window->id, 1, 0, 10, 2);
        button = link("btn", panel->id, 2, 1, 4, 1);
        other = link("other", window->id, 12, 0, 4, 1);
        run("win/pane: reduce [panel other] panel/pane: reduce [btn]");
        button->event = note;
        other->event = note_other;
        seen.clear();
    }
    void TearDown() override {
        routing = RouteState{};
        view::loop.timers.clear();
        ViewTest::TearDown();
    }
    static std::string take_log() {
        std::string out = seen;
        seen.clear();
        return out;
    }
    static void click_at(float x, float y) {
        route_button(EV_DOWN, x, y, 0);
        route_button(EV_UP, x, y, 0);
    }
};

TEST_F(ViewRoute, RelatedMeansInsideOrSiblings) {
    struct Case {
        Widget *a, *b;
        bool ancestor, related;
    } cases[] = {
        {button, panel, true, true},   {button, window, true, true}, {panel, button, false, false},
        {panel, other, false, true},   {button, other, false, false}, {button, button, false, true},
        {button, nullptr, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_ancestor(c.a, c.b), c.ancestor);
        EXPECT_EQ(is_related(c.a, c.b), c.related);
    }
    EXPECT_EQ(window_id_of(button), window->id);
    EXPECT_EQ(window_id_of(window), window->id);
}

TEST_F(ViewRoute, TwoQuickClicksOnOneWidgetMakeADoubleClick) {
    click_at(4, 1);
    EXPECT_EQ(take_log(), "down up click");
    click_at(4, 1);
    EXPECT_EQ(take_log(), "down up click dbl");
    // A third click starts over; a click elsewhere between two is no pair.
    click_at(4, 1);
    EXPECT_EQ(take_log(), "down up click");
    click_at(13, 0);
    click_at(4, 1);
    EXPECT_EQ(take_log(), "other down up click");
    // Long ago is no pair either.
    routing.click_ms -= DOUBLE_CLICK_MS;
    click_at(4, 1);
    EXPECT_EQ(take_log(), "down up click");
}

TEST_F(ViewRoute, APressDraggedAwayIsToldAwayAndUpButNotClicked) {
    button->flags |= WF_ALL_OVER;
    route_over(4, 1, 0);
    route_button(EV_DOWN, 4, 1, 0);
    EXPECT_EQ(routing.capture, button->id);
    route_over(15, 2, EF_DOWN);  // out of the panel: the window is under it
    route_over(16, 2, EF_DOWN);
    route_button(EV_UP, 16, 2, 0);
    // Told away where it was last under the pointer, then forwarded the
    // motion in its own cells, and the release.
    EXPECT_EQ(take_log(), "over@1,0 down over@1,0 over@12,1 over@13,1 up");
    EXPECT_TRUE(is_flag(button, WF_AWAY));
    EXPECT_EQ(routing.capture, 0u);
    EXPECT_TRUE(routing.pressed.empty());
}

TEST_F(ViewRoute, AFreedWidgetLeavesTheRoutingAndItsTimers) {
    WidgetId id = button->id;
    set_focus(button);
    route_over(4, 1, 0);
    route_button(EV_DOWN, 4, 1, 0);
    routing.clicked = id;
    add_timer(id, 10);
    add_timer(other->id, 10);
    ASSERT_EQ(routing.hover, id);
    ASSERT_EQ(tree.focus, id);
    free_widget(id);
    EXPECT_EQ(routing.hover, 0u);
    EXPECT_EQ(routing.capture, 0u);
    EXPECT_EQ(routing.clicked, 0u);
    EXPECT_EQ(tree.focus, 0u);
    for (WidgetId pressed : routing.pressed) EXPECT_NE(pressed, id);
    ASSERT_EQ(view::loop.timers.size(), 1u);
    EXPECT_EQ(view::loop.timers[0].owner, other->id);
    // Routing on goes past the freed widget.
    route_button(EV_UP, 4, 1, 0);
    take_log();
}

}  // namespace
}  // namespace zel
