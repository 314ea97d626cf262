// Painting: the window being shown is rendered into the cell buffer and
// written to the terminal as text with SGR sequences, in one write per frame.
// The first frame (and any after the terminal's picture was lost: a print,
// a new size) is written whole; later frames write only the cells that
// changed, with the cursor moved to each run of them.
//
// Full-screen windows draw from the home position of the alternate screen;
// inline windows draw below the console's cursor, in place. Without a
// terminal the frame is rendered all the same (the buffer takes the console's
// size) and nothing is written, so everything runs headless. When the
// environment names a file in ZEL_VIEW_DUMP, each frame is also written there
// as text: a test seam, not a feature. Its record of a frame is the line
// `frame N WxH caret X Y` (or `caret none`), a line per row (trailing
// blanks trimmed, masked cells as `*`), a `style ROW COL LEN fg XXXXXXXX bg
// XXXXXXXX attrs XXX` line for each run of coloured or attributed cells,
// then `end`; the first frame of a process makes the file anew.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "view/cells.h"
#include "view/widget_tree.h"

namespace zel {
namespace view {

struct Screen {
    int32_t columns = 80, rows = 24;  // terminal size
    bool active = false;              // the terminal is the view's: frames are written to it
    bool cursor_hidden = false;
    bool full_screen = false;         // the current window owns the terminal
    bool redraw = false;              // a repaint is due
    bool painted = false;             // the terminal shows the last frame
    int32_t rows_above = 0;           // inline: rows from the area's top to the cursor
    int32_t cursor_x = -1;            // cursor column after the last frame, -1 unknown
    int32_t caret_x = -1, caret_y = -1;  // set by face rendering, -1 none
    int32_t origin_col = 0, origin_row = 0;
    uint32_t frames = 0;
    int dump_fd = -2;  // the frame dump: -2 not looked up yet, -1 none
    std::string out;               // the bytes of one frame
    std::vector<CharCell> shown;   // what the terminal shows
    int32_t shown_width = 0, shown_height = 0;
    // Where a frame's bytes go, in one call; null: standard output.
    void (*sink)(const char* bytes, size_t count) = nullptr;
};
extern Screen screen;

// Writes bytes to the terminal in one call, through the sink when one is
// set, else to standard output after the runtime's buffered output.
void write_terminal(const char* bytes, size_t count);
// Measures the terminal (standard output, else input); 80 x 24 when neither
// is a terminal. False when no size could be read.
bool read_size();
// The buffer sized to the window's content, at most the terminal's size.
void size_buffer(const WindowRecord& window);
// The window widget's offset and far corner copied into its record, and the
// buffer sized to it.
void set_window_bounds(Widget* window);
// Renders the widget and, in pane order, its shown descendants, each at its
// absolute offset.
void render_tree(Widget* w);
// Once per frame: when a repaint is due, renders the current window and
// paints it.
void refresh();
// Writes the buffer to the terminal (see above) and records what it shows.
void paint();
// Places an inline area so that it fits above the terminal's last row.
void fix_origin();
// Appends the SGR sequences that turn the terminal's pen from one cell's
// attributes and colours into another's.
void emit_sgr_diff(std::string& out, const CharCell& from, const CharCell& to);
// Is the caret shown: the focused widget wants it and rendering placed it.
bool caret_shown();

}  // namespace view
}  // namespace zel
