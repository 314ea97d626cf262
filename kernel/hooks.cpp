// Print hooks: two tracked lists of routines grown 5 entries at a time, and
// the default value hook that prints a string value on the console.
#include "kernel/hooks.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "kernel/memory.h"
#include "kernel/output.h"
#include "kernel/runtime.h"

namespace zel {
namespace hooks {

// Value hooks run in the order they were added; init puts print::string_value first, so console
// printing happens before any hook added later.
List<ValueHook> value_hooks;
List<TextHook> text_hooks;
bool print_ready = false;

// A new array LIST_STEP entries longer, the entries copied, the old one freed.
template <class Hook>
static void append(List<Hook>& list, Hook hook) {
    // A full list, including an empty one with capacity 0, gets an array LIST_STEP entries longer:
    // at count 5 and capacity 5 the new array holds 10 and the 5 entries are copied; with count 0
    // nothing is copied.
    if (list.count == list.capacity) {
        Hook* grown = static_cast<Hook*>(heap::alloc((list.capacity + LIST_STEP) * sizeof(Hook)));
        if (list.count) std::memcpy(grown, list.items, list.count * sizeof(Hook));
        heap::free(list.items);
        list.items = grown;
        list.capacity += LIST_STEP;
    }
    list.items[list.count++] = hook;
}

template <class Hook>
static void take_out(List<Hook>& list, Hook hook) {
    // Only the first matching entry goes: a hook added twice stays once, and memmove keeps the
    // order of the entries after it.
    for (uint32_t i = 0; i < list.count; i++) {
        if (list.items[i] != hook) continue;
        std::memmove(list.items + i, list.items + i + 1, (list.count - i - 1) * sizeof(Hook));
        list.count--;
        return;
    }
}

void init() {
    // Both lists start empty; the text list gets its first LIST_STEP entries here and count 0,
    // while the value list gets its array from append.
    value_hooks = List<ValueHook>{};
    text_hooks = List<TextHook>{};
    append(value_hooks, static_cast<ValueHook>(print::string_value));
    text_hooks.items = static_cast<TextHook*>(heap::alloc(LIST_STEP * sizeof(TextHook)));
    text_hooks.capacity = LIST_STEP;
    print_ready = true;
}

void add(ValueHook value, TextHook text) {
    if (value) append(value_hooks, value);
    if (text) append(text_hooks, text);
}

void remove(ValueHook value, TextHook text) {
    if (value) take_out(value_hooks, value);
    if (text) take_out(text_hooks, text);
}

void call(const Cell* string_value, bool line) {
    for (uint32_t i = 0; i < value_hooks.count; i++) value_hooks.items[i](string_value, line);
}

void call_text(const void* text, uint32_t length, uint32_t flag) {
    for (uint32_t i = 0; i < text_hooks.count; i++) text_hooks.items[i](text, length, flag);
}

// Null until set_terminal_backend installs one, so the wrappers below do nothing by default.
static const TerminalBackend* terminal = nullptr;

void set_terminal_backend(const TerminalBackend* backend) { terminal = backend; }

void suspend_for_print() {
    if (terminal) terminal->suspend_for_print();
}
void resume_after_print() {
    if (terminal) terminal->resume_after_print();
}
void poll_events() {
    if (terminal) terminal->poll_events();
}

bool wait_events(double seconds) {
    // Both a backend and its optional wait_events member are needed; otherwise the caller learns
    // that nothing waited.
    if (!terminal || !terminal->wait_events) return false;
    terminal->wait_events(seconds);
    return true;
}

// The backend is captured at construction, so the destructor gives the terminal back to the lender
// even if another backend was installed meanwhile.
LineRead::LineRead() : lender(terminal) {
    if (lender && lender->lend_for_line) lender->lend_for_line();
}

// Taking the terminal back may run code: not while an exception passes.
LineRead::~LineRead() {
    if (lender && lender->take_back_after_line && !std::uncaught_exceptions()) lender->take_back_after_line();
}

}  // namespace hooks

namespace print {

using Printer = void (*)(const void* text, uint32_t bytes);

struct UnitPrinters {
    uint32_t unit;
    Printer plain, line;
};

static const UnitPrinters printers[] = {
    {1, output::print_latin1, output::print_latin1_line},
    {2, output::print_ucs2, output::print_ucs2_line},
    {4, output::print_ucs4, output::print_ucs4_line},
};

static void print_with(SeriesBuffer* b, uint32_t index, bool line) {
    uint32_t unit = series::unit(b);
    for (const UnitPrinters& p : printers) {
        if (p.unit != unit) continue;
        // used is in bytes and index in units; shifting converts it, e.g. unit 2, index 3, used 4
        // gives at 6, clamped to start 4, so nothing is printed.
        uint32_t used = b->tail - b->head;
        uint64_t at = uint64_t(index) << series::unit_shift(b);
        uint32_t start = at < used ? uint32_t(at) : used;
        (line ? p.line : p.plain)(series::head_ptr(b) + start, used - start);
        return;
    }
    // Reached only when the unit matches none of 1, 2 or 4.
    char message[48];
    int n = std::snprintf(message, sizeof message, "Error: unknown string encoding: %u", unit);
    output::print_latin1_line(message, uint32_t(n));
}

// Prints from the value's position, clamped to the tail.
void string_value(const Cell* string_value, bool line) {
    Node n = cell::series_node(string_value);
    // A value with no node prints nothing and leaves the terminal backend untouched; a negative
    // index prints from the head.
    if (!n) return;
    int32_t index = cell::series_index(string_value);
    hooks::suspend_for_print();
    print_with(node::buffer(n), index > 0 ? uint32_t(index) : 0, line);
    hooks::resume_after_print();
}

}  // namespace print
}  // namespace zel
