// The evaluator's entries: start-up, the roots and memos it keeps, blocks run
// by name, loop turns, do/next, invoke, reduce and compose.
#include "interpreter/eval_blocks_internal.h"

#include "core/cycles.h"

namespace zel {
namespace interp {

int32_t checked_refinement(const Cell* path, uint32_t from, uint32_t at, Node list, const Cell* name, bool* used) {
    Cell e = fetch(path, at);
    *used = true;
    if (cell::type(&e) == T_GET_WORD) *used = logic::is_truthy(word::get_value(&e));
    else if (cell::type(&e) != T_WORD) error::raise(Err::script_bad_refine, &e);
    for (uint32_t j = from; j < at; j++) {
        Cell before = fetch(path, j);
        if (same_symbol(cell::word_symbol(&before), cell::word_symbol(&e))) error::raise(Err::script_dup_refine, path);
    }
    int32_t k = find_refinement(list, cell::word_symbol(&e));
    if (k < 0) {
        Cell refinement = loose_word(cell::word_symbol(&e), T_REFINEMENT);
        error::raise(Err::script_no_refine, name, &refinement);
    }
    return k;
}

Node prepare_spec(const Cell* callable) {
    const Cell* cache = series::cells(node::buffer(cell::callable_extra(callable))) + native::EXTRA_ARGS;
    if (cell::type(cache) == T_BLOCK) return cell::series_node(cache);
    Node list = build_arg_list(cell::callable_spec(callable), types::is_function_like(cell::type(callable)));
    share_arg_list(callable, list);
    return list;
}

void share_arg_list(const Cell* callable, Node list) {
    cell::make_series(series::record_cells(node::buffer(cell::callable_extra(callable))) + native::EXTRA_ARGS, T_BLOCK, list);
}

// The walk allocates nothing, so the cells stay where they are.
static void mark_library_blocks(const Cell* block) {
    SeriesBuffer* b = node::buffer(cell::series_node(block));
    if (b->flags & SER_LIBRARY) return;
    b->flags |= SER_LIBRARY;
    for (const Cell *c = series::cells(b), *end = c + cell_count(b); c < end; c++)
        if (types::is_any_block(c)) mark_library_blocks(c);
}

void mark_library(const Cell* function) {
    context::cell_of(cell::callable_context(function))->header |= LIBRARY_CONTEXT;
    const Cell* body = function::extra(function) + function::EXTRA_BODY;
    if (types::is_any_block(body)) mark_library_blocks(body);
}

bool is_library(const Cell* function) {
    if (cell::type(function) == T_ROUTINE) return true;
    return cell::type(function) == T_FUNCTION && (context::cell_of(cell::callable_context(function))->header & LIBRARY_CONTEXT);
}

// A sort comparator that is a function: its answer is copied out and popped,
// so a sort leaves the stack as it found it; a pending exit leaves as the
// exception, which the sort turns back.
static const Cell* call_comparator(const Cell* fn, const Cell* first, const Cell* second) {
    static Cell answer;
    Cell args[2] = {*first, *second};
    invoke_raising(fn, nullptr, args, 2);
    answer = *stack::top();
    stack::pop(1);
    return &answer;
}

void init() {
    static bool installed = false;
    evaluator::services = {eval_once, invoke_raising, invoke_positional, prepare_spec, current_code, take_halt_raising};
    block::set_compare_caller(call_comparator);
    error::set_evaluator(eval_for_error);
    error::set_raise_tracer(trace_error);
    lexer::set_caller(lexer_call);
    object::install_notifiers();
    // ZEL_SHORTCUTS=0: the general path alone for the whole run, the
    // compiled programs and every other shortcut off (see general_only), as
    // a reference for them.
    char value[8];
    bool general = os::get_env("ZEL_SHORTCUTS", value, sizeof value) == 1 && value[0] == '0';
    attention::put(attention::GENERAL, general);
    forget_memos();
    compiled::forget();
    if (!installed) {
        collector::register_(mark_roots);
        collector::register_weak(keep_memos);
        collector::register_weak(compiled::keep_programs);
    }
    installed = true;
}

[[gnu::noinline]] void eval_in_frame(const Cell* name, const Cell* block, bool keep_last) {
    Cell code = *block;
    CodeScope scope(&code);
    uint32_t pos = uint32_t(cell::series_index(&code));
    stack::enter_frame(name, stack::KIND_BLOCK | interp_bit());
    if (is_tracing()) emit_event(EV_ENTER, &code, int32_t(pos), nullptr, nullptr);
    SeriesBuffer* b = code_buffer(&code);
    if (pos >= cell_count(b)) {
        if (is_halt_requested() && take_halt()) return;  // an empty block has no expression to take it
        stack::push(&statics::unset_cell);
    } else if (!run(&code, pos, b, stack::reg.base)) {
        return;
    }
    if (is_tracing()) emit_event(EV_EXIT, &code, int32_t(pos), nullptr, stack::reg.base);
    if (keep_last) stack::leave_last();
    else stack::leave();
}

void eval(const Cell* name, const Cell* block, bool keep_last) { eval_block<false>(name, block, keep_last); }

void eval_once(const Cell* block) { eval_block<true, true>(anon(), block, false); }

void eval_turn(LoopBlock& turn, const Cell* name, bool keep_last) { eval_block<false>(name, turn.block, keep_last); }

namespace detail {

[[gnu::noinline]] void named_block(const Cell* name, const Cell* block, SeriesBuffer*, bool keep_last) {
    if (!compiled::named_run(name, block, keep_last)) eval_in_frame(name, block, keep_last);
}

}  // namespace detail
// A step over an expression that applies in place leaves its value where
// the frame would have left it.
uint32_t eval_next_at(const Cell* block, uint32_t position, bool keep) {
    SeriesBuffer* b = code_buffer(block);
    Stop stop;
    uint32_t at = expression_in_place(b, position, &stop);
    if (at && !stop.op) {
        if (!keep) stack::set_result(stack::top());
        return at;
    }
    Cell so_far{};  // the part of the value computed in place moves into the frame
    if (at) {
        so_far = *stack::top();
        stack::pop(1);
    }
    Cell code = *block;
    CodeScope scope(&code);
    stack::enter_frame(body_word(), stack::KIND_NATIVE | interp_bit());
    cell::set_series_index(&code, position);
    if (is_tracing()) emit_event(EV_EXPR, &code, int32_t(position), nullptr, nullptr);
    uint32_t next;
    if (at) {
        stack::push(&so_far);
        next = infix_from(&code, at, code_buffer(&code), stop);
    } else {
        next = first_expression(&code, position, code_buffer(&code));
    }
    if (exits::pending()) return next;
    if (keep) stack::leave();
    else stack::leave_last();
    return next;
}

uint32_t eval_next(const Cell* block) {
    uint32_t index = uint32_t(cell::series_index(block));
    if (index >= live_tail(block)) {
        stack::set_result(&statics::unset_cell);
        return index;
    }
    return eval_next_at(block, index, false);
}

void eval_raising(const Cell* name, const Cell* block) {
    eval(name, block, false);
    exits::raise_pending();
}

void eval_named_raising(const Cell* name, const Cell* block) {
    SeriesBuffer* b = code_buffer(block);
    {
        Nesting nesting(block, b);
        if (uint32_t(cell::series_index(block)) >= cell_count(b) || is_tracing() ||
            !compiled::named_run(name, block, false))
            eval_in_frame(name, block, false);
    }
    exits::raise_pending();
}

void invoke(const Cell* callable, const Cell* name, const Cell* args, uint32_t count) {
    Call c{};
    c.callable = cell::type(callable) == T_OP ? unwrap(callable) : *callable;
    c.name = name ? *name : *anon();
    c.given = args;
    c.given_count = count;
    call(c);
}

void invoke_positional(const Cell* callable, const Cell* name, const Cell* args, uint32_t count) {
    Call c{};
    c.callable = *callable;
    c.name = name ? *name : *anon();
    c.given = args;
    c.given_count = count;
    c.positional = true;
    call(c);
}

void invoke_raising(const Cell* callable, const Cell* name, const Cell* args, uint32_t count) {
    invoke(callable, name, args, count);
    exits::raise_pending();
}

Cell current_code() { return eval_state.code ? *eval_state.code : statics::unset_cell; }

namespace detail {

namespace {

// Whether a word, or a path's head word, holds a function.
bool names_function(const Cell* c) {
    if (cell::type(c) == T_PATH) {
        SeriesBuffer* pb = code_buffer(c);
        uint32_t at = uint32_t(cell::series_index(c));
        if (at >= cell_count(pb)) return false;
        c = series::cells(pb) + at;
    }
    if (cell::type(c) != T_WORD) return false;
    const Cell* value = context::bound_slot(c);
    return value && cell::type(value) == T_FUNCTION;
}

// Whether running the block may nest further: it holds a paren, or a word
// or path naming a function. Any recursion passes through such a block.
bool may_nest(const Cell* block, const SeriesBuffer* b) {
    const Cell* cells = series::cells(const_cast<SeriesBuffer*>(b));
    for (uint32_t k = uint32_t(cell::series_index(block)), n = cell_count(b); k < n; k++)
        if (cell::type(cells + k) == T_PAREN || names_function(cells + k)) return true;
    return false;
}

}  // namespace

bool nesting_overflow(const Cell* block, const SeriesBuffer* b) {
    // A block that cannot nest further is never refused: the fast paths
    // answer many such blocks (lone values, chains of operators, natives
    // answered in place) without entering them.
    if (!may_nest(block, b)) return false;
    Cell code = *block;
    CodeScope scope(&code, b);  // the block entered is the error's near, its cell rooted while the error is made
    cycles::reset();
    error::raise(Err::internal_stack_overflow);
}

}  // namespace detail

namespace {

// ---- reduce and compose -----------------------------------------------------------------
// reduce's expressions run from the block's program while its statements
// run no code (compiled::reduce_block); the rest, and any block without
// such a program, a step of the general evaluator each (eval_next_at).

// reduce from pos by the general evaluator, each value inserted into out.
[[gnu::noinline]] bool reduce_steps(const Cell* block, Cell* out, uint32_t pos) {
    const Node n = cell::series_node(block);
    while (pos < cell_count(node::buffer(n))) {
        stack::reset();
        pos = eval_next_at(block, pos, true);
        if (exits::pending()) return false;
        block::insert_unmarked(out, stack::top());
    }
    return true;
}

}  // namespace
int32_t reduce_estimate(const Cell* block) { return block::get_length(block); }

// A block reduced a second time runs from its program (made on a later
// run), where it has one.
bool reduce_into(const Cell* block, Cell* out) {
    SeriesBuffer* b = code_buffer(block);
    uint32_t pos = uint32_t(cell::series_index(block));
    if (pos >= cell_count(b)) return true;
    if (!(b->flags & SER_RAN)) {
        b->flags |= SER_RAN;
    } else if (!general_only()) {
        int64_t next = compiled::reduce_block(block, out);
        if (exits::pending()) return false;
        if (next >= 0) {
            pos = uint32_t(next);
            if (pos >= cell_count(code_buffer(block))) return true;
        }
    }
    return reduce_steps(block, out, pos);
}

// A paren of one cell that gives its value in place (lone_value) gives it
// here, untraced and with no halt asked for (which the general path
// takes).
bool lone_paren(const Cell* paren, Cell* out) {
    const Cell* value = lone_value(paren, code_buffer(paren));
    if (!value || general_only() || is_halt_requested()) return false;
    *out = *value;
    return true;
}

// Any paren but a lone one runs as a block (from its program, where it
// has one).
bool paren_into(const Cell* paren, Cell* out) {
    if (lone_paren(paren, out)) return true;
    eval(anon(), paren, false);
    if (exits::pending()) return false;
    *out = *stack::top();
    stack::pop(1);
    return true;
}

namespace detail {

[[gnu::noinline]] bool eval_compiled(const Cell* block, bool keep_last) {
    return !general_only() && compiled::run_block(block, keep_last);
}

void eval_for_error(const Cell* block) {
    eval_raising(anon(), block);
    stack::pop(1);
}

void forget_memos() {
    for (ListMemo& m : list_memo) m = ListMemo{};
}

void mark_roots() {
    mark_trace();
    for (CodeScope* scope = CodeScope::innermost; scope; scope = scope->outer)
        collector::mark_cells(scope->code, scope->code + 1);
}

// An entry names its callable's extra block, whose argument-list cell holds
// the list: it lives while the extra is kept, and marks nothing of its own.
bool keep_memos(bool sweep) {
    if (!sweep) return false;
    if (collector::renumbers()) {
        forget_memos();
        return false;
    }
    for (ListMemo& m : list_memo)
        if (m.extra && (!collector::is_kept(m.extra) || !collector::is_kept(m.list))) m = ListMemo{};
    return false;
}

// A function's values lie on the value stack from the result slot on, and
// stay there when it returns: its input argument is the second.
bool lexer_call(const Cell* callback, Cell* args) {
    Cell* top = stack::reg.top;
    invoke_raising(callback, words::word(words::W_tag_lexer_callback), args, 5);
    bool answer = logic::is_truthy(stack::top());
    if (cell::type(callback) == T_FUNCTION && context::is_on_stack(context::cell_of(cell::callable_context(callback))))
        args[1] = top[2];
    stack::reg.top = top;
    return answer;
}

}  // namespace detail
}  // namespace interp
}  // namespace zel
