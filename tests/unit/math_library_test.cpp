// The math functions the program defines in place of the C math library's
// (platform/math_library.cpp) against the library itself, opened by name:
// every result bit for bit, NaNs as NaNs, and the rounding mode as each side
// sets and reads it.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/shared_library.h"

namespace zel {
namespace {

// Constants used to build VALUES; TINY is the smallest subnormal.
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();
constexpr double TINY = std::numeric_limits<double>::denorm_min();
// Doubles just below 2^52 are spaced 0.5 apart, so TWO_52 - 0.5 is the largest value with a
// fractional part, and floor and fmod must handle that edge.
constexpr double TWO_52 = 4503599627370496.0;

// Signed zeros, halves, values beside 2^52, huge and subnormal numbers, infinities, and a quiet
// and a signaling NaN, crossed pairwise for the two-argument functions.
const double VALUES[] = {0.0,   -0.0,         0.5,           -0.5,         1.0,   -1.0,   1.5,   -1.5,
                         2.5,   -2.5,         TWO_52 - 0.5,  -TWO_52 + 0.5, TWO_52, -TWO_52, 1e300, -1e300,
                         TINY,  -TINY,        2.2e-308,      7.0,          -7.25, 1e-310, INF,   -INF,
                         NAN_,  0.1,          -123456.789,   9.007199254740993e15, std::numeric_limits<double>::signaling_NaN()};

// The library is opened once, on first use, and the same handle serves every later lookup.
platform::SharedLibrary& libm() {
    static platform::SharedLibrary lib = platform::open_shared_library("libm.so.6");
    return lib;
}

// Resolves the name to a pointer of type F*; a failure is recorded with the library's failure text
// and yields null, which callers then assert against.
template <typename F>
F* from_library(const char* name) {
    F* fn = nullptr;
    platform::resolve(&libm(), &fn, name);
    EXPECT_NE(fn, nullptr) << name << ": " << libm().failure;
    return fn;
}

// Compares bit patterns rather than values, so that -0.0 and 0.0 count as different.
uint64_t bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// NaNs may differ in sign and payload, so when the library answers NaN only NaN-ness is required;
// otherwise every bit must match.
void expect_same(double ours, double theirs, const char* what, double x, double y = 0) {
    if (std::isnan(theirs)) {
        EXPECT_TRUE(std::isnan(ours)) << what << "(" << x << ", " << y << ") = " << ours;
    } else {
        EXPECT_EQ(bits(ours), bits(theirs)) << what << "(" << x << ", " << y << "): " << ours << " against " << theirs;
    }
}

TEST(MathLibraryTest, ExactFunctionsAgreeWithTheLibrary) {
    auto lib_floor = from_library<double(double)>("floor");
    auto lib_sqrt = from_library<double(double)>("sqrt");
    auto lib_fmod = from_library<double(double, double)>("fmod");
    auto lib_fmax = from_library<double(double, double)>("fmax");
    auto lib_fmin = from_library<double(double, double)>("fmin");
    ASSERT_TRUE(lib_floor && lib_sqrt && lib_fmod && lib_fmax && lib_fmin);
    // Called through pointers, so that no call is expanded in line.
    double (*volatile our_floor)(double) = &::floor;
    double (*volatile our_sqrt)(double) = &::sqrt;
    double (*volatile our_fmod)(double, double) = &::fmod;
    double (*volatile our_fmax)(double, double) = &::fmax;
    double (*volatile our_fmin)(double, double) = &::fmin;
    // If the program's floor resolved to the library's, every comparison below would pass without
    // testing anything.
    ASSERT_NE(our_floor, lib_floor) << "the program's floor is the library's";
    for (double x : VALUES) {
        expect_same(our_floor(x), lib_floor(x), "floor", x);
        expect_same(our_sqrt(x), lib_sqrt(x), "sqrt", x);
        for (double y : VALUES) {
            expect_same(our_fmod(x, y), lib_fmod(x, y), "fmod", x, y);
            expect_same(our_fmax(x, y), lib_fmax(x, y), "fmax", x, y);
            expect_same(our_fmin(x, y), lib_fmin(x, y), "fmin", x, y);
        }
    }
}

// Functions the program leaves to the library must give the library's results through the ordinary
// std:: calls.
TEST(MathLibraryTest, LibraryFunctionsAreTheLibrarys) {
    auto lib_sin = from_library<double(double)>("sin");
    auto lib_pow = from_library<double(double, double)>("pow");
    auto lib_atan2 = from_library<double(double, double)>("atan2");
    ASSERT_TRUE(lib_sin && lib_pow && lib_atan2);
    // A volatile x keeps each call from being folded to a constant at compile time.
    for (volatile double x : VALUES) {
        expect_same(std::sin(x), lib_sin(x), "sin", x);
        expect_same(std::pow(x, 0.5), lib_pow(x, 0.5), "pow", x, 0.5);
        expect_same(std::atan2(x, -1.5), lib_atan2(x, -1.5), "atan2", x, -1.5);
        double s, c;
        sincos(x, &s, &c);
        expect_same(s, lib_sin(x), "sincos", x);
        expect_same(c, std::cos(x), "sincos", x);
    }
}

TEST(MathLibraryTest, RoundingModeAsTheLibrarySetsAndReadsIt) {
    auto lib_get = from_library<int()>("fegetround");
    auto lib_set = from_library<int(int)>("fesetround");
    ASSERT_TRUE(lib_get && lib_set);
    const int modes[] = {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO, FE_TONEAREST};
    volatile double one = 1.0, tiny = 0x1p-60;
    for (int mode : modes) {
        ASSERT_EQ(std::fesetround(mode), 0);
        EXPECT_EQ(lib_get(), mode);
        EXPECT_EQ(std::fegetround(), mode);
        // Under round-to-nearest, 1 + 2^-60 rounds back to 1; only upward rounding lifts it above
        // 1, and only downward rounding takes -1 - 2^-60 below -1.
        EXPECT_EQ(one + tiny > 1.0, mode == FE_UPWARD);
        EXPECT_EQ(-one - tiny < -1.0, mode == FE_DOWNWARD);
        // A mode set by the library must be the mode the program reads, which shows both sides
        // share one state.
        ASSERT_EQ(lib_set(mode == FE_TONEAREST ? FE_UPWARD : FE_TONEAREST), 0);
        EXPECT_EQ(std::fegetround(), mode == FE_TONEAREST ? FE_UPWARD : FE_TONEAREST);
    }
    std::fesetround(FE_TONEAREST);
    // An invalid mode is refused with a nonzero answer and leaves the current mode unchanged.
    EXPECT_NE(std::fesetround(0x123), 0);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

}  // namespace
}  // namespace zel
