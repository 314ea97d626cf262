// The terminal while a view runs: raw input (Ctrl-C still a halt), the
// private modes (cursor 25, mouse reports 1000/1003/1006, the alternate
// screen 1049), the cursor position query that places an inline area, the
// window size, and the print hooks that step the inline area aside around
// console output. The terminal is the view's only when standard input and
// output are both terminals; otherwise nothing is written and views run
// headless. Whatever ends the process puts back what was changed (the leave
// sequence of platform/terminal.h).
#pragma once
#include <cstdint>

#include "kernel/cell.h"

namespace zel {
namespace view {

// The cursor position places an inline area's rows for the mouse. Console
// output moves the area where the view cannot follow, so a print only marks
// the position stale; the frame loop asks for it at most once a frame, with
// one query outstanding, and reads the answer relative to the area's top as
// it was when asked. An answer later than POSITION_LATE_MS counts as lost.
constexpr double POSITION_LATE_MS = 1000;

struct Modes {
    bool alternate = false;       // the alternate screen is on
    bool mouse = false;           // mouse reporting is on
    bool position_stale = false;  // the cursor moved where the view cannot follow
    bool position_asked = false;  // a cursor position query awaits its answer
    double asked_ms = 0;          // when it was asked (monotonic ms)
    int32_t asked_rows_above = 0; // the cursor's row in the area then
};
extern Modes modes;

// Takes the terminal for the view (raw mode, the size, the print hooks)
// unless it is taken or no terminal; for an inline area the cursor position
// is then stale, asked by the next frame. True when the terminal is the
// view's.
bool init_tty();
// Gives the terminal back: leaves the inline area, mouse reporting off, the
// alternate screen left, the cursor shown, the mode as found.
void release_tty();

// The terminal primitives, each written at once.
void set_mode(int n);    // ESC [ ? n h
void reset_mode(int n);  // ESC [ ? n l
void enter_alt_screen(); // and clear it
void leave_alt_screen();
void mouse_on();         // buttons, motion, the SGR form
void mouse_off();
void hide_cursor();
void show_cursor();
void cursor_down(int32_t n);  // nothing below 1
// Clears the alternate screen when it is on.
void clear_alternate();

// A full-screen window exists: the alternate screen, entered once.
void enter_alternate();
void leave_alternate();
// Mouse reporting on or off, and whether the view asks for it
// (system/view/platform/mouse-event?, true unless false or none).
void set_mouse(bool on);
bool is_mouse_wanted();
// The cursor position must be asked again (see Modes).
void note_position_stale();
// Once a frame: asks the terminal where the cursor is when the position is
// stale and no query is outstanding; the answer comes as input.
void ask_position();
// A query is outstanding and not yet late.
bool is_position_awaited();
// The terminal's answer: the cursor's 1-based row and column when asked.
void take_position(int32_t row, int32_t col);
// Leaves the inline area with the cursor at the start of the row below it.
void leave_inline();
// Erases the inline area to the end of the screen, the cursor at its top.
void erase_inline();
// A frame was painted (shown) or the area taken away: what leaves it on an
// ending signal or exit follows the cursor's row in it.
void note_painted(bool shown);

// The window was resized (or the view starts): measures it, gives the
// screen face the size, repaints whole, and, once the terminal is the
// view's, sends the windows a resize event.
void on_resize();

// The process was stopped and continued: the stop left every mode (see
// platform::terminal::take_continued) and raw mode is back; the modes are
// set again and the window repainted whole, an inline area below the
// cursor.
void on_continue();

// The print hooks (kernel/hooks.h), installed while the terminal is the
// view's: before a print the inline area is erased, after it the area is
// repainted whole by the next frame and the cursor position is stale.
void suspend_for_print();
void resume_after_print();

}  // namespace view
}  // namespace zel
