// The DRAW dialect: a block of commands run against a target, either a
// face's cells at each render or an image's pixels through `draw`. The
// interpreter checks every command's arguments, keeps the pen and fill state
// and hands the shapes the backend draws (lines, boxes, triangles, circles,
// ellipses and, on cells, text) to the raster; every other command is
// checked and has no effect.
//
// Nothing here evaluates code: words are read, set-words are set, and a bad
// command ends the run with a failure the caller turns into an error (or
// drops, when `system/view/silent?` is on).
#pragma once
#include <cstdint>

#include "kernel/cell.h"
#include "view/render_face.h"

namespace zel {
namespace view {

// What the primitives write into: the cell buffer (outline points as full
// blocks in the pen colour, filled areas as spaces on the fill colour, box
// rings as box-drawing characters) or an image's pixels (every point in the
// pen or fill colour).
struct Raster {
    CharCell* cells;             // one of cells and pixels, the other null
    uint32_t* pixels;
    int32_t width, height;       // of the whole target
    Rect clip;                   // what may be written, inside the target
    int32_t origin_x, origin_y;  // where the drawing's 0x0 lies in the target
    bool pen_on, fill_on;
    uint32_t pen, fill;          // colour words (cells) or pixels
};

// The shapes, in drawing coordinates (moved by the origin). Each is cut to
// the clip rectangle before it is walked, so its cost follows what is
// visible, not its size.
void draw_line(Raster& r, int64_t x0, int64_t y0, int64_t x1, int64_t y1);
void draw_box(Raster& r, int64_t x0, int64_t y0, int64_t x1, int64_t y1);
void draw_triangle(Raster& r, const int64_t (&x)[3], const int64_t (&y)[3]);
// The ellipse walk around (cx, cy) with radii rx and ry.
void draw_ellipse(Raster& r, int64_t cx, int64_t cy, int64_t rx, int64_t ry);


// Where a run failed: the error (draw-invalid or draw-infinite) and the
// block at the failing value.
struct Failure {
    bool failed;
    bool infinite;  // a block met inside itself
    Cell at;        // the block at the failing value
};

// Runs the block on the face's cells at (x, y) within clip; flags are the
// face's render flags. A failure is answered, never raised.
Failure run_on_cells(view::Widget* w, const Cell* block, int32_t x, int32_t y, const view::Rect& clip, uint32_t flags);
// Runs the block on the image's pixels (an image without pixels is left as
// it is); raises draw-invalid or draw-infinite unless silent? is on.
void run_on_image(const Cell* image, const Cell* block);

// The draw hook of face rendering: a failure is reported once, as an error
// report on the output, and the face draws nothing more; silent? drops it.
void draw_face_block(view::Widget* w, const Cell* block, int32_t x, int32_t y, const view::Rect& clip, uint32_t flags);

}  // namespace view
}  // namespace zel
