// The pixel algorithms and plane geometry: quadrilateral membership, the
// rectangle copy, resampling into quadrilaterals, YCbCr frames, and drawing
// an image into points.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "datatypes/image.h"
#include "datatypes/image_pixels.h"
#include "core/exits.h"
#include "core/stack.h"
#include "core/word.h"
#include "core/error.h"
#include "datatypes/pair.h"
#include "kernel/temp_roots.h"

namespace zel {
namespace {

// Builds a w by h buffer of opaque pixels that differ by index, so a test can tell which source
// pixel ended up where. Pixel i is i*0x010203 with the top byte forced to 0xFF; index 2 gives
// 0xFF020406. The size is multiplied as size_t so the product cannot overflow int32_t.
std::vector<uint32_t> numbered(int32_t w, int32_t h) {
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (size_t i = 0; i < px.size(); i++) px[i] = 0xFF000000u | uint32_t(i * 0x010203);
    return px;
}

// The corners run (0,0), (w,0), (w,h), (0,h): x values in the first array and y values in the
// second, in the same order.
quad::Quad rectangle(float w, float h) { return {{0, w, w, 0}, {0, 0, h, h}}; }

TEST(ImagePixelsTest, PointsOnEdgesAreInside) {
    // The border counts as inside: corners and points on the right and bottom edges pass, while
    // points just beyond them (4.5, -0.1, 3.1) fail.
    quad::Quad q = rectangle(4, 3);
    EXPECT_TRUE(quad::is_contains(q, {0, 0}));
    EXPECT_TRUE(quad::is_contains(q, {4, 1}));
    EXPECT_TRUE(quad::is_contains(q, {2, 3}));
    EXPECT_TRUE(quad::is_contains(q, {2, 1}));
    EXPECT_FALSE(quad::is_contains(q, {4.5, 1}));
    EXPECT_FALSE(quad::is_contains(q, {-0.1, 1}));
    EXPECT_FALSE(quad::is_contains(q, {2, 3.1}));
}

TEST(ImagePixelsTest, VectorRoutines) {
    vec2::Vec v{3, 4};
    // (3,4) has length 5. normalize divides in place by that length, so x becomes 3/5 = 0.6.
    EXPECT_DOUBLE_EQ(vec2::length(v), 5);
    vec2::normalize(v);
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    // The line through (0,1) and (10,1) is y = 1, so the point (2,5) lies 5 - 1 = 4 away from it.
    EXPECT_DOUBLE_EQ(vec2::distance_to_line({2, 5}, {0, 1}, {10, 1}), 4);
    // For a point off the line, exactly one of the two cross-product signs holds, so the results
    // must differ.
    EXPECT_TRUE(vec2::is_cross_positive({1, 1}, {0, 0}, {1, 0}) != vec2::is_cross_negative({1, 1}, {0, 0}, {1, 0}));
    quad::Quad q = rectangle(2, 2);
    // Mirroring about x = 0 maps corner 1 from x = 2 to x = -2.
    quad::mirror_x(q, 0);
    EXPECT_EQ(q.x[1], -2);
}

TEST(ImagePixelsTest, CopyRectClipsAndRefusesOutsideCorners) {
    std::vector<uint32_t> src = numbered(3, 2), out(6, 0);
    // A corner at x = 3 equals the width, so it lies outside and the copy is refused. The negative
    // x on the next line is refused the same way.
    EXPECT_FALSE(pixels::copy_rect(src.data(), 3, 2, 3, 0, 1, 1, out.data()));
    EXPECT_FALSE(pixels::copy_rect(src.data(), 3, 2, -1, 0, 1, 1, out.data()));
    // The asked 5x5 at (1,0) is clipped to 3-1 = 2 columns and 2 rows. out[2] is then row 1,
    // column 1 of the source, which is index 1*3+1 = 4.
    ASSERT_TRUE(pixels::copy_rect(src.data(), 3, 2, 1, 0, 5, 5, out.data()));
    EXPECT_EQ(out[0], src[1]);
    EXPECT_EQ(out[1], src[2]);
    EXPECT_EQ(out[2], src[4]);  // rows packed at the clipped width of 2
    EXPECT_EQ(out[3], src[5]);
}

TEST(ImagePixelsTest, ResamplingIntoItsOwnRectangleGivesTheSource) {
    std::vector<uint32_t> src = numbered(4, 3);
    pixels::Placement p;
    // A quadrilateral equal to the source bounds gives an identity copy placed at (0,0) with the
    // source size.
    std::vector<uint32_t> out = pixels::resample_quad(src.data(), 4, 3, rectangle(4, 3), &p);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.width, 4);
    EXPECT_EQ(p.height, 3);
    EXPECT_EQ(out, src);
    // A source of width 0 yields an empty vector rather than a placement.
    EXPECT_TRUE(pixels::resample_quad(src.data(), 0, 3, rectangle(4, 3), &p).empty());
}

TEST(ImagePixelsTest, ResizeDoublesAndBlends) {
    std::vector<uint32_t> src{0xFF000000u, 0xFF0000FEu};
    // Doubling 2x1 to 4x1 interpolates between neighbours: out[1] lies half way between blue 0x00
    // and 0xFE, which is 0x7F. out[3] is left unchecked.
    std::vector<uint32_t> out = pixels::resize(src.data(), 2, 1, 4, 1);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], src[0]);
    EXPECT_EQ(out[1], 0xFF00007Fu);  // half way between the two
    EXPECT_EQ(out[2], src[1]);
}

