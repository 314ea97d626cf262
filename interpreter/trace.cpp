// Trace events: the mask a callback asks for, the emission of one event, and
// the start and end of a trace run.
#include "interpreter/trace.h"

#include "core/exits.h"
#include "core/function.h"
#include "kernel/raise.h"
#include "core/runtime_words.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "core/error.h"
#include "interpreter/eval.h"
#include "kernel/collector.h"

namespace zel {
namespace interp {

// Starts with no run active, nothing emitting, an empty mask and a none callback, so every
// emission returns at once until trace_start.
TraceState trace_state{false, false, 0, {T_NONE, 0, 0, 0}, false};

namespace {

// The word of each event bit, from bit 1 on.
const Cell* event_word(uint32_t event) {
    using namespace words;
    // The event bits not listed here, EV_EXPR among them, all map to the expr word through the
    // default case.
    switch (event) {
    case EV_INIT: return word(W_init);
    case EV_END: return keyword(K_end);
    case EV_PROLOG: return word(W_prolog);
    case EV_EPILOG: return word(W_epilog);
    case EV_ENTER: return word(W_enter);
    case EV_EXIT: return word(W_exit);
    case EV_OPEN: return word(W_open);
    case EV_RETURN: return word(W_return_);
    case EV_FETCH: return word(W_fetch);
    case EV_PUSH: return word(W_push);
    case EV_SET: return keyword(K_set);
    case EV_CALL: return word(W_call);
    case EV_ERROR: return word(W_error);
    case EV_THROW: return word(W_throw_);
    case EV_CATCH: return word(W_catch_);
    default: return word(W_expr);
    }
}

uint32_t event_bit(uint32_t symbol) {
    // Walks the sixteen event bits, 1, 2, 4 up to 32768, and compares symbols after
    // symbol::resolve on both sides. A word naming no event gives 0, so it adds nothing to the
    // mask.
    for (uint32_t bit = EV_INIT; bit <= EV_EXPR; bit <<= 1) {
        if (symbol::resolve(cell::word_symbol(event_word(bit))) == symbol::resolve(symbol)) return bit;
    }
    return 0;
}

// The block a series holds at a position, or null.
const Cell* leading_block(SeriesBuffer* b, uint32_t at) {
    // A position at or past the tail, or a cell that is not a block, gives null, so callers fall
    // back to the next source.
    if (at >= series::length(b) || cell::type(series::cells(b) + at) != T_BLOCK) return nullptr;
    return series::cells(b) + at;
}

// The six arguments of the callback.
void event_arguments(Cell* args, uint32_t event, const Cell* code, int32_t position, const Cell* reference,
                     const Cell* value) {
    // The callback's arguments are, in order: event word, code block, position, value, reference,
    // and stack extent.
    args[0] = *event_word(event);
    args[1] = statics::none_cell;
    cell::make_integer(&args[2], -1);
    if (code) {
        args[1] = *code;
        // The code block is passed at its head, so the position counts from index 0.
        cell::set_series_index(&args[1], 0);
        int32_t tail = int32_t(series::length(node::buffer(cell::series_node(code))));
        // The position is given only when it lies inside the block; for a block of 5 cells, 3
        // gives 3, while 5 or -1 gives -1.
        if (position >= 0 && position < tail) cell::make_integer(&args[2], position);
    }
    args[3] = value ? *value : statics::none_cell;
    args[4] = reference ? *reference : statics::none_cell;
    // The pair holds the base and top offsets from the stack's bottom, taken before the slot for
    // the callback is pushed.
    args[5] = Cell{T_PAIR, 0, uint32_t(stack::reg.base - stack::reg.bottom), uint32_t(stack::reg.top - stack::reg.bottom)};
}

// Tracing off and the emitter closed while the callback runs, on every path.
struct Emitting {
    bool was_tracing;
    // Saves the switch and turns it off, so the callback's own evaluation reports nothing. The
    // emitting flag makes any nested emit_event return early.
    Emitting() : was_tracing(is_tracing()) {
        switch_tracing(false);
        trace_state.emitting = true;
    }
    ~Emitting() {
        switch_tracing(was_tracing);
        trace_state.emitting = false;
    }
};

}  // namespace

uint32_t trace_mask(const Cell* callback) {
    // A body that begins with a block, such as [enter exit], gives the mask 16 | 32 = 48.
    // Otherwise the spec's first block is read, and failing both, every event is asked for.
    const Cell* body = function::extra(callback) + function::EXTRA_BODY;
    const Cell* list = nullptr;
    if (cell::type(body) == T_BLOCK)
        list = leading_block(node::buffer(cell::series_node(body)), uint32_t(cell::series_index(body)));
    if (!list) list = leading_block(node::buffer(cell::callable_spec(callback)), 0);
    if (!list) return DEFAULT_MASK;
    SeriesBuffer* b = node::buffer(cell::series_node(list));
    uint32_t mask = 0;
    for (uint32_t i = uint32_t(cell::series_index(list)); i < series::length(b); i++) {
        const Cell* c = series::cells(b) + i;
        if (cell::type(c) == T_WORD) mask |= event_bit(cell::word_symbol(c));
    }
    return mask;
}

void emit_event(uint32_t event, const Cell* code, int32_t position, const Cell* reference,
                const Cell* value) {
    TraceState& t = trace_state;
    // A list with no event words gives mask 0, so no event ever reaches the callback.
    if (!is_tracing() || t.emitting || !(t.mask & event)) return;
    Cell args[6];
    event_arguments(args, event, code, position, reference, value);
    stack::Registers saved = stack::reg;
    stack::push_slot();  // the value being produced stays where it is
    {
        Emitting scope;
        // The callback is invoked through a local copy, not through trace_state.callback, which
        // trace_end resets.
        Cell callback = t.callback;
        // The scope closes before raise_pending, so tracing and the emitting flag are back before
        // any exit is raised.
        invoke(&callback, words::word(words::W_tag_interp_callback), args, 6);
    }
    // An exit the callback started has placed the stacks for its target,
    // which lies below this emission point: it leaves from here as it is.
    exits::raise_pending();
    // Only these three registers are put back, which drops the slot pushed above and whatever the
    // callback left on the stacks.
    stack::reg.top = saved.top;
    stack::reg.base = saved.base;
    stack::reg.call_top = saved.call_top;
}

void set_tracing(bool on) {
    // Inside library code the value goes to caller_tracing, which BodyScope's destructor switches
    // to when the library body ends.
    if (eval_state.library) trace_state.caller_tracing = on && trace_state.run;
    else switch_tracing(on && trace_state.run);
}

bool trace_start(const Cell* callback) {
    TraceState& t = trace_state;
    // A second trace_start while a run is active leaves that run's mask and callback untouched.
    if (t.run) return false;
    t.mask = trace_mask(callback);
    t.callback = *callback;
    t.run = true;
    switch_tracing(true);
    emit_event(EV_INIT, nullptr, -1, nullptr, nullptr);
    return true;
}

void trace_end() {
    // End is emitted before run is cleared and tracing switched off, so the callback still
    // receives it.
    emit_event(EV_END, nullptr, -1, nullptr, nullptr);
    trace_state.run = false;
    switch_tracing(false);
    // Once the callback is none, mark_trace no longer keeps the function alive.
    trace_state.callback = statics::none_cell;
}

void trace_throw() {
    if (is_tracing()) emit_event(EV_THROW, nullptr, -1, nullptr, stack::reg.base);
}

void trace_catch() {
    if (is_tracing()) emit_event(EV_CATCH, nullptr, -1, nullptr, stack::reg.base);
}

void trace_error(const Cell* error) {
    // Errors without an id symbol are not reported.
    if (!is_tracing() || error::id_symbol(error) == 0) return;
    Cell code = *error::field(error, error::FIELD_CODE);
    // Skipping stack overflow keeps the callback from being called where the stack is already
    // full.
    if (cell::type(&code) == T_INTEGER && cell::get_int(&code) == int32_t(Err::internal_stack_overflow)) return;
    emit_event(EV_ERROR, nullptr, -1, nullptr, error);
}

void mark_trace() { collector::mark_cells(&trace_state.callback, &trace_state.callback + 1); }

}  // namespace interp
}  // namespace zel
