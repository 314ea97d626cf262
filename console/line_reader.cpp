// The line editor keeps the line as code points while it is edited and stores
// it into the caller's string once, at the end, so no series is touched (and
// nothing is collected) while keys come in; only Tab runs Zel code, and the
// history and the line are read again from their roots after it.
//
// Every change redraws from the origin, the cell where the prompt began:
// back to it with relative moves, clear below, the prompt and the line, then
// the cursor placed. Only a character added at the end is written alone, so a
// long paste costs no redraw per character. The origin's column comes from a
// cursor position query before the first draw, so a prompt after text that
// did not end its row keeps that text.
//
// A terminal holds the cursor in the last column after a full row until the
// next character; the editor then writes a space past the end, which starts
// the next row as a wrap (not a line end, so a terminal that reflows its rows
// on a resize keeps the line whole), and goes back over it. So the cursor of
// position p always stands on row p / columns, column p % columns.
//
// Relative moves cannot reach above the window, so the editor follows the
// screen row of the origin: the query's answer, less every row the terminal
// scrolled when the line grew past the window's last row. A line taller than
// the window is drawn as a window onto it: from the first of its rows still
// on the screen (or from the cursor's row, when the cursor moves above the
// screen) down to the last row that keeps the cursor's row on the screen.
#include "console/line_reader.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/completion.h"
#include "console/keys.h"
#include "console/line_layout.h"
#include "console/terminal_io.h"
#include "core/block.h"
#include "core/series.h"
#include "core/string.h"
#include "kernel/unicode.h"
#include "platform/terminal.h"

