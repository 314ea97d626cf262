// The frame loop, its timers and its reads.
#include "view/event_loop.h"


#include "core/evaluator.h"
#include "core/exits.h"
#include "platform/interrupt.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "view/input.h"
#include "view/paint.h"
#include "view/route.h"
#include "view/terminal_modes.h"
#include "view/widgets.h"

namespace zel {
namespace view {

LoopState loop;

namespace {

constexpr int STDIN = 0;
constexpr size_t READ_CHUNK = 4096;
constexpr double READ_MS = 8;  // a frame's reading, while bytes keep coming

void send_time(WidgetId owner) {
    Event e{};
    e.type = EV_TIME;
    e.widget = owner;
    dispatch(e);
}

Timer* find_timer(uint32_t serial) {
    for (Timer& t : loop.timers)
        if (t.serial == serial) return &t;
    return nullptr;
}

// Waits out the rest of the frame, input or not: keys typed meanwhile wait
// at most a frame, and a flood of mouse motion still makes one dispatch a
// frame. A halt (Ctrl-C) ends the wait and is taken at once.
void wait_frame(double ms) {
    if (ms > 0) {
        if (platform::interrupt::poll_or_halt(nullptr, 0, ms / 1000.0) < 0) evaluator::take_due_halt();
    } else {
        evaluator::take_due_halt();
    }
}

// A cursor position asked for and not answered yet would reach whatever
// reads the terminal next (the shell, the console's line): the one answer
// outstanding is awaited until it is late, and the keys that come with it
// are dropped.
void await_position_report() {
    Router saved = route;
    route = nullptr;
    while (is_position_awaited() && !loop.input_ended) {
        double left = modes.asked_ms + POSITION_LATE_MS - now_ms();
        if (left <= 0 || !platform::terminal::wait_readable(STDIN, int(left) + 1)) break;
        read_input(true);
        decode_input();
    }
    route = saved;
    modes.position_asked = modes.position_stale = false;
}

// Takes the terminal for the view when it is not taken: raw mode, the
// alternate screen for a full-screen window, mouse reports. True when the
// terminal is the view's.
bool take_terminal() {
    if (screen.active) return true;
    if (!init_tty()) return false;
    enter_alternate();
    set_mouse(is_mouse_wanted());
    return true;
}

// The outermost loop takes the terminal and gives it back however the loop
// ends; every loop puts the level back. A single pass with no loop running
// (a window shown without waiting) takes it and keeps it while windows are
// shown, so that later passes (wait's) paint and route.
struct LoopScope {
    int32_t entry;
    bool outer, pass, took = false;
    LoopScope(bool outer, bool raise) : entry(loop.level), outer(outer), pass(!raise) {
        if (raise) loop.level++;
        if (!outer) return;
        // Timers start from this frame, unless passes go on from earlier ones.
        bool had = screen.active;
        took = take_terminal();
        if (raise || (took && !had)) loop.last_tick = -1;
    }
    ~LoopScope() {
        loop.level = entry;
        if (!outer) return;
        if (!pass) clear_input();
        if (!pass || tree.windows.empty()) give_back_terminal(true);
    }
};

}  // namespace

void give_back_terminal(bool drop_input) {
    if (!screen.active) return;
    await_position_report();
    release_tty();
    if (drop_input) read_input(false);  // keys typed at the view are not the console's
    clear_input();
}

void end_if_idle() {
    if (loop.level == 0 && tree.windows.empty()) give_back_terminal(true);
}

void lend_terminal() {
    if (!screen.active) return;
    erase_inline();
    screen.painted = false;
    give_back_terminal(false);
}

void take_terminal_back() {
    if (loop.level > 0) take_terminal();
}

double now_ms() { return platform::monotonic_seconds() * 1000.0; }

void add_timer(WidgetId widget, double interval_ms) {
    loop.timers.push_back(Timer{loop.next_serial++, false, false, 0, interval_ms, widget, send_time});
}

void remove_timer(WidgetId widget) {
    for (size_t i = loop.timers.size(); i-- > 0;) {
        if (loop.timers[i].owner != widget) continue;
        loop.timers.erase(loop.timers.begin() + long(i));
        return;
    }
}

void remove_timers(WidgetId widget) {
    std::erase_if(loop.timers, [widget](const Timer& t) { return t.owner == widget; });
}

bool tick_timer(Timer& t, double ms) {
    t.elapsed_ms += ms;
    if (t.fired || t.elapsed_ms < t.interval_ms) return false;
    t.elapsed_ms = 0;
    t.fired = t.one_shot;
    return true;
}

void tick_timers(double ms) {
    if (loop.timers.empty()) return;
    std::vector<Timer> snapshot = loop.timers;
    for (const Timer& s : snapshot) {
        Timer* t = find_timer(s.serial);
        if (t && tick_timer(*t, ms)) t->callback(t->owner);
    }
}

long read_input(bool process) {
    if (loop.input_ended) return 0;
    long total = 0;
    uint8_t bytes[READ_CHUNK];
    // A paste comes faster than a terminal's buffer holds it: what follows
    // within a moment is read in the same frame, for a part of it at most.
    double stop = now_ms() + READ_MS;
    int wait_ms = 0;
    while (platform::terminal::wait_readable(STDIN, wait_ms)) {
        long got = platform::terminal::read_some(STDIN, bytes, sizeof bytes);
        if (got <= 0) {
            loop.input_ended = true;
            break;
        }
        if (process) append_input(bytes, size_t(got));
        total += got;
        if (now_ms() >= stop) break;
        wait_ms = size_t(got) < sizeof bytes ? 1 : 0;
    }
    return total;
}

void poll_events() {
    if (screen.active) view::do_events(1);
}

void wait_events(double seconds) {
    double end = now_ms() + seconds * 1000.0;
    for (;;) {
        if (!screen.active) {  // the view ended meanwhile: the rest is slept
            for (double left = (end - now_ms()) / 1000.0; (left = platform::sleep_seconds(left)) > 0;)
                evaluator::take_due_halt();
            return;
        }
        view::do_events(1);
        double left = end - now_ms();
        if (left <= 0) return;
        wait_frame(left < FRAME_MS ? left : FRAME_MS);
    }
}


bool do_events(int mode) {
    bool outer = loop.level == 0;
    // The colour depth is known before the first frame is painted.
    if (outer) colour_depth();
    int32_t entry = loop.level;
    LoopScope scope(outer, mode != 1);
    if (!outer && mode != 1) clear_input();
    long n = 0;
    for (;;) {
        double start = now_ms();
        // A line read from an actor lent the terminal and could not take it
        // back: the loop takes it again.
        if (scope.took && !scope.pass && !screen.active) take_terminal();
        n = read_input(true);
        if (platform::terminal::take_continued()) on_continue();
        if (platform::terminal::take_resized() && screen.active) on_resize();
        double elapsed = loop.last_tick < 0 ? 0 : start - loop.last_tick;
        loop.last_tick = start;
        tick_timers(elapsed);
        refresh();
        ask_position();
        decode_input();
        if (routing.changed) flush_change();
        // An exit that code run in the frame left pending ends the innermost
        // loop, not the program.
        if (exits::pending()) {
            exits::clear();
            post_quit_msg();
        }
        if (mode == 1 || loop.level <= entry) break;
        // Without the terminal and with its input at an end and decoded,
        // only timers can still change anything.
        if (!screen.active && loop.input_ended && loop.timers.empty() && !has_input()) break;
        wait_frame(FRAME_MS - (now_ms() - start));
    }
    return n > 0;
}

void post_quit_msg() {
    if (loop.level > 0) loop.level--;
}

}  // namespace view
}  // namespace zel