// Each target pixel takes the source pixel under its centre.
TEST(ImagePixelsTest, NearestNeighbourScaling) {
    // picked lists, row by row, the source index each target pixel must copy. Take {2,1,3,1}: the
    // target centres 0.5, 1.5 and 2.5 times 2/3 give 0.33, 1 and 1.67, so the indexes are 0, 1 and
    // 1. For {4,4,2,2}, the centre (0.5,0.5) times 2 is (1,1), so index 5.
    struct Case {
        uint32_t sw, sh, w, h;
        std::vector<uint32_t> picked;  // source index of each target pixel
    };
    const Case cases[] = {
        {1, 1, 3, 2, {0, 0, 0, 0, 0, 0}},
        {3, 2, 1, 1, {4}},
        {3, 2, 3, 2, {0, 1, 2, 3, 4, 5}},
        {3, 2, 6, 1, {3, 3, 4, 4, 5, 5}},
        {2, 1, 3, 1, {0, 1, 1}},
        {3, 1, 2, 2, {0, 2, 0, 2}},
        {4, 4, 2, 2, {5, 7, 13, 15}},
    };
    for (const Case& c : cases) {
        // scale_nearest writes into a caller-sized buffer of w*h pixels and returns nothing.
        std::vector<uint32_t> src = numbered(int32_t(c.sw), int32_t(c.sh)), out(c.w * c.h, 0);
        pixels::scale_nearest(src.data(), c.sw, c.sh, out.data(), c.w, c.h);
        std::vector<uint32_t> want;
        for (uint32_t k : c.picked) want.push_back(src[k]);
        EXPECT_EQ(out, want) << c.sw << "x" << c.sh << " to " << c.w << "x" << c.h;
    }
    // Doubling and halving again gives the source back.
    std::vector<uint32_t> src = numbered(3, 2), big(24), back(6);
    // Upscaling 3x2 to 6x4 repeats each pixel in a 2x2 block. Halving then samples centre 0.5*2 =
    // 1, which still lies inside the first block.
    pixels::scale_nearest(src.data(), 3, 2, big.data(), 6, 4);
    pixels::scale_nearest(big.data(), 6, 4, back.data(), 3, 2);
    EXPECT_EQ(back, src);
}

