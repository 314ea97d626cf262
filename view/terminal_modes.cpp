// Taking and giving back the terminal, and its modes.
#include "view/terminal_modes.h"

#include <string>

#include "core/block.h"
#include "core/logic.h"
#include "core/symbol.h"
#include "datatypes/pair.h"
#include "kernel/hooks.h"
#include "kernel/output.h"
#include "platform/terminal.h"
#include "view/event_loop.h"
#include "view/input.h"
#include "view/paint.h"

namespace zel {
namespace view {

Modes modes;

namespace {

constexpr int STDIN = 0;
constexpr int STDOUT = 1;

void write(const std::string& bytes) { write_terminal(bytes.data(), bytes.size()); }

std::string private_mode(int n, bool on) { return "\x1b[?" + std::to_string(n) + (on ? "h" : "l"); }

// Mouse reports: buttons (1000), any motion (1003), in the SGR form (1006).
const int MOUSE_MODES[] = {1000, 1003, 1006};

// Rows from the cursor down to the last row of the inline area shown, -1
// when none is shown: a process ended from inside the view (quit in an
// actor, a signal) leaves the cursor below the area too.
int32_t leave_rows = -1;

// What undoes the modes now set, kept where the ending signals find it.
void update_leave_sequence() {
    std::string out;
    if (leave_rows > 0) out += "\x1b[" + std::to_string(leave_rows) + "B";
    if (leave_rows >= 0) out += "\r\n";
    if (modes.mouse)
        for (int m : MOUSE_MODES) out += private_mode(m, false);
    if (modes.alternate) out += private_mode(1049, false);
    out += private_mode(25, true);
    platform::terminal::set_leave_sequence(out.c_str());
}

bool has_full_screen_window() {
    for (const WindowRecord& r : tree.windows) {
        Widget* w = widget_at(r.root);
        if (w && is_flag(w, WF_FULL_SCREEN)) return true;
    }
    return false;
}

// The screen face takes the terminal's size, written in place.
void size_screen_face() {
    const Cell* screens = view_member("screens");
    if (!screens || cell::type(screens) != T_BLOCK) return;
    const Cell* first = block::cell_at(screens, uint32_t(cell::series_index(screens)));
    if (first >= block::tail_cell(screens)) return;
    Cell* size = facet_slot(first, symbol::intern("size"));
    if (size) pair::init_cell(size, screen.columns, screen.rows);
}

const hooks::TerminalBackend BACKEND = {suspend_for_print, resume_after_print, poll_events,
                                        wait_events,       lend_terminal,      take_terminal_back};

}  // namespace

void set_mode(int n) { write(private_mode(n, true)); }
void reset_mode(int n) { write(private_mode(n, false)); }

void enter_alt_screen() {
    set_mode(1049);
    write("\x1b[2J");
}
void leave_alt_screen() { reset_mode(1049); }

void mouse_on() {
    for (int m : MOUSE_MODES) set_mode(m);
}
void mouse_off() {
    for (int m : MOUSE_MODES) reset_mode(m);
}

void hide_cursor() {
    if (screen.cursor_hidden) return;
    reset_mode(25);
    screen.cursor_hidden = true;
}
void show_cursor() {
    if (!screen.cursor_hidden) return;
    set_mode(25);
    screen.cursor_hidden = false;
}

void cursor_down(int32_t n) {
    if (n >= 1) write("\x1b[" + std::to_string(n) + "B");
}

void clear_alternate() {
    if (modes.alternate) write("\x1b[2J");
}

bool init_tty() {
    if (screen.active) return true;
    if (!platform::terminal::is_tty(STDIN) || !platform::terminal::is_tty(STDOUT)) return false;
    if (!platform::terminal::raw_on(STDIN, true)) return false;
    // Measured before the terminal counts as taken: no resize event yet.
    on_resize();
    screen.active = true;
    screen.painted = false;
    screen.cursor_hidden = false;
    screen.rows_above = 0;
    update_leave_sequence();
    hooks::set_terminal_backend(&BACKEND);
    if (!has_full_screen_window()) note_position_stale();
    return true;
}

void release_tty() {
    if (!screen.active) return;
    leave_inline();
    set_mouse(false);
    leave_alternate();
    show_cursor();
    leave_rows = -1;
    platform::terminal::set_leave_sequence("");
    platform::terminal::raw_off();
    hooks::set_terminal_backend(nullptr);
    screen.active = false;
    screen.painted = false;
    screen.full_screen = false;
}

void enter_alternate() {
    if (!screen.active || modes.alternate || !has_full_screen_window()) return;
    enter_alt_screen();
    modes.alternate = true;
    screen.full_screen = true;
    screen.painted = false;
    update_leave_sequence();
}

void leave_alternate() {
    if (!modes.alternate) return;
    leave_alt_screen();
    modes.alternate = false;
    screen.full_screen = false;
    screen.painted = false;
    update_leave_sequence();
}

void set_mouse(bool on) {
    if (!screen.active || modes.mouse == on) return;
    on ? mouse_on() : mouse_off();
    modes.mouse = on;
    update_leave_sequence();
}

void note_position_stale() {
    if (screen.active) modes.position_stale = true;
}

bool is_position_awaited() { return modes.position_asked && now_ms() - modes.asked_ms < POSITION_LATE_MS; }

void ask_position() {
    if (!screen.active || screen.full_screen || !modes.position_stale || is_position_awaited()) return;
    write("\x1b[6n");
    modes.position_stale = false;
    modes.position_asked = true;
    modes.asked_ms = now_ms();
    modes.asked_rows_above = screen.painted ? screen.rows_above : 0;
}

void take_position(int32_t row, int32_t col) {
    screen.origin_row = row - 1 - modes.asked_rows_above;
    screen.origin_col = col - 1;
    modes.position_asked = false;
}

// From the row the cursor stands on down past the area's last row; the
// area stays on the screen above the cursor.
void leave_inline() {
    if (!screen.active || screen.full_screen || !screen.painted) return;
    cursor_down(screen.shown_height - 1 - screen.rows_above);
    write("\r\n");
    screen.painted = false;
    screen.rows_above = 0;
    note_painted(false);
}

void erase_inline() {
    if (!screen.active || screen.full_screen || !screen.painted) return;
    std::string out = "\r";
    if (screen.rows_above > 0) out += "\x1b[" + std::to_string(screen.rows_above) + "A";
    out += "\x1b[0J";
    write(out);
    screen.rows_above = 0;
    note_painted(false);
}

void note_painted(bool shown) {
    int32_t rows = shown && screen.active && !screen.full_screen ? screen.shown_height - 1 - screen.rows_above : -1;
    if (rows < -1) rows = -1;
    if (rows == leave_rows) return;
    leave_rows = rows;
    update_leave_sequence();
}

bool is_mouse_wanted() {
    Cell* platform = view_member("platform");
    Cell* flag = platform ? facet_slot(platform, symbol::intern("mouse-event?")) : nullptr;
    return !flag || logic::is_truthy(flag);
}

// The area counts as painted while the actors run, so that a print of
// theirs erases it first and the next frame paints below the text.
void on_resize() {
    read_size();
    size_screen_face();
    screen.redraw = true;
    clear_alternate();
    Event e{};
    e.type = EV_RESIZE;
    e.x = float(screen.columns);
    e.y = float(screen.rows);
    if (screen.active) dispatch(e);
    screen.painted = false;
}

void on_continue() {
    if (!screen.active) return;
    if (modes.mouse) mouse_on();
    if (modes.alternate) enter_alt_screen();
    screen.cursor_hidden = false;  // the leave sequence showed it
    screen.painted = false;
    screen.rows_above = 0;
    note_painted(false);
    screen.redraw = true;
    if (!screen.full_screen) note_position_stale();
}

// The printed text goes where the inline area was; the next frame paints
// the area again below it, from the cursor the terminal then reports.
void suspend_for_print() {
    if (!screen.active) return;
    erase_inline();
    screen.painted = false;
}

void resume_after_print() {
    if (!screen.active) return;
    output::flush_raw();
    screen.redraw = true;
    if (!screen.full_screen) note_position_stale();
}

}  // namespace view
}  // namespace zel
