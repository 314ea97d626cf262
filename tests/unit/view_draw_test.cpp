// The DRAW shapes cut to their clip rectangle: each must write exactly what
// the plain step-by-step walk writes inside the rectangle, and nothing
// outside it, however far the shape reaches.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "view/draw.h"

namespace zel {
namespace {

constexpr uint32_t PEN = 0xFF000001, FILL = 0xFF000002, PAPER = 0xFFFFFFFF;

struct Pixels {
    int32_t width, height;
    std::vector<uint32_t> px;
    Pixels(int32_t w, int32_t h) : width(w), height(h), px(size_t(w) * size_t(h), PAPER) {}
    view::Raster raster(view::Rect clip, int32_t ox, int32_t oy, bool pen, bool fill) {
        return view::Raster{nullptr, px.data(), width, height, clip, ox, oy, pen, fill, PEN, FILL};
    }
    uint32_t at(int64_t x, int64_t y) const { return px[size_t(y) * size_t(width) + size_t(x)]; }
};

// The walks written out as they are specified, on a grid large enough for
// the whole shape, offset by (ox, oy).
struct Reference {
    Pixels grid;
    int64_t ox, oy;
    void set(int64_t x, int64_t y, uint32_t c) {
        x += ox, y += oy;
        if (x >= 0 && y >= 0 && x < grid.width && y < grid.height) grid.px[size_t(y) * size_t(grid.width) + size_t(x)] = c;
    }
    void line(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = -(y1 > y0 ? y1 - y0 : y0 - y1);
        int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
        for (;;) {
            set(x0, y0, PEN);
            if (x0 == x1 && y0 == y1) break;
            int64_t e2 = 2 * err;
            if (e2 >= dy) err += dy, x0 += sx;
            if (e2 <= dx) err += dx, y0 += sy;
        }
    }
    // Every point: its outline, then the fill from it to the centre column.
    void point(int64_t cx, int64_t px, int64_t py, bool pen, bool fill) {
        if (pen) set(px, py, PEN);
        if (!fill) return;
        if (px < cx)
            for (int64_t x = px + 1; x <= cx; x++) set(x, py, FILL);
        else
            for (int64_t x = cx; x < px; x++) set(x, py, FILL);
    }
    void ellipse(int64_t cx, int64_t cy, int64_t rx, int64_t ry, bool pen, bool fill) {
        int64_t x = -rx, y = 0, dx = (2 * x + 1) * ry * ry, dy = x * x, err = dx + dy;
        while (x <= 0) {
            point(cx, cx - x, cy + y, pen, fill);
            point(cx, cx + x, cy + y, pen, fill);
            point(cx, cx + x, cy - y, pen, fill);
            point(cx, cx - x, cy - y, pen, fill);
            int64_t e2 = 2 * err;
            if (e2 >= dx) x++, dx += 2 * ry * ry, err += dx;
            if (e2 <= dy) y++, dy += 2 * rx * rx, err += dy;
        }
        while (y < ry) {
            y++;
            point(cx, cx, cy + y, pen, false);
            point(cx, cx, cy - y, pen, false);
        }
    }
};

// The clipped shape on a 40x30 target cut to clip, against the reference
// on a grid that holds the whole shape.
void expect_same(const Pixels& clipped, const Reference& ref, view::Rect clip) {
    for (int32_t y = 0; y < clipped.height; y++)
        for (int32_t x = 0; x < clipped.width; x++) {
            bool in = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
            uint32_t want = in ? ref.grid.at(x + ref.ox, y + ref.oy) : PAPER;
            ASSERT_EQ(clipped.at(x, y), want) << "at " << x << "," << y;
        }
}

TEST(ViewDraw, ClippedLinesVisitTheWalksPoints) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(-60, 100);
    const view::Rect clips[] = {{0, 0, 40, 30}, {5, 3, 17, 20}, {39, 29, 40, 30}, {10, 10, 10, 12}};
    for (int n = 0; n < 400; n++) {
        int64_t x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
        const view::Rect& clip = clips[n % 4];
        Pixels target(40, 30);
        view::Raster r = target.raster(clip, 3, -2, true, false);
        view::draw_line(r, x0, y0, x1, y1);
        Reference ref{Pixels(300, 300), 100, 100};
        ref.line(x0 + 3, y0 - 2, x1 + 3, y1 - 2);
        SCOPED_TRACE(testing::Message() << x0 << "," << y0 << " " << x1 << "," << y1);
        expect_same(target, ref, clip);
    }
}

TEST(ViewDraw, ClippedEllipsesWriteWhatTheWalkWrites) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> centre(-20, 60), radius(0, 30);
    const view::Rect clips[] = {{0, 0, 40, 30}, {4, 6, 33, 21}};
    for (int n = 0; n < 300; n++) {
        int64_t cx = centre(rng), cy = centre(rng), rx = radius(rng), ry = radius(rng);
        bool pen = n % 3 != 1, fill = n % 3 != 0;
        const view::Rect& clip = clips[n % 2];
        Pixels target(40, 30);
        view::Raster r = target.raster(clip, 0, 0, pen, fill);
        view::draw_ellipse(r, cx, cy, rx, ry);
        Reference ref{Pixels(300, 300), 100, 100};
        ref.ellipse(cx, cy, rx, ry, pen, fill);
        SCOPED_TRACE(testing::Message() << cx << "," << cy << " radii " << rx << "," << ry);
        expect_same(target, ref, clip);
    }
}

// Shapes a billion cells across: only the clip is written, the filled
// inside of a huge circle covers it, and each is drawn in a few rows' time.
TEST(ViewDraw, FarShapesStayInTheClip) {
    const view::Rect clip{2, 2, 12, 8};
    Pixels target(20, 10);
    view::Raster r = target.raster(clip, 2, 2, true, true);
    view::draw_ellipse(r, 5, 5, 200000000, 100000000);
    for (int32_t y = 0; y < 10; y++)
        for (int32_t x = 0; x < 20; x++) {
            bool in = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
            EXPECT_EQ(target.at(x, y), in ? FILL : PAPER) << x << "," << y;
        }
    view::draw_line(r, -1000000000, 0, 5, 0);
    view::draw_line(r, 2000000000, -2000000000, -2000000000, 2000000000);
    view::draw_box(r, -2000000000, -2000000000, 2000000000, 2000000000);
    const int64_t xs[3] = {-2000000000, 2000000000, 0}, ys[3] = {-2000000000, 0, 2000000000};
    view::draw_triangle(r, xs, ys);
    for (int32_t y = 0; y < 10; y++)
        for (int32_t x = 0; x < 20; x++)
            if (!(x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)) {
                EXPECT_EQ(target.at(x, y), PAPER);
            }
    // The long line's visible part: the face's top row from its left edge.
    Pixels fresh(20, 10);
    view::Raster q = fresh.raster(clip, 2, 2, true, false);
    view::draw_line(q, -1000000000, 0, 5, 0);
    for (int32_t x = 0; x < 20; x++) EXPECT_EQ(fresh.at(x, 2), x >= 2 && x <= 7 ? PEN : PAPER) << x;
}

}  // namespace
}  // namespace zel
