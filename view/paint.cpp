// Sizing the cell buffer, rendering the widget tree and painting frames.
#include "view/paint.h"

#include <cstdlib>
#include <cstring>

#include "kernel/output.h"
#include "kernel/unicode.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "view/render_face.h"
#include "view/terminal_modes.h"
#include "view/text_layout.h"

namespace zel {
namespace view {

Screen screen;

namespace {

constexpr int STDIN = 0;
constexpr int STDOUT = 1;
constexpr int32_t DEFAULT_COLUMNS = 80;
constexpr int32_t DEFAULT_ROWS = 24;
// Unchanged cells between two changed ones that are written again rather
// than skipped with a cursor move (which costs about as many bytes).
constexpr int32_t RUN_GAP = 4;
// The pen each frame starts from and returns to: no attributes and colour 0, which effective()
// treats as the terminal's default. This keeps the terminal's pen at its defaults between frames.
const CharCell BLANK{0, 0, 0, 0};

// Writes the sign first, then the magnitude through append_decimal. For example, -12 gives "-12".
void append_number(std::string& out, int32_t n) {
    if (n < 0) {
        out.push_back('-');
        n = -n;
    }
    append_decimal(out, uint32_t(n));
}

// ESC [ n final.
void csi(std::string& out, int32_t n, char final) {
    // For example, csi(out, 3, 'A') appends ESC [ 3 A, which moves the cursor up three rows.
    out.append("\x1b[", 2);
    append_number(out, n);
    out.push_back(final);
}

// cp is a character (never above 0x10FFFF: cells pass through visible()).
void append_utf8(std::string& out, uint32_t cp) {
    // ASCII is pushed as one byte. Any other character goes through encode_char, which fills bytes
    // and returns how many it used.
    if (cp < 0x80) {
        out.push_back(char(cp));
        return;
    }
    uint8_t bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), utf8::encode_char(cp, bytes));
}

void sgr(std::string& out, const char* code) {
    out.append("\x1b[", 2);
    out.append(code);
    out.push_back('m');
}

// The colour as the terminal takes it: the basic default (row 9) and the
// colours that reset are the default colour.
uint32_t effective(uint32_t colour) { return colour == basic_colour(9) || is_reset_colour(colour) ? 0 : colour; }

// What a cell puts on the terminal: a masked cell a star, an empty one a
// space, a control its substitute (cells written by any code pass here).
uint32_t glyph(const CharCell& c) {
    // Masking is checked before the code point, so even an empty masked cell shows a star.
    if (c.attrs & ATTR_MASKED) return '*';
    return c.codepoint == 0 ? ' ' : visible(c.codepoint);
}

// The cells [from, to) of a row, the pen carried from cell to cell.
void emit_cells(std::string& out, const CharCell* line, int32_t from, int32_t to, CharCell& pen) {
    // A continuation cell is skipped because the terminal already gave its column to the wide lead
    // character. An SGR is written only where the style changes, so a run of same-styled cells
    // costs one sequence.
    for (int32_t col = from; col < to; col++) {
        const CharCell& c = line[col];
        if (c.attrs & ATTR_CONTINUATION) continue;
        if (c.attrs != pen.attrs || c.foreground != pen.foreground || c.background != pen.background) {
            emit_sgr_diff(out, pen, c);
            pen = c;
        }
        append_utf8(out, glyph(c));
    }
}

// A relative row move; when from equals to nothing is written.
void move_rows(std::string& out, int32_t from, int32_t to) {
    if (to > from) csi(out, to - from, 'B');
    if (to < from) csi(out, from - to, 'A');
}

// Inline, the cursor goes back to column 0, up rows_above rows to the area's top, and everything
// below is erased. Full-screen, it goes home. Then every row is written, joined by CR LF, and the
// cursor is left on the caret or on the last row.
void paint_whole(std::string& out) {
    int32_t height = buffer.height, width = buffer.width;
    if (screen.full_screen) {
        out.append("\x1b[H", 3);
    } else {
        out.push_back('\r');
        if (screen.rows_above > 0) csi(out, screen.rows_above, 'A');
        out.append("\x1b[0J", 4);
    }
    CharCell pen = BLANK;
    for (int32_t row = 0; row < height; row++) {
        emit_cells(out, buffer.row(row), 0, width, pen);
        if (row + 1 < height) {
            // A line end with a background set would paint the new row's
            // edge in it on some terminals.
            if (pen.background) {
                out.append("\x1b[49m", 5);
                pen.background = 0;
            }
            // No line break follows the last row, so the terminal does not scroll past the area.
            out.append("\r\n", 2);
        }
    }
    // The pen goes back to the defaults so that later output is not styled.
    emit_sgr_diff(out, pen, BLANK);
    if (caret_shown()) {
        out.push_back('\r');
        // The cursor is on the last row, height - 1. For example, with height 5 and caret_y 1 it
        // goes up 3 rows, then right caret_x columns from column 0.
        if (height - (screen.caret_y + 1) > 0) csi(out, height - (screen.caret_y + 1), 'A');
        if (screen.caret_x > 0) csi(out, screen.caret_x, 'C');
        screen.rows_above = screen.caret_y;
        screen.cursor_x = screen.caret_x;
    } else {
        // Without a caret the cursor stays on the last row. After a full row it may be in a
        // pending wrap, so its column is marked unknown.
        screen.rows_above = height - 1;
        screen.cursor_x = -1;
    }
}

// The cursor to a cell of the area; row is tracked in rows_above.
void move_to(std::string& out, int32_t row, int32_t col) {
    // Full-screen uses an absolute 1-based position shifted by the origin: origin 0, row 2, column
    // 4 gives ESC[3;5H. Inline moves rows relative to rows_above, then sets the column absolutely.
    if (screen.full_screen) {
        out.append("\x1b[", 2);
        append_number(out, screen.origin_row + row + 1);
        out.push_back(';');
        append_number(out, screen.origin_col + col + 1);
        out.push_back('H');
    } else {
        move_rows(out, screen.rows_above, row);
        csi(out, col + 1, 'G');
    }
    screen.rows_above = row;
    screen.cursor_x = col;
}

bool differs(const CharCell& a, const CharCell& b) { return !(a == b); }

// Compares the buffer with screen.shown cell by cell; paint ensures both have the same size.
// Changed cells are grouped into runs that bridge up to RUN_GAP unchanged cells. For example,
// changes at columns 3 and 7 make one run, 3..7, but changes at 3 and 8 make two.
void paint_changes(std::string& out) {
    int32_t width = buffer.width;
    CharCell pen = BLANK;
    for (int32_t row = 0; row < buffer.height; row++) {
        const CharCell* line = buffer.row(row);
        const CharCell* old = screen.shown.data() + size_t(row) * size_t(width);
        for (int32_t col = 0; col < width;) {
            if (!differs(line[col], old[col])) {
                col++;
                continue;
            }
            int32_t start = col, last = col;
            // Writing over either half of a wide character starts at its lead.
            if (start > 0 && ((line[start].attrs | old[start].attrs) & ATTR_CONTINUATION)) start--;
            for (int32_t j = col + 1; j < width && j - last <= RUN_GAP; j++) {
                if (differs(line[j], old[j])) last = j;
            }
            int32_t end = last + 1;
            // When the run ends on a wide character's lead, its continuation is included, so the
            // scan resumes after the whole character.
            if (end < width && (line[end].attrs & ATTR_CONTINUATION)) end++;
            move_to(out, row, start);
            emit_cells(out, line, start, end, pen);
            screen.cursor_x = -1;  // past the run, perhaps in a pending wrap
            col = end;
        }
    }
    emit_sgr_diff(out, pen, BLANK);
    bool caret = caret_shown();
    // With no caret the cursor parks on the area's last row, as paint_whole leaves it.
    int32_t row = caret ? screen.caret_y : buffer.height - 1;
    // The cursor moves only if its tracked place is not the caret's. Any written run sets cursor_x
    // to -1, which forces the move.
    if (caret && (row != screen.rows_above || screen.cursor_x != screen.caret_x)) {
        move_to(out, row, screen.caret_x);
    } else if (!caret && !screen.full_screen) {
        move_rows(out, screen.rows_above, row);
        screen.rows_above = row;
    }
}


// ---- the frame dump ------------------------------------------------------------------

std::string dump_text;

// Fixed width, most significant digit first. For example, v = 0x1A with 3 digits gives "01A".
void append_hex(std::string& out, uint32_t v, int digits) {
    static const char HEX[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(HEX[(v >> shift) & 0xF]);
}

// One frame as text: a head line, the rows (trailing blanks left out), one
// line per run of cells with colours or attributes, and "end".
void dump_frame() {
    // The environment is looked up on the first frame only. Unset or empty sets -1, so every later
    // call returns at once.
    if (screen.dump_fd == -2) {
        std::string path;
        screen.dump_fd = platform::get_env("ZEL_VIEW_DUMP", path) && !path.empty()
                             ? platform::open_file(path.c_str(), platform::OPEN_WRITE)
                             : -1;
    }
    if (screen.dump_fd < 0) return;
    std::string& t = dump_text;
    t.clear();
    t.append("frame ");
    append_number(t, int32_t(screen.frames));
    t.push_back(' ');
    append_number(t, buffer.width);
    t.push_back('x');
    append_number(t, buffer.height);
    t.append(" caret ");
    if (caret_shown()) {
        append_number(t, screen.caret_x);
        t.push_back(' ');
        append_number(t, screen.caret_y);
    } else {
        t.append("none");
    }
    t.push_back('\n');
    for (int32_t row = 0; row < buffer.height; row++) {
        const CharCell* line = buffer.row(row);
        // kept marks the end of the last non-space glyph, so trailing blanks are cut. An all-blank
        // row becomes an empty line.
        size_t start = t.size(), kept = t.size();
        for (int32_t col = 0; col < buffer.width; col++) {
            if (line[col].attrs & ATTR_CONTINUATION) continue;
            uint32_t g = glyph(line[col]);
            append_utf8(t, g);
            if (g != ' ') kept = t.size();
        }
        t.resize(kept > start ? kept : start);
        t.push_back('\n');
    }
    for (int32_t row = 0; row < buffer.height; row++) {
        const CharCell* line = buffer.row(row);
        for (int32_t col = 0; col < buffer.width;) {
            const CharCell& c = line[col];
            // The continuation bit is masked out, so a wide character and its continuation fall
            // into one style run.
            uint32_t attrs = c.attrs & ~ATTR_CONTINUATION;
            int32_t end = col + 1;
            while (end < buffer.width && line[end].foreground == c.foreground &&
                   line[end].background == c.background && (line[end].attrs & ~ATTR_CONTINUATION) == attrs) {
                end++;
            }
            // Runs with no colour and no attribute are default cells and are not listed.
            if (c.foreground || c.background || attrs) {
                t.append("style ");
                append_number(t, row);
                t.push_back(' ');
                append_number(t, col);
                t.push_back(' ');
                append_number(t, end - col);
                t.append(" fg ");
                append_hex(t, c.foreground, 8);
                t.append(" bg ");
                append_hex(t, c.background, 8);
                t.append(" attrs ");
                append_hex(t, attrs, 3);
                t.push_back('\n');
            }
            col = end;
        }
    }
    t.append("end\n");
    // The whole record goes out in one write per frame.
    platform::write_data(screen.dump_fd, t.data(), t.size());
}

}  // namespace

// flush_raw runs first, so runtime output buffered earlier reaches the terminal before the frame's
// bytes.
void write_terminal(const char* bytes, size_t count) {
    if (count == 0) return;
    if (screen.sink) {
        screen.sink(bytes, count);
        return;
    }
    output::flush_raw();
    platform::write_all(STDOUT, bytes, count);
}

// Tries standard output, then standard input. A size below 1 counts as unmeasured, and the screen
// then takes 80 x 24.
bool read_size() {
    int cols = DEFAULT_COLUMNS, rows = DEFAULT_ROWS;
    bool measured = platform::terminal::window_size(STDOUT, &cols, &rows) ||
                    platform::terminal::window_size(STDIN, &cols, &rows);
    if (!measured || cols < 1 || rows < 1) {
        screen.columns = DEFAULT_COLUMNS;
        screen.rows = DEFAULT_ROWS;
        return false;
    }
    screen.columns = cols;
    screen.rows = rows;
    return true;
}

void size_buffer(const WindowRecord& window) {
    // The size is clamped to the terminal and to 0. resize_buffer is called only when the size
    // actually changes.
    int32_t width = int32_t(window.x2 - window.x), height = int32_t(window.y2 - window.y);
    if (width > screen.columns) width = screen.columns;
    if (height > screen.rows) height = screen.rows;
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    if (width != buffer.width || height != buffer.height) resize_buffer(width, height);
}

void set_window_bounds(Widget* window) {
    WindowRecord* record = window_record(window->id);
    // A widget with no window record is left alone.
    if (!record) return;
    record->x = window->x;
    record->y = window->y;
    record->x2 = window->x2;
    record->y2 = window->y2;
    size_buffer(*record);
}

void render_tree(Widget* w) {
    // A hidden widget is skipped together with its whole subtree.
    if (is_flag(w, WF_HIDDEN)) return;
    IntPair at = absolute_offset(w);
    w->render(w, at.x, at.y);
    // A draw block may run code, which may move the pane's buffer: the pane
    // is found again for each child.
    for (size_t i = 0;; i++) {
        Pane pane = pane_of(w);
        // The pane is reread each pass, and the loop ends once head + i reaches its tail.
        if (pane.head + i >= pane.tail) break;
        if (Widget* child = view::is_face_handle(pane.head + i)) render_tree(child);
    }
}

bool caret_shown() {
    // Both caret coordinates must have been placed: refresh resets them to -1 before each render.
    Widget* focus = widget_at(tree.focus);
    return focus && is_flag(focus, WF_CARET) && screen.caret_x >= 0 && screen.caret_y >= 0;
}

// Moves an inline area up when it would pass the terminal's bottom. For example, with 24 rows, a
// height of 10 and origin_row 20, origin_row becomes 14.
void fix_origin() {
    if (screen.full_screen) {
        screen.origin_col = screen.origin_row = 0;
    } else if (screen.origin_row + buffer.height > screen.rows) {
        screen.origin_row = screen.rows - buffer.height;
    }
}

// The origin is fixed on every call, even when no repaint is due.
void refresh() {
    fix_origin();
    if (!screen.redraw) return;
    Widget* window = widget_at(tree.current_window);
    WindowRecord* record = window ? window_record(window->id) : nullptr;
    if (!record) return;
    size_buffer(*record);
    clear_buffer();
    // Rendering places the caret again; resetting it first stops the last frame's caret from
    // showing.
    screen.caret_x = screen.caret_y = -1;
    render_tree(window);
    paint();
}

void paint() {
    // An empty buffer paints nothing and leaves the flags as they were.
    if (buffer.width < 1 || buffer.height < 1) return;
    screen.redraw = true;
    size_t cells = size_t(buffer.width) * size_t(buffer.height);
    if (screen.active) {
        std::string& out = screen.out;
        out.clear();
        bool caret = caret_shown();
        // The cursor is hidden before drawing when there is no caret, and shown again only after
        // drawing when there is one. cursor_hidden keeps either sequence from being repeated.
        if (!caret && !screen.cursor_hidden) {
            out.append("\x1b[?25l", 6);
            screen.cursor_hidden = true;
        }
        // A first frame, or a size unlike what was shown, cannot be compared cell by cell, so it
        // is painted whole.
        bool whole = !screen.painted || screen.shown_width != buffer.width || screen.shown_height != buffer.height;
        if (whole) {
            paint_whole(out);
        } else {
            paint_changes(out);
        }
        if (caret && screen.cursor_hidden) {
            out.append("\x1b[?25h", 6);
            screen.cursor_hidden = false;
        }
        write_terminal(out.data(), out.size());
    }
    // What is shown is recorded even headless, so the dump and the next comparison see this frame.
    screen.shown.resize(cells);
    std::memcpy(screen.shown.data(), buffer.cells.data(), cells * sizeof(CharCell));
    screen.shown_width = buffer.width;
    screen.shown_height = buffer.height;
    screen.frames++;
    dump_frame();
    screen.painted = true;
    screen.redraw = false;
    note_painted(true);
}

// Writes, in order: a full reset if needed, the end of intensity, the attribute switches, then the
// colours. For example, going from bold and dim to dim alone writes "22" (ending both), then "2".
void emit_sgr_diff(std::string& out, const CharCell& from, const CharCell& to) {
    uint32_t was = from.attrs, now = to.attrs;
    uint32_t fg_was = effective(from.foreground), bg_was = effective(from.background);
    // A colour whose parameter is "0" resets everything: it goes first and
    // the rest is written from the terminal's defaults.
    if ((is_reset_colour(to.foreground) && to.foreground != from.foreground) ||
        (is_reset_colour(to.background) && to.background != from.background)) {
        sgr(out, "0");
        // After the reset, the from state counts as defaults, so every attribute and colour of to
        // is written again.
        was = fg_was = bg_was = 0;
    }
    // "22" ends bold and dim together: whichever stays on is set again.
    constexpr uint32_t INTENSITY = ATTR_BOLD | ATTR_DIM;
    if (was & ~now & INTENSITY) {
        sgr(out, "22");
        was &= ~INTENSITY;
    }
    struct Switch {
        uint32_t bit;
        const char *on, *off;
    };
    static constexpr Switch SWITCHES[] = {
        {ATTR_DIM, "2", "22"},    {ATTR_REVERSE, "7", "27"}, {ATTR_BOLD, "1", "22"},
        {ATTR_ITALIC, "3", "23"}, {ATTR_STRIKE, "9", "29"},  {ATTR_UNDERLINE, "4", "24"},
    };
    for (const Switch& s : SWITCHES) {
        // XOR picks out only the attribute bits that changed.
        if ((was ^ now) & s.bit) sgr(out, now & s.bit ? s.on : s.off);
    }
    uint32_t fg = effective(to.foreground), bg = effective(to.background);
    // Colours are compared in their effective form, so two forms of the default colour write
    // nothing.
    if (fg != fg_was) {
        out.append("\x1b[", 2);
        append_sgr_parameter(out, to.foreground, true);
        out.push_back('m');
    }
    if (bg != bg_was) {
        out.append("\x1b[", 2);
        append_sgr_parameter(out, to.background, false);
        out.push_back('m');
    }
}

}  // namespace view
}  // namespace zel