namespace zel {
namespace line_reader {

namespace {

constexpr int STDIN = 0;
// How long a lone ESC waits for the rest of a sequence before it is the Esc key.
constexpr int ESC_WAIT_MS = 50;
// How long the cursor position query waits for its answer.
constexpr int QUERY_WAIT_MS = 200;
constexpr int32_t CTRL_A = 1, CTRL_B = 2, CTRL_C = 3, CTRL_D = 4, CTRL_E = 5, CTRL_F = 6, CTRL_K = 11,
                  CTRL_N = 14, CTRL_P = 16;

enum class Step { GO_ON, DONE, ENDED };

struct Editor {
    std::string prompt;  // UTF-8, as given
    std::u32string text;
    size_t cursor = 0;
    bool hidden = false;
    bool entered = false;  // Enter ended the line (only such a line enters the history)
    const Cell* history;   // the caller's cell, outside any buffer; its block read again after any evaluation
    int32_t history_at = -1;  // the history line shown, -1 for none
    int32_t origin_column = 0;
    int32_t origin_row = 0;   // the origin's row on the screen, below 0 once scrolled off the top
    int32_t cursor_row = 0;   // the row the terminal cursor is on, from the origin's
    int32_t shown_end = 0;    // the end of what is on the screen, in cells; -1 when the line's end is not
    std::string pending;      // bytes read before the answer to the query
};

// Bytes read past the end of a line (typed ahead of the query's answer,
// e.g. lines pasted or typed while the one before ran): the next line's
// first input.
std::string typed_ahead;

// The window's height; a window that cannot be measured counts as endless.
int32_t screen_rows() { return terminal::state.rows > 0 ? terminal::state.rows : INT32_MAX / 4; }

// The terminal cursor went down to row `row`: a row below the window's last
// scrolled the screen, and the origin with it.
int32_t reached(Editor& e, int32_t row) {
    e.origin_row = std::min(e.origin_row, screen_rows() - 1 - row);
    return row;
}

// Ends the text written up to position end, the line's end: a full last row
// gets the terminal's own wrap. Answers the row the cursor is then on.
int32_t finish_at(std::string& out, Editor& e, int32_t end) {
    if (end > 0 && end % terminal::columns() == 0) out += " \r";
    return reached(e, end / terminal::columns());
}

// Puts the cursor, now on row `row`, at position at.
void place_cursor(std::string& out, Editor& e, int32_t at, int32_t row) {
    int32_t columns = terminal::columns();
    terminal::cursor_up(out, row - at / columns);
    out += '\r';
    if (at % columns > 0) out += "\x1b[" + std::to_string(at % columns) + "C";
    e.cursor_row = at / columns;
}

// Draws from the line's first row on the screen (or from the cursor's row,
// when that went above the screen: it becomes the screen's first row) down
// to the end, or to the last row that leaves the cursor's row on the screen.
void refresh(Editor& e) {
    int32_t columns = terminal::columns();
    line_layout::Placed p = line_layout::place(e.prompt, e.text, e.cursor, e.hidden, e.origin_column, columns);
    int32_t cursor_row = p.cursor / columns, last_row = p.end / columns;
    int32_t top = std::max(0, -e.origin_row);
    std::string out = "\r";
    terminal::cursor_up(out, e.cursor_row - top);
    if (top == 0 && e.origin_column > 0) out += "\x1b[" + std::to_string(e.origin_column) + "C";
    terminal::clear_below(out);
    int32_t from = top;
    if (cursor_row < top) {
        from = cursor_row;
        e.origin_row = -cursor_row;
        if (from == 0 && e.origin_column > 0) out += "\x1b[" + std::to_string(e.origin_column) + "C";
    }
    int32_t last = std::min(last_row, cursor_row + screen_rows() - 1);
    size_t begin = p.row_start(from);
    out.append(p.bytes, begin, p.row_start(last + 1) - begin);
    bool whole = last == last_row;
    place_cursor(out, e, p.cursor, whole ? finish_at(out, e, p.end) : reached(e, last));
    e.shown_end = whole ? p.end : -1;
    terminal::write(out);
}

// A character added at the end of the line is written alone.
void append(Editor& e, char32_t c) {
    e.text += c;
    e.cursor = e.text.size();
    std::string out;
    int32_t end = e.shown_end + line_layout::place_char(out, c, e.hidden, e.shown_end, terminal::columns());
    place_cursor(out, e, end, finish_at(out, e, end));
    e.shown_end = end;
    terminal::write(out);
}

void set_text(Editor& e, std::u32string text) {
    e.text = std::move(text);
    e.cursor = e.text.size();
}

std::u32string history_line(const Editor& e, int32_t at) {
    if (cell::type(e.history) != T_BLOCK || uint32_t(at) >= block::buffer_length(e.history)) return U"";
    const Cell* value = block::cell_at(e.history, uint32_t(at));
    return cell::type(value) == T_STRING ? completion::text_of(value) : U"";
}

int32_t history_length(const Editor& e) {
    return cell::type(e.history) == T_BLOCK ? int32_t(block::buffer_length(e.history)) : 0;
}

// Up shows older lines, Down newer ones; past either end the line is empty.
void history_up(Editor& e) {
    if (e.history_at >= history_length(e) - 1) {
        set_text(e, U"");
    } else {
        set_text(e, history_line(e, ++e.history_at));
    }
}

void history_down(Editor& e) {
    if (e.history_at < 0) {
        set_text(e, U"");
    } else {
        set_text(e, history_line(e, e.history_at--));
    }
}

// Before the editor leaves the line for what comes below it, the line's end
// is drawn if the window onto a tall line left it out, and the cursor goes to
// column 0 of the row under the line.
void leave_line(std::string& out, Editor& e) {
    if (e.shown_end < 0) {
        e.cursor = e.text.size();
        refresh(e);
    }
    terminal::cursor_down(out, e.shown_end / terminal::columns() - e.cursor_row);
    out += "\r\n";
    reached(e, e.shown_end / terminal::columns() + 1);
}

// The candidates in columns under the line, then the prompt drawn anew below.
void list_candidates(Editor& e, const std::vector<std::u32string>& listed) {
    int32_t columns = terminal::columns();
    int32_t widest = 0;
    std::vector<line_layout::Placed> shown;
    for (const std::u32string& c : listed) {
        shown.push_back(line_layout::place("", c, c.size(), false, 0, 1 << 30));
        widest = std::max(widest, shown.back().end);
    }
    int32_t per_row = std::max(1, columns / (widest + 2));
    std::string out;
    leave_line(out, e);
    int32_t row = e.origin_row + e.shown_end / columns + 1;  // on the screen
    for (size_t i = 0; i < shown.size(); i++) {
        bool last_in_row = (i + 1) % size_t(per_row) == 0 || i + 1 == shown.size();
        if (shown[i].end > columns) shown[i].bytes = "...";
        out += shown[i].bytes;
        if (last_in_row) out += "\r\n", row = std::min(row + 1, screen_rows() - 1);
        else out.append(size_t(widest + 2 - shown[i].end), ' ');
    }
    terminal::write(out);
    e.origin_row = row;
    e.cursor_row = 0;
    e.origin_column = 0;
}

// Hidden input is never completed: the candidates would show what was typed.
void complete(Editor& e) {
    completion::Answer answer;
    if (e.hidden || !completion::ask(e.text, e.cursor, &answer)) {
        e.text.insert(e.cursor++, 1, U'\t');
        refresh(e);
        return;
    }
    if (!answer.listed.empty()) list_candidates(e, answer.listed);
    e.text = answer.line;
    e.cursor = answer.cursor;
    refresh(e);
}

void remove_at(Editor& e, size_t at, size_t count) {
    e.text.erase(at, count);
    refresh(e);
}

Step on_key(Editor& e, int32_t key) {
    switch (key) {
    case '\t': complete(e); return Step::GO_ON;
    case keys::ENTER:
    case '\n': e.entered = true; return Step::DONE;
    case keys::BACKSPACE:
        if (e.cursor > 0) remove_at(e, --e.cursor, 1);
        return Step::GO_ON;
    case keys::LEFT:
    case CTRL_B:
        if (e.cursor > 0) e.cursor--, refresh(e);
        return Step::GO_ON;
    case keys::RIGHT:
    case CTRL_F:
        if (e.cursor < e.text.size()) e.cursor++, refresh(e);
        return Step::GO_ON;
    case keys::UP:
    case CTRL_P: history_up(e), refresh(e); return Step::GO_ON;
    case keys::DOWN:
    case CTRL_N: history_down(e), refresh(e); return Step::GO_ON;
    case keys::HOME:
    case CTRL_A: e.cursor = 0, refresh(e); return Step::GO_ON;
    case keys::END:
    case CTRL_E: e.cursor = e.text.size(), refresh(e); return Step::GO_ON;
    case keys::DELETE:
        if (e.cursor < e.text.size()) remove_at(e, e.cursor, 1);
        return Step::GO_ON;
    case CTRL_K:
        if (e.cursor < e.text.size()) remove_at(e, e.cursor, e.text.size() - e.cursor);
        return Step::GO_ON;
    case CTRL_D:
        if (e.cursor < e.text.size()) remove_at(e, e.cursor, 1);
        else if (e.text.empty()) return set_text(e, U"q"), Step::DONE;
        return Step::GO_ON;
    case CTRL_C: set_text(e, U"q"); return Step::DONE;
    case keys::ESC: e.text += char32_t(keys::ESC); return Step::DONE;
    default:
        if (key < 32) return Step::GO_ON;
        if (e.cursor == e.text.size() && e.shown_end >= 0) {
            append(e, char32_t(key));
        } else {
            e.text.insert(e.cursor++, 1, char32_t(key));
            refresh(e);
        }
        return Step::GO_ON;
    }
}

// The window changed: the terminal rewrapped what it shows, so the cursor's
// row is counted again in the new width before the next redraw; the cursor
// is taken to have stayed on the screen.
void on_resize(Editor& e) {
    terminal::update_size();
    line_layout::Placed p = line_layout::place(e.prompt, e.text, e.cursor, e.hidden, e.origin_column,
                                               terminal::columns());
    e.cursor_row = p.cursor / terminal::columns();
    e.origin_column = std::min(e.origin_column, terminal::columns() - 1);
    e.origin_row = std::clamp(e.origin_row, -e.cursor_row, screen_rows() - 1 - e.cursor_row);
    refresh(e);
}

bool read_byte(Editor& e, uint8_t* byte) {
    if (!e.pending.empty()) {
        *byte = uint8_t(e.pending[0]);
        e.pending.erase(0, 1);
        return true;
    }
    return platform::terminal::read_some(STDIN, byte, 1) == 1;
}

// The next key's step: a lone ESC that no byte follows soon is the Esc key.
Step next(Editor& e, keys::Decoder& d) {
    int32_t got[2];
    uint32_t n = 0;
    if (keys::is_pending(d) && e.pending.empty() && !platform::terminal::wait_readable(STDIN, ESC_WAIT_MS)) {
        n = keys::flush(d, got) ? 1 : 0;
    } else {
        while (e.pending.empty() && !platform::terminal::wait_input_or_resize(STDIN)) {
            platform::terminal::take_resized();
            on_resize(e);
        }
        uint8_t byte;
        if (!read_byte(e, &byte)) return Step::ENDED;
        n = keys::feed(d, byte, got);
    }
    if (platform::terminal::take_resized()) on_resize(e);
    for (uint32_t i = 0; i < n; i++) {
        Step s = on_key(e, got[i]);
        if (s != Step::GO_ON) return s;
    }
    return Step::GO_ON;
}

// The origin is where the cursor stands, from the answer "ESC[row;colR" to a
// cursor position query; bytes typed before the answer are kept as input.
// The top left cell when the terminal does not answer or standard output is
// no terminal: the row only matters once a line outgrows the window, and by
// then the rows it scrolled tell where it is.
void query_origin(Editor& e) {
    e.origin_column = e.origin_row = 0;
    if (!platform::terminal::is_tty(1)) return;  // the query would land in a file
    terminal::write("\x1b[6n");
    std::string got;
    while (platform::terminal::wait_readable(STDIN, QUERY_WAIT_MS)) {
        uint8_t byte;
        if (platform::terminal::read_some(STDIN, &byte, 1) != 1) break;
        got += char(byte);
        size_t start = got.rfind("\x1b[");
        if (byte != 'R' || start == std::string::npos) continue;
        size_t semi = got.find(';', start);
        if (semi == std::string::npos) continue;
        int32_t row = std::atoi(got.c_str() + start + 2), column = std::atoi(got.c_str() + semi + 1);
        e.pending += got.substr(0, start);
        e.origin_column = std::clamp(column - 1, 0, terminal::columns() - 1);
        e.origin_row = std::clamp(row - 1, 0, screen_rows() - 1);
        return;
    }
    e.pending += got;
}

bool is_same_text(const Cell* a, const std::u32string& text) {
    if (cell::type(a) != T_STRING || string::get_abs_length(a) != text.size()) return false;
    for (uint32_t i = 0; i < text.size(); i++) {
        if (string::char_at(a, i) != text[i]) return false;
    }
    return true;
}

// The history keeps the caller's string itself; hidden and empty lines and a
// repeat of the newest line are left out.
void add_history(const Cell* line, const Cell* history, const Editor& e) {
    if (e.hidden || e.text.empty()) return;
    Cell hist = *history;
    cell::set_series_index(&hist, 0);
    if (block::buffer_length(&hist) > 0) {
        Cell newest = *block::cell_at(&hist, 0);
        cell::set_series_index(&newest, 0);
        if (is_same_text(&newest, e.text)) return;
    }
    Cell value = *line;
    cell::set_series_index(&value, 0);
    block::insert_value(&hist, &value, true, false);
}

Step edit(Editor& e) {
    terminal::update_size();
    query_origin(e);
    refresh(e);
    keys::Decoder d;
    Step step;
    while ((step = next(e, d)) == Step::GO_ON) {}
    std::string out;
    if (step == Step::DONE) {  // below the line's last row, whatever the cursor's
        leave_line(out, e);
    } else {
        out = "\r\n";
    }
    terminal::write(out);
    terminal::update_size();  // a resize whose signal the last key overtook
    return step;
}

}  // namespace

bool read(const Cell* line, const Cell* prompt, const Cell* history, bool hidden) {
    Editor e;
    e.pending = std::move(typed_ahead);
    typed_ahead.clear();
    e.prompt = utf8::text(prompt);
    e.hidden = hidden;
    e.history = history;
    Step step = Step::GO_ON;
    {
        terminal::RawMode raw;
        if (!raw.on) {  // a terminal that refuses raw mode still reads lines
            typed_ahead = std::move(e.pending);
            terminal::write(e.prompt);
            return terminal::stdin_readline(line);
        }
        step = edit(e);
        typed_ahead = std::move(e.pending);
    }
    SeriesBuffer* b = string::buffer_of(line);
    for (char32_t cp : e.text) b = string::append_char(b, uint32_t(cp));
    if (step == Step::ENDED) {
        terminal::state.ended = e.text.empty();
        return !terminal::state.ended;
    }
    terminal::state.ended = false;
    if (e.entered) add_history(line, history, e);
    return true;
}

}  // namespace line_reader
}  // namespace zel
