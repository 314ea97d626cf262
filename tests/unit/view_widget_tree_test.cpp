// The widget registry and tree: ids that go stale when their widget is
// freed, faces linked through their state block, offsets summed up to the
// window, hit testing, and the collector keeping a widget's face.
#include <gtest/gtest.h>

#include "view_support.h"

namespace zel {
namespace {

using namespace view;
using natives_cases::run;
using view_support::link;
using view_support::link_window;
using view_support::value_of;

struct ViewWidgetTree : view_support::ViewTest {};

// The counts are compared with the value read at the start rather than with zero, so widgets the
// fixture already holds do not matter. Freeing the same id twice leaves the count unchanged. The
// next widget takes the freed slot, so its id has the same bits under ID_SLOT_MASK, but the whole
// id differs. Because of that, the old id keeps answering nullptr. Id 0 also answers nullptr.
TEST_F(ViewWidgetTree, FreedIdsGoStaleAndSlotsAreReused) {
    uint32_t live = live_count();
    Widget* a = make_widget(0, nullptr);
    WidgetId first = a->id;
    EXPECT_EQ(widget_at(first), a);
    EXPECT_EQ(live_count(), live + 1);
    free_widget(first);
    EXPECT_EQ(widget_at(first), nullptr);
    EXPECT_EQ(live_count(), live);
    free_widget(first);  // a stale id does nothing
    EXPECT_EQ(live_count(), live);
    Widget* b = make_widget(0, nullptr);
    // The slot bits match while the whole id differs; this is what lets widget_at tell a stale id
    // from the widget now living in the same slot.
    EXPECT_EQ(b->id & ID_SLOT_MASK, first & ID_SLOT_MASK);
    EXPECT_NE(b->id, first);
    EXPECT_EQ(widget_at(first), nullptr);
    EXPECT_EQ(widget_at(0), nullptr);
    // b is freed by hand because it was never pushed on view_support::made, unlike the widgets
    // later tests make themselves.
    free_widget(b->id);
}

// is_face_handle answers a widget only when the face's state block holds the handle of a live
// widget. The four nullptr checks before link each miss one part of that rule. Once link gives f a
// widget, the same face answers it until the widget is freed.
TEST_F(ViewWidgetTree, FaceHandleNeedsALiveHandleInTheStateBlock) {
    run("f: make face [] g: make face [state: [1]] h: make face [state: []]");
    Cell f = value_of("f"), g = value_of("g"), h = value_of("h"), i = run("1");
    EXPECT_EQ(view::is_face_handle(&f), nullptr);  // state none
    EXPECT_EQ(view::is_face_handle(&g), nullptr);  // no handle
    EXPECT_EQ(view::is_face_handle(&h), nullptr);  // empty
    EXPECT_EQ(view::is_face_handle(&i), nullptr);  // no face
    Widget* w = link("f", 0, 0, 0, 1, 1);
    EXPECT_EQ(view::is_face_handle(&f), w);
    free_widget(w->id);
    EXPECT_EQ(view::is_face_handle(&f), nullptr);  // the handle kept in state is stale
    // Both queries accept a null widget: no focus, and data 0.
    EXPECT_FALSE(view::is_has_focus(nullptr));
    EXPECT_EQ(view::widget_data(nullptr), 0u);
}

TEST_F(ViewWidgetTree, OffsetsSumUpToTheWindow) {
    run("win: make face [type: 'window pane: []] panel: make face [type: 'panel pane: []] "
        "t: make face [type: 'text] append win/pane panel append panel/pane t");
    Widget* win = link_window("win", 40, 10);
    win->x = 7;  // the window's own offset is its place on the terminal
    Widget* panel = link("panel", win->id, 2, 1, 20, 5);
    Widget* t = link("t", panel->id, 3.5f, 2.75f, 4, 1);
    // absolute_offset sums the panel and text offsets, 2 + 3.5 = 5.5 and 1 + 2.75 = 3.75. It
    // leaves out the window's own x of 7 and answers whole cells, 5 and 3. In the same way
    // widget_offset answers 2 for the y of 2.75.
    EXPECT_EQ(absolute_offset(t).x, 5);
    EXPECT_EQ(absolute_offset(t).y, 3);
    EXPECT_EQ(widget_size(t).x, 4);
    EXPECT_EQ(widget_offset(t).y, 2);
    float x = 6, y = 4;
    // to_local subtracts the unrounded sums, 6 - 5.5 = 0.5 and 4 - 3.75 = 0.25, so the fractional
    // part of a widget's place is kept here even though absolute_offset drops it.
    to_local(t, &x, &y);
    EXPECT_FLOAT_EQ(x, 0.5f);
    EXPECT_FLOAT_EQ(y, 0.25f);
    EXPECT_TRUE(is_window(win));
    EXPECT_FALSE(is_window(panel));
}

TEST_F(ViewWidgetTree, HitTestPrefersTheLastVisibleChild) {
    run("win: make face [type: 'window pane: []] a: make face [] b: make face [] c: make face [] "
        "append win/pane reduce [a b c]");
    Widget* win = link_window("win", 20, 10);
    Widget* a = link("a", win->id, 0, 0, 10, 2);
    Widget* b = link("b", win->id, 5, 0, 5, 2);
    Widget* c = link("c", win->id, 0, 0, 10, 2);
    // c covers the same cells as a and comes last among the children. Only the hidden flag keeps
    // it from winning every hit inside x < 10, y < 2, as the {0, 0, a} case checks.
    c->flags |= WF_HIDDEN;
    struct Case {
        float x, y;
        Widget* hit;
    } cases[] = {
        {6, 1, b},        // b lies over a; c is hidden
        {4.9f, 1, a},
        {10, 1, nullptr},  // the far edge belongs to the next cell
        {0, 2, nullptr},
        {0, 0, a},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.x);
        EXPECT_EQ(child_at(win, k.x, k.y), k.hit);
    }
}

// win's pane holds two faces, so pane_length is 2, and the head and tail pointers lie two cells
// apart. b's pane is the integer 1, which counts as length 0. clone_widget gives the copy a new id
// and keeps the parent, the geometry (x2 stays 4) and the image cells.
TEST_F(ViewWidgetTree, PaneAccessorsAndClones) {
    run("win: make face [type: 'window pane: []] a: make face [] b: make face [pane: 1] "
        "append win/pane reduce [a b]");
    Widget* win = link_window("win", 20, 10);
    Widget* b = link("b", win->id, 1, 2, 3, 4);
    EXPECT_EQ(pane_length(win), 2u);
    EXPECT_EQ(pane_tail(win) - pane_head(win), 2);
    EXPECT_EQ(pane_length(b), 0u);  // a pane that is no block
    b->image = {CharCell{'x', 1, 2, 3}};
    Widget* c = clone_widget(b);
    // The clone is queued on view_support::made like other widgets made outside link.
    view_support::made.push_back(c->id);
    EXPECT_NE(c->id, b->id);
    EXPECT_EQ(c->parent, win->id);
    EXPECT_EQ(c->x2, 4.0f);
    EXPECT_EQ(c->image, b->image);
    EXPECT_EQ(view::is_face_handle(&c->face), b);  // the face still names its own widget
}

// Focus is set by hand to the window first, so the final check shows that freeing a window clears
// a focus that named it. Freeing also drops its window record, empties tree.windows and resets
// current_window to 0.
TEST_F(ViewWidgetTree, FreeingAWindowDropsItsRecordAndTheFocus) {
    run("win: make face [type: 'window pane: []]");
    Widget* win = link_window("win", 10, 2);
    tree.focus = win->id;
    ASSERT_NE(window_record(win->id), nullptr);
    free_widget(win->id);
    EXPECT_EQ(window_record(win->id), nullptr);
    EXPECT_TRUE(tree.windows.empty());
    EXPECT_EQ(tree.current_window, 0u);
    EXPECT_EQ(tree.focus, 0u);
}

// The collector is switched on for this test only, and its earlier state is put back at the end.
// The face text and the ui text are built with append copy, so they are fresh series reachable
// only through w->face and w->ui. The two loops each make 200 throwaway series and then collect.
// The reads afterwards check that both texts survived with their contents, "hello" and "ui".
TEST_F(ViewWidgetTree, CollectorKeepsAWidgetsFaceAndText) {
    bool was = collector::state.enabled;
    collector::state.enabled = true;
    Cell face = run("make face [text: append copy \"he\" \"llo\"]");
    Widget* w = make_widget(0, &face);
    view_support::made.push_back(w->id);
    Cell ui = run("append copy \"u\" \"i\"");
    w->ui = cell::series_node(&ui);
    run("loop 200 [append/dup copy [] 1 100]");
    collector::collect();
    run("loop 200 [append/dup copy \"\" #\"x\" 100]");
    collector::collect();
    Text text = text_of(facet(&w->face, syms().text)), shown = text_of_node(w->ui);
    ASSERT_EQ(text.length, 5u);
    EXPECT_EQ(text.at(0), uint32_t('h'));
    EXPECT_EQ(text.at(4), uint32_t('o'));
    ASSERT_EQ(shown.length, 2u);
    EXPECT_EQ(shown.at(1), uint32_t('i'));
    collector::state.enabled = was;
}

}  // namespace
}  // namespace zel
