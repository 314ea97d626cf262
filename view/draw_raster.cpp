// The shapes of the DRAW dialect on a raster of cells or pixels: Bresenham's
// line, the box with its ring, the scan-filled triangle and the midpoint
// ellipse walk. Each shape is cut to the clip rectangle before it is walked:
// a line visits only the steps of its major axis that lie inside, an ellipse
// only its visible rows once its radii are too large to walk, so a shape a
// billion cells long costs what its visible part costs.
#include <algorithm>
#include <cmath>

#include "view/draw.h"

namespace zel {
namespace view {

namespace {

using i128 = __int128;

constexpr uint32_t FULL_BLOCK = 0x2588;
constexpr uint32_t SPACE = 0x20;
// The box ring: corners, sides, top and bottom.
constexpr uint32_t TOP_LEFT = 0x250C, TOP_RIGHT = 0x2510, BOTTOM_LEFT = 0x2514, BOTTOM_RIGHT = 0x2518;
constexpr uint32_t SIDE = 0x2502, RULE = 0x2500;
// Radii from which an ellipse is drawn row by row from its equation instead
// of walked: the walk's error terms stay well inside 64 bits below it, and
// no terminal row is that long.
constexpr int64_t WALK_LIMIT = int64_t(1) << 15;

bool inside(const Raster& r, int64_t x, int64_t y) {
    return x >= r.clip.left && x < r.clip.right && y >= r.clip.top && y < r.clip.bottom;
}

// One cell or pixel in the pen colour: a cell keeps its background and
// attributes.
void put(Raster& r, int64_t x, int64_t y, uint32_t codepoint) {
    if (r.pixels) {
        r.pixels[size_t(y) * size_t(r.width) + size_t(x)] = r.pen;
        return;
    }
    const CharCell& c = r.cells[size_t(y) * size_t(r.width) + size_t(x)];
    put_char(int32_t(x), int32_t(y), codepoint, 1, r.pen, c.background, c.attrs & ~ATTR_CONTINUATION);
}

void outline(Raster& r, int64_t x, int64_t y) {
    if (r.pen_on && inside(r, x, y)) put(r, x, y, FULL_BLOCK);
}

// Columns x0..x1 of a row in the fill colour, cut to the clip: a cell keeps
// its foreground and attributes.
void fill_span(Raster& r, int64_t y, int64_t x0, int64_t x1) {
    if (!r.fill_on || y < r.clip.top || y >= r.clip.bottom) return;
    x0 = std::max<int64_t>(x0, r.clip.left);
    x1 = std::min<int64_t>(x1, r.clip.right - 1);
    for (int64_t x = x0; x <= x1; x++) {
        if (r.pixels) {
            r.pixels[size_t(y) * size_t(r.width) + size_t(x)] = r.fill;
            continue;
        }
        const CharCell& c = r.cells[size_t(y) * size_t(r.width) + size_t(x)];
        put_char(int32_t(x), int32_t(y), SPACE, 1, c.foreground, r.fill, c.attrs & ~ATTR_CONTINUATION);
    }
}

// The steps k in 0..n for which start + step * k lies in lo..hi (step is
// 1 or -1); empty when first > last.
void step_range(int64_t start, int64_t step, int64_t lo, int64_t hi, int64_t n, int64_t* first, int64_t* last) {
    int64_t a = step > 0 ? lo - start : start - hi, b = step > 0 ? hi - start : start - lo;
    *first = std::max<int64_t>(a, 0);
    *last = std::min(b, n);
}

// x + (x1 - x) * t / d, truncated toward zero, without overflow.
int64_t interpolate(int64_t x, int64_t x1, int64_t t, int64_t d) { return x + int64_t(i128(x1 - x) * t / d); }

// The four points (cx -+ x, cy +- y) of the walk in its order, each followed
// by the fill from the point to the centre column. A row's later points lie
// inside the span its first point filled, so only the first fills.
void quadrants(Raster& r, int64_t cx, int64_t cy, int64_t x, int64_t y, bool fill) {
    outline(r, cx - x, cy + y);
    if (fill) fill_span(r, cy + y, cx, cx - x - 1);
    outline(r, cx + x, cy + y);
    if (fill) fill_span(r, cy + y, cx + x + 1, cx);
    outline(r, cx + x, cy - y);
    if (fill) fill_span(r, cy - y, cx + x + 1, cx);
    outline(r, cx - x, cy - y);
    if (fill) fill_span(r, cy - y, cx, cx - x - 1);
}

// The integer midpoint walk of one quadrant, from (-rx, 0) to (0, ry), then
// the centre column up to the tip of a thin ellipse.
void walk_ellipse(Raster& r, int64_t cx, int64_t cy, int64_t rx, int64_t ry) {
    int64_t x = -rx, y = 0, rx2 = rx * rx, ry2 = ry * ry;
    int64_t dx = (2 * x + 1) * ry2, dy = x * x, err = dx + dy, filled = -1;
    while (x <= 0) {
        quadrants(r, cx, cy, x, y, y != filled);
        filled = y;
        int64_t e2 = 2 * err;
        if (e2 >= dx) {
            x++;
            dx += 2 * ry2;
            err += dx;
        }
        if (e2 <= dy) {
            y++;
            dy += 2 * rx2;
            err += dy;
        }
    }
    while (y < ry) {
        y++;
        outline(r, cx, cy + y);
        outline(r, cx, cy - y);
    }
}

// An ellipse too large to walk, row by row over the visible rows: each row's
// half width from the ellipse's equation, its outline the cells from that
// width in to just outside the next row's, the rest filled.
void ellipse_rows(Raster& r, int64_t cx, int64_t cy, int64_t rx, int64_t ry) {
    auto half_width = [&](int64_t y) -> int64_t {
        if (y > ry) return -1;
        double t = double(y) / double(ry);
        return int64_t(std::floor(double(rx) * std::sqrt(std::max(0.0, 1.0 - t * t)) + 0.5));
    };
    int64_t top = std::max<int64_t>(r.clip.top, cy - ry), bottom = std::min<int64_t>(r.clip.bottom - 1, cy + ry);
    for (int64_t row = top; row <= bottom; row++) {
        int64_t y = row < cy ? cy - row : row - cy;
        int64_t outer = half_width(y), inner = std::min(outer, half_width(y + 1) + 1);
        fill_span(r, row, cx - inner + 1, cx + inner - 1);
        if (!r.pen_on) continue;
        int64_t lo = std::max<int64_t>(cx - outer, r.clip.left), hi = std::min<int64_t>(cx - inner, r.clip.right - 1);
        for (int64_t x = lo; x <= hi; x++) outline(r, x, row);
        lo = std::max<int64_t>(cx + inner, r.clip.left);
        hi = std::min<int64_t>(cx + outer, r.clip.right - 1);
        for (int64_t x = lo; x <= hi; x++) outline(r, x, row);
    }
}

}  // namespace

// Bresenham's walk takes one point per step of its major axis, and the
// minor coordinate at step k is round-half-down of k * minor / major (its
// error term at a point depends on that point alone): so the steps outside
// the clip are never visited.
void draw_line(Raster& r, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    x0 += r.origin_x, x1 += r.origin_x, y0 += r.origin_y, y1 += r.origin_y;
    if (!r.pen_on) return;
    int64_t a = x1 > x0 ? x1 - x0 : x0 - x1, b = y1 > y0 ? y1 - y0 : y0 - y1;
    int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t first, last;
    if (a >= b) {
        step_range(x0, sx, r.clip.left, r.clip.right - 1, a, &first, &last);
        for (int64_t k = first; k <= last; k++) {
            int64_t j = a ? int64_t((i128(2) * b * k + a) / (i128(2) * a)) : 0;
            outline(r, x0 + sx * k, y0 + sy * j);
        }
    } else {
        step_range(y0, sy, r.clip.top, r.clip.bottom - 1, b, &first, &last);
        for (int64_t k = first; k <= last; k++) {
            int64_t i = int64_t((i128(2) * a * k + b) / (i128(2) * b));
            outline(r, x0 + sx * i, y0 + sy * k);
        }
    }
}

void draw_box(Raster& r, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    int64_t left = std::min(x0, x1) + r.origin_x, right = std::max(x0, x1) + r.origin_x;
    int64_t top = std::min(y0, y1) + r.origin_y, bottom = std::max(y0, y1) + r.origin_y;
    // A box cut by the target's far edges shows its ring there.
    right = std::min<int64_t>(right, r.width - 1);
    bottom = std::min<int64_t>(bottom, r.height - 1);
    int64_t col0 = std::max<int64_t>(left, r.clip.left), col1 = std::min<int64_t>(right, r.clip.right - 1);
    int64_t row0 = std::max<int64_t>(top, r.clip.top), row1 = std::min<int64_t>(bottom, r.clip.bottom - 1);
    for (int64_t y = row0; y <= row1; y++) {
        fill_span(r, y, col0, col1);
        if (!r.pen_on) continue;
        for (int64_t x = col0; x <= col1; x++) {
            uint32_t cp;
            if (y == top) cp = x == left ? TOP_LEFT : x == right ? TOP_RIGHT : RULE;
            else if (y == bottom) cp = x == left ? BOTTOM_LEFT : x == right ? BOTTOM_RIGHT : RULE;
            else if (x == left || x == right) cp = SIDE;
            else continue;
            put(r, x, y, cp);
        }
    }
}

void draw_triangle(Raster& r, const int64_t (&px)[3], const int64_t (&py)[3]) {
    int64_t x[3], y[3];
    for (int k = 0; k < 3; k++) x[k] = px[k] + r.origin_x, y[k] = py[k] + r.origin_y;
    int order[3] = {0, 1, 2};
    std::stable_sort(order, order + 3, [&](int a, int b) { return y[a] < y[b]; });
    int64_t xa = x[order[0]], ya = y[order[0]], xb = x[order[1]], yb = y[order[1]], xc = x[order[2]], yc = y[order[2]];
    if (r.fill_on) {
        int64_t first = std::max<int64_t>(ya, r.clip.top), last = std::min<int64_t>(yc, r.clip.bottom);
        for (int64_t row = first; row < last; row++) {
            int64_t long_x = interpolate(xa, xc, row - ya, yc - ya);
            int64_t short_x = row < yb ? interpolate(xa, xb, row - ya, yb - ya) : interpolate(xb, xc, row - yb, yc - yb);
            fill_span(r, row, std::min(long_x, short_x), std::max(long_x, short_x));
        }
    }
    for (int k = 0; k < 3; k++) draw_line(r, px[k], py[k], px[(k + 1) % 3], py[(k + 1) % 3]);
}

void draw_ellipse(Raster& r, int64_t cx, int64_t cy, int64_t rx, int64_t ry) {
    cx += r.origin_x, cy += r.origin_y;
    if (rx < 0 || ry < 0) return;
    if (cx + rx < r.clip.left || cx - rx >= r.clip.right || cy + ry < r.clip.top || cy - ry >= r.clip.bottom) return;
    if (rx < WALK_LIMIT && ry < WALK_LIMIT) walk_ellipse(r, cx, cy, rx, ry);
    else ellipse_rows(r, cx, cy, rx, ry);
}

}  // namespace view
}  // namespace zel
