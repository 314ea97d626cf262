// Runtime frame: the runtime record, throws and the root catch, process set-up,
// and the fatal runtime-error report.
#include "kernel/runtime.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kernel/output.h"
#include "platform/process.h"

namespace zel {
namespace runtime {

// The process-wide record: the pending throw code, the copied arguments and whether the root frame
// is open.
Record record{};
// When set, both fatal paths call it before flushing pending output.
void (*fatal_cleanup)() = nullptr;

void throw_pending() { throw_exit(record.pending_code); }

// The code is stored before the throw, so throw_pending can later throw the same code again.
void throw_code(uint32_t code) {
    record.pending_code = code;
    throw_exit(code);
}

struct CodeMessage {
    uint32_t code;
    const char* message;
};

// error_message searches this table in order; a code missing from it answers a fixed fallback
// text.
static const CodeMessage messages[] = {
    {1, "access violation"}, {2, "invalid alignment"}, {3, "breakpoint"},
    {4, "single step"}, {5, "bounds exceeded"}, {6, "float denormal operan"},
    {7, "float divide by zero"}, {8, "float inexact result"},
    {9, "float invalid operation"}, {10, "float overflow"}, {11, "float stack check"},
    {12, "float underflow"}, {13, "integer divide by zero"}, {14, "integer overflow"},
    {15, "privileged instruction"}, {16, "invalid virtual address"},
    {17, "illegal instruction"}, {18, "non-continuable exception"},
    {19, "stack error or overflow"}, {20, "invalid disposition"}, {21, "guard page"},
    {22, "invalid handle"}, {23, "illegal operand"}, {24, "illegal addressing mode"},
    {25, "illegal trap"}, {26, "coprocessor error"},
    {27, "non-existent physical address"}, {28, "object specific hardware error"},
    {29, "hardware memory error consumed AR"}, {30, "hardware memory error consumed AO"},
    {31, "privileged register"}, {32, "segmentation fault"}, {33, "FPU error"},
    {34, "Bus error"}, {94, "out of memory"}, {95, "no CATCH for THROW"},
    {98, "assertion failed"}, {99, "unknown error"},
    {100, "no value matched in CASE"}, {101, "no value matched in SWITCH"},
};

const char* error_message(uint32_t code) {
    for (const CodeMessage& m : messages)
        if (m.code == code) return m.message;
    return "unknown error code!";
}

// Formats the report into buf without allocating, so it can run in a signal
// handler: "\n*** Runtime Error <code>: <message>\n*** at: <hex>h\n".
static size_t format_report(char* buf, size_t cap, uint32_t code, uintptr_t address) {
    size_t n = 0;
    // Every write checks cap, so a short buffer cuts the report off rather than running past it.
    auto put = [&](const char* s) {
        while (*s && n < cap) buf[n++] = *s++;
    };
    char digits[24];
    int d = 0;
    uint32_t c = code;
    // Decimal digits come out lowest first and are copied back in reverse; the do loop gives code
    // 0 the single digit "0".
    do {
        digits[d++] = char('0' + c % 10);
        c /= 10;
    } while (c);
    put("\n*** Runtime Error ");
    while (d > 0 && n < cap) buf[n++] = digits[--d];
    put(": ");
    put(error_message(code));
    put("\n*** at: ");
    static const char hex[] = "0123456789ABCDEF";
    // At least 8 hex digits, more while higher nibbles are set: 0x1234 prints "00001234h",
    // 0x123456789 prints "123456789h".
    int width = 8;
    while (width < 16 && (address >> (4 * width)) != 0) width++;
    for (int i = width - 1; i >= 0 && n < cap; i--) buf[n++] = hex[(address >> (4 * i)) & 0xF];
    put("h\n");
    return n;
}

static void write_report(uint32_t code, uintptr_t address) {
    char buf[160];
    size_t n = format_report(buf, sizeof buf, code, address);
    platform::write_all(1, buf, n);
}

// The handler of fault signals: flush what is pending, report, and leave at once.
static void on_exception(uint32_t code, uintptr_t address) {
    // Unlike error_report, this leaves through exit_now and frees no heap, since it runs from a
    // fault handler.
    if (fatal_cleanup) fatal_cleanup();
    output::flush_raw();
    if (code != 0) write_report(code, address);
    platform::exit_now(int(code));
}

void error_report(uint32_t code, uintptr_t address) {
    if (fatal_cleanup) fatal_cleanup();
    output::flush_raw();
    if (code != 0) write_report(code, address);
    // Tracked blocks are freed only when the platform asks for a leak-checked exit.
    if (platform::leak_checked_exit) heap::free_all();
    platform::exit_process(int(code));
}

void root_catch(uint32_t code) {
    // A quit goes out as code 0, which writes no report and exits with status 0. Any other throw
    // that reaches here becomes code 95, reported at the address of root_catch itself.
    if (code == EXIT_QUIT) error_report(0, 0);
    error_report(95, reinterpret_cast<uintptr_t>(&root_catch));
}

// Output the system refused at the very end fails a run that would have
// succeeded.
void at_exit(int status) {
    // A flush the system refuses turns a status of 0 into 1; a failing status is kept as it is.
    if (!output::flush_raw() && status == 0) status = 1;
    if (platform::leak_checked_exit) heap::free_all();
    platform::exit_process(status);
}

// Copies the arguments into tracked blocks so the process end frees them.
static void load_arguments(int argc, char** argv) {
    // There are argc + 1 entries, so the copy ends with a null pointer, as argv does.
    char** args = static_cast<char**>(heap::alloc(sizeof(char*) * size_t(argc + 1)));
    for (int i = 0; i < argc; i++) {
        size_t len = std::strlen(argv[i]);
        args[i] = static_cast<char*>(heap::alloc(len + 1));
        std::memcpy(args[i], argv[i], len + 1);
    }
    args[argc] = nullptr;
    record.argc = argc;
    record.argv = args;
}

void start(int argc, char** argv) {
    platform::install_fault_handlers(on_exception);
    load_arguments(argc, argv);
}

int run_rooted(void (*body)()) {
    record.root_frame_open = true;
    try {
        // A Throw escaping body goes to root_catch; other exception types are not caught here.
        body();
    } catch (const Throw& t) {
        root_catch(t.code);
    }
    return 0;
}

}  // namespace runtime

namespace math {

double normalise_angle(double x, int mode) {
    // fmod keeps the sign of x, within (-360, 360); the next line folds that into [-180, 180], so
    // 270 becomes -90.
    x = std::fmod(x, 360.0);
    if (x > 180.0 || x < -180.0) x += x >= 0 ? -360.0 : 360.0;
    // Past a quarter turn, mode 0 shifts by a half turn (135 to -45) and mode 2 reflects about 90
    // (135 to 45); other modes leave x as is. The result is in radians: 90 gives pi/2.
    if (x > 90.0 || x < -90.0) {
        if (mode == 0) x += x >= 0 ? -180.0 : 180.0;
        else if (mode == 2) x = x >= 0 ? 180.0 - x : -180.0 - x;
    }
    return x * 3.14159265358979323846 / 180.0;
}

}  // namespace math

namespace text {
bool is_equal(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
}  // namespace text

namespace build {
const char* date() { return ZEL_BUILD_DATE; }
}  // namespace build

}  // namespace zel
