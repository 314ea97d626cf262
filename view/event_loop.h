// The backend's frame loop: each frame of 33 ms reads the input there is,
// advances the timers by the time that passed (the monotonic clock), paints
// what changed and decodes the input into events. Loops nest (a modal
// window's runs inside its owner's); only the outermost takes the terminal,
// and gives it back on every way out, a halt or an error included. Ctrl-C
// is a halt, as at the console: it ends the loop where it waits.
#pragma once
#include <cstdint>
#include <vector>

#include "view/widget_tree.h"

namespace zel {
namespace view {

constexpr int32_t FRAME_MS = 33;

// A repeating timer of a widget; the callback gets the owner.
struct Timer {
    uint32_t serial;  // names the timer while callbacks change the list
    bool one_shot, fired;
    double elapsed_ms, interval_ms;
    WidgetId owner;
    void (*callback)(WidgetId owner);
};

struct LoopState {
    int32_t level = 0;           // loops running
    std::vector<Timer> timers;   // in creation order
    uint32_t next_serial = 1;
    double last_tick = -1;       // ms on the monotonic clock at the last tick, -1 none
    bool input_ended = false;    // standard input met its end: not read again
};
extern LoopState loop;

// Milliseconds on the monotonic clock.
double now_ms();

// Appends a repeating timer that sends the widget a time event.
void add_timer(WidgetId widget, double interval_ms);
// Removes the widget's newest timer; only one.
void remove_timer(WidgetId widget);
// Removes every timer of the widget.
void remove_timers(WidgetId widget);
// Advances every timer by ms, first to last, over a snapshot of the list: a
// callback may add or remove timers, and a removed one is not called.
void tick_timers(double ms);
// Advances one timer; true when it fired.
bool tick_timer(Timer& t, double ms);

// Reads what standard input has now, without waiting; the count of bytes.
// With process false the bytes are dropped.
long read_input(bool process);
// One pass of the loop while the terminal is the view's (wait's hook).
void poll_events();
// Runs passes, a frame apart, for the time (wait's hook while the terminal
// is the view's); sleeps the rest when the view gives the terminal back.
void wait_events(double seconds);

// Gives the terminal back as the outermost loop's end does (a position
// report asked for awaited until it is late, the modes left); with
// drop_input the keys typed at the view are dropped.
void give_back_terminal(bool drop_input);
// The last window closed with no loop running: the terminal is given back.
void end_if_idle();
// A line is read from the terminal (ask, input): the view's area is erased
// and every mode left; taken back after it while a loop runs (no loop runs:
// the next pass takes it).
void lend_terminal();
void take_terminal_back();

// Mode 0 runs frames until the loop level falls below the level at entry;
// mode 1 runs one pass. Answers whether the last read found input.
bool do_events(int mode);
// Ends the innermost loop at the end of its frame.
void post_quit_msg();
}  // namespace view
}  // namespace zel