// Scaled images: the size asked for, a side of 0 or a source without pixels
// gives an image without pixels, and a side above 65,535 is refused.
TEST(ImagePixelsTest, PushScaled) {
    Cell img;
    // The held cell stays reachable by the collector while push_scaled allocates the new images.
    temp_roots::Hold hold(&img);
    image::init_cell(&img, 3, 2);
    std::vector<uint32_t> src = numbered(3, 2);
    std::copy(src.begin(), src.end(), image::pixels(&img));
    // push_scaled leaves its results on the data stack. The saved top is restored later so these
    // pushes do not leak into other tests.
    Cell* saved = stack::reg.top;
    // A 1x1 target samples the source centre (1.5, 1), which is index 1*3+1 = 4.
    Cell* down = image::push_scaled(&img, 1, 1);
    EXPECT_EQ(down, stack::last());
    ASSERT_EQ(image::count(down), 1u);
    EXPECT_EQ(image::pixels(down)[0], src[4]);
    Cell* back = image::push_scaled(down, 3, 2);
    EXPECT_EQ(image::width(back), 3u);
    EXPECT_EQ(image::height(back), 2u);
    EXPECT_EQ(std::vector<uint32_t>(image::pixels(back), image::pixels(back) + 6), std::vector<uint32_t>(6, src[4]));
    // A side of 0 allocates no pixel series (node 0) but keeps the other side, here a height of 2.
    Cell* flat = image::push_scaled(&img, 0, 2);
    EXPECT_EQ(cell::series_node(flat), 0u);
    EXPECT_EQ(image::width(flat), 0u);
    EXPECT_EQ(image::height(flat), 2u);
    Cell empty;
    image::init_cell(&empty, 0, 0);
    // A source with no pixels gives an empty image whatever size is asked.
    Cell* none = image::push_scaled(&empty, 2, 2);
    EXPECT_EQ(cell::series_node(none), 0u);
    EXPECT_EQ(image::count(none), 0u);
    EXPECT_EQ(image::width(none), 0u);
    stack::reg.top = saved;
    Cell try_word = word::intern("try");
    // Entering a try frame lets catch_error take the thrown error, which lands on the stack top
    // with a code field.
    stack::enter_try(&try_word);
    // 65536 is one above the largest allowed side.
    ASSERT_TRUE(exits::catch_error([&] { image::push_scaled(&img, 65536, 1); }));
    EXPECT_EQ(cell::get_int(error::field(stack::top(), error::FIELD_CODE)), int32_t(Err::script_out_of_range));
    stack::reg.top = saved;
}

TEST(ImagePixelsTest, NeutralChromaGivesGrey) {
    // A frame of two pixel pairs, each pair laid out as Y, U, Y, V. With both chroma bytes at 128,
    // each pixel becomes grey with every channel equal to its Y: 10 gives 0x0A0A0A and 200 gives
    // 0xC8C8C8.
    const uint8_t frame[] = {10, 128, 200, 128, 0, 128, 255, 128};
    uint32_t out[4];
    pixels::yuy2_to_rgb(4, 1, frame, out);
    EXPECT_EQ(out[0], 0xFF0A0A0Au);
    EXPECT_EQ(out[1], 0xFFC8C8C8u);
    EXPECT_EQ(out[2], 0xFF000000u);
    EXPECT_EQ(out[3], 0xFFFFFFFFu);
}

TEST(ImagePixelsTest, TransformPlacesMirrorsAndCounts) {
    // points holds up to four pair cells. The count passed to transform says how many of them are
    // used.
    Cell img, result, points[4];
    temp_roots::Hold hold_img(&img), hold_result(&result);
    image::init_cell(&img, 2, 2);
    std::vector<uint32_t> src = numbered(2, 2);
    std::copy(src.begin(), src.end(), image::pixels(&img));
    pixels::Placement p;
    pair::init_cell(&points[0], 5, 6);
    // One point places the image unscaled at that point, so the placement is (5,6) with width 2
    // and the pixels are copied as they are.
    image::transform(&img, nullptr, nullptr, points, 1, &result, &p);
    ASSERT_EQ(cell::type(&result), T_IMAGE);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 6);
    EXPECT_EQ(p.width, 2);
    EXPECT_EQ(image::pixels(&result)[3], src[3]);
    pair::init_cell(&points[0], 4, 0);
    pair::init_cell(&points[1], 0, 4);
    // Two points span a box. Here x runs from 4 down to 0, which the placement reports as the
    // negative width -4.
    image::transform(&img, nullptr, nullptr, points, 2, &result, &p);
    EXPECT_EQ(p.width, -4);  // mirrored left to right
    EXPECT_EQ(p.height, 4);
    // With no points, transform produces none instead of an image.
    image::transform(&img, nullptr, nullptr, points, 0, &result, &p);
    EXPECT_EQ(cell::type(&result), T_NONE);
}

}  // namespace
}  // namespace zel
