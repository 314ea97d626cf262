// The C math library, opened on the first call of one of its functions
// instead of linked. Every library the executable links costs every run the
// dynamic loader's time to map it, relocate it and resolve its indirect
// functions (a tenth of a one-line script's start-up for this one), and most
// runs never compute a sine.
//
// The program's calls of these functions (its own and the C++ runtime's,
// which is linked in) bind to the definitions below, so the link does not
// need the library. Those that are exact and short are computed here: a
// square root, floor, the larger and smaller of two, a remainder, and the
// rounding mode, which the C++ runtime's number parsing reads and sets on
// every conversion. The others are the library's, looked up once.
#include <xmmintrin.h>
#include <emmintrin.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/shared_library.h"

namespace zel {
namespace platform {
namespace {

struct MathLibrary {
    double (*sin)(double);
    double (*cos)(double);
    double (*tan)(double);
    double (*asin)(double);
    double (*acos)(double);
    double (*atan)(double);
    double (*atan2)(double, double);
    double (*log)(double);
    double (*log10)(double);
    double (*pow)(double, double);
    void (*sincos)(double, double*, double*);
};

MathLibrary load() {
    MathLibrary m{};
    SharedLibrary lib = open_shared_library("libm.so.6");
    resolve(&lib, &m.sin, "sin");
    resolve(&lib, &m.cos, "cos");
    resolve(&lib, &m.tan, "tan");
    resolve(&lib, &m.asin, "asin");
    resolve(&lib, &m.acos, "acos");
    resolve(&lib, &m.atan, "atan");
    resolve(&lib, &m.atan2, "atan2");
    resolve(&lib, &m.log, "log");
    resolve(&lib, &m.log10, "log10");
    resolve(&lib, &m.pow, "pow");
    resolve(&lib, &m.sincos, "sincos");
    // The C library's own part: it is on every system this program runs on,
    // so a miss is a broken installation, not a condition a script can meet.
    if (!lib.failure.empty()) {
        std::fprintf(stderr, "*** The math library could not be loaded: %s\n", lib.failure.c_str());
        std::abort();
    }
    return m;
}

const MathLibrary& library() {
    static const MathLibrary m = load();
    return m;
}

constexpr uint32_t MXCSR_ROUNDING = 0x6000;
constexpr uint16_t X87_ROUNDING = 0x0C00;

}  // namespace
}  // namespace platform
}  // namespace zel

using zel::platform::library;

extern "C" {

double sin(double x) noexcept { return library().sin(x); }
double cos(double x) noexcept { return library().cos(x); }
double tan(double x) noexcept { return library().tan(x); }
double asin(double x) noexcept { return library().asin(x); }
double acos(double x) noexcept { return library().acos(x); }
double atan(double x) noexcept { return library().atan(x); }
double atan2(double y, double x) noexcept { return library().atan2(y, x); }
double log(double x) noexcept { return library().log(x); }
double log10(double x) noexcept { return library().log10(x); }
double pow(double x, double y) noexcept { return library().pow(x, y); }
void sincos(double x, double* s, double* c) noexcept { library().sincos(x, s, c); }

// The processor's instruction: correctly rounded, as the standard asks.
double sqrt(double x) noexcept { return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(x))); }

// Integral values, infinities and NaNs are their own floor; a fraction is
// cut toward zero and, when negative, taken one lower. The sign of a zero
// stays (floor(-0.5) is -1, floor(-0.0) is -0.0).
double floor(double x) noexcept {
    if (!(x > -4503599627370496.0 && x < 4503599627370496.0)) return x;  // |x| >= 2^52, or NaN
    double t = double(int64_t(x));
    if (t > x) t -= 1.0;
    return t == 0.0 ? std::copysign(0.0, x) : t;
}

// A quiet NaN gives way to the other operand, a signalling one makes the
// answer NaN; of two equal operands (+0 and -0) the second is answered, as
// the processor's maximum and minimum answer it.
inline bool signalling(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return x != x && !(b & 0x0008000000000000ull);
}

double fmax(double x, double y) noexcept {
    if (x != x || y != y) return signalling(x) || signalling(y) || (x != x && y != y) ? x + y : x != x ? y : x;
    return x > y ? x : y;
}

double fmin(double x, double y) noexcept {
    if (x != x || y != y) return signalling(x) || signalling(y) || (x != x && y != y) ? x + y : x != x ? y : x;
    return x < y ? x : y;
}

// The x87 partial remainder, repeated until complete, is the exact
// remainder of a truncated quotient, with the dividend's sign; a NaN, an
// infinite dividend or a zero divisor give NaN, an infinite divisor the
// dividend.
double fmod(double x, double y) noexcept {
    long double r = x;
    long double d = y;
    __asm__("1: fprem\n\t"
            "fnstsw %%ax\n\t"
            "testb $4, %%ah\n\t"
            "jnz 1b"
            : "+t"(r)
            : "u"(d)
            : "ax", "cc");
    return double(r);
}

// The rounding mode of both units: the SSE unit's computes, the x87's is
// set alike so that long double arithmetic agrees.
int fegetround() noexcept { return int(_mm_getcsr() & zel::platform::MXCSR_ROUNDING) >> 3; }

int fesetround(int mode) noexcept {
    if (mode & ~int(zel::platform::X87_ROUNDING)) return 1;
    uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control = uint16_t((control & ~zel::platform::X87_ROUNDING) | uint16_t(mode));
    __asm__ volatile("fldcw %0" : : "m"(control));
    _mm_setcsr((_mm_getcsr() & ~zel::platform::MXCSR_ROUNDING) | (uint32_t(mode) << 3));
    return 0;
}

}  // extern "C"
