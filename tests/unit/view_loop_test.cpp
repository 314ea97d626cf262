// The frame loop's timers, and the bytes the terminal gets when printed text
// steps the inline area aside and when the area is left. The terminal is a
// sink that keeps the bytes; the screen is marked active by hand, as no test
// process owns a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/event_loop.h"
#include "view/input.h"
#include "view/paint.h"
#include "view/terminal_modes.h"

using namespace zel;
using namespace zel::view;

namespace {

std::string written;
void keep(const char* bytes, size_t count) { written.append(bytes, count); }

struct Inline {
    int32_t height, rows_above;
    bool painted;
    const char* print_erase;  // what suspend_for_print writes
    const char* leave;        // what leave_inline writes
};

TEST(ViewLoopTest, PrintsAndLeavingStepTheInlineAreaAside) {
    const Inline cases[] = {
        // The cursor on the area's last row (no caret): up to the top, erase.
        {5, 4, true, "\r\x1b[4A\x1b[0J", "\r\n"},
        // A caret on the first row: nothing above, the screen still erased
        // to its end, and leaving goes past the rows below.
        {5, 0, true, "\r\x1b[0J", "\x1b[4B\r\n"},
        {3, 1, true, "\r\x1b[1A\x1b[0J", "\x1b[1B\r\n"},
        // Nothing painted yet: nothing to erase or leave.
        {5, 4, false, "", ""},
    };
    for (const Inline& c : cases) {
        SCOPED_TRACE(c.print_erase);
        Screen saved = screen;
        screen.sink = keep;
        screen.active = true;
        screen.full_screen = false;
        for (const char* expect : {c.print_erase, c.leave}) {
            screen.painted = c.painted;
            screen.rows_above = c.rows_above;
            screen.shown_height = c.height;
            written.clear();
            if (expect == c.print_erase) {
                suspend_for_print();
                EXPECT_FALSE(screen.painted);
            } else {
                leave_inline();
            }
            EXPECT_EQ(written, expect);
            EXPECT_EQ(screen.rows_above, c.painted ? 0 : c.rows_above);
        }
        screen = saved;
    }
}

TEST(ViewLoopTest, ATerminalNotTheViewsIsNeverWritten) {
    Screen saved = screen;
    screen.sink = keep;
    screen.active = false;
    screen.painted = true;
    screen.rows_above = 2;
    written.clear();
    suspend_for_print();
    resume_after_print();
    leave_inline();
    note_position_stale();
    ask_position();
    poll_events();
    EXPECT_EQ(written, "");
    screen = saved;
}

size_t queries() {
    size_t n = 0;
    for (size_t at = written.find("\x1b[6n"); at != std::string::npos; at = written.find("\x1b[6n", at + 1)) n++;
    return n;
}

TEST(ViewLoopTest, PrintsAskWhereTheCursorIsOnceAFrame) {
    Screen saved = screen;
    Modes saved_modes = modes;
    screen.sink = keep;
    screen.active = true;
    screen.full_screen = false;
    screen.painted = false;
    modes = Modes{};
    written.clear();
    for (int i = 0; i < 100; i++) {
        suspend_for_print();
        resume_after_print();
    }
    EXPECT_EQ(queries(), 0u);
    ask_position();
    ask_position();
    EXPECT_EQ(queries(), 1u);
    // One query outstanding: a print meanwhile waits for its answer.
    suspend_for_print();
    resume_after_print();
    ask_position();
    EXPECT_EQ(queries(), 1u);
    take_position(7, 1);
    EXPECT_EQ(screen.origin_row, 6);
    // Asked with the cursor two rows below the area's top.
    screen.painted = true;
    screen.rows_above = 2;
    ask_position();
    EXPECT_EQ(queries(), 2u);
    screen.rows_above = 0;
    take_position(9, 1);
    EXPECT_EQ(screen.origin_row, 6);
    // An answer later than POSITION_LATE_MS counts as lost: asked again.
    note_position_stale();
    ask_position();
    modes.asked_ms -= POSITION_LATE_MS;
    note_position_stale();
    ask_position();
    EXPECT_EQ(queries(), 4u);
    screen = saved;
    modes = saved_modes;
}

struct Tick {
    const char* name;
    double interval;
    bool one_shot;
    std::vector<double> steps;
    std::vector<bool> fired;
};

TEST(ViewLoopTest, TimersFireOnTheTimeThatPassed) {
    const Tick cases[] = {
        {"interval 0 fires every frame", 0, false, {33, 33, 33}, {true, true, true}},
        {"a 20 ms timer in uneven frames", 20, false, {10, 9, 1, 25, 5}, {false, false, true, true, false}},
        {"a long frame fires once", 50, false, {200, 10}, {true, false}},
        {"a one-shot fires once and stays fired", 10, true, {10, 10, 10}, {true, false, false}},
    };
    for (const Tick& c : cases) {
        SCOPED_TRACE(c.name);
        Timer t{1, c.one_shot, false, 0, c.interval, 0, nullptr};
        std::vector<bool> fired;
        for (double ms : c.steps) fired.push_back(tick_timer(t, ms));
        EXPECT_EQ(fired, c.fired);
    }
}

std::vector<WidgetId> timed;
// A callback that takes its own timer and the next one away, as an actor
// that closes its window does.
void remove_self_and_next(WidgetId owner) {
    timed.push_back(owner);
    remove_timer(owner);
    remove_timer(owner + 1);
}
void note(WidgetId owner) { timed.push_back(owner); }

TEST(ViewLoopTest, TimersRemovedByACallbackAreNotCalled) {
    loop.timers.clear();
    timed.clear();
    add_timer(1, 0);
    add_timer(2, 0);
    add_timer(2, 0);
    add_timer(3, 0);
    loop.timers[0].callback = remove_self_and_next;
    for (size_t i = 1; i < loop.timers.size(); i++) loop.timers[i].callback = note;
    tick_timers(33);
    // Timer 1 removed itself and the newest of widget 2; the older of 2 and
    // timer 3 still fire.
    EXPECT_EQ(timed, (std::vector<WidgetId>{1, 2, 3}));
    ASSERT_EQ(loop.timers.size(), 2u);
    EXPECT_EQ(loop.timers[0].owner, 2u);
    EXPECT_EQ(loop.timers[1].owner, 3u);
    loop.timers.clear();
}

TEST(ViewLoopTest, OnePassWithoutInputAndNoLoopTouchesNothing) {
    Screen saved = screen;
    screen.sink = keep;
    written.clear();
    int32_t level = loop.level;
    view::do_events(1);
    EXPECT_EQ(loop.level, level);
    EXPECT_EQ(written, "");
    view::post_quit_msg();
    EXPECT_EQ(loop.level, level > 0 ? level - 1 : 0);
    screen = saved;
}

}  // namespace
