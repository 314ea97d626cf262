// Calls: argument lists (made once per callable and memoised by node), the
// gathering of a call's arguments from code, a path or given cells, natives
// and actions answered in place, and function frames and bodies.
#include "interpreter/eval_blocks_internal.h"

namespace zel {
namespace interp {

namespace detail {

Cell unwrap(const Cell* op) {
    Cell c = *op;
    c.header = (c.header & ~(HDR_TYPE_MASK | HDR_OP_TYPE_MASK)) | op::wrapped_type(op);
    return c;
}

[[noreturn]] void not_callable(const Cell* value) { error::raise(Err::script_invalid_arg, value); }

[[noreturn]] void no_routine() { error::raise(Err::internal_not_done); }

void emit_fetch(const Cell* code, uint32_t pos, Cell* value, Cell* also) {
    temp_roots::Hold hold_value(value), hold_also(also ? also : value);
    emit_event(EV_FETCH, code, int32_t(pos), nullptr, value);
}

Cell loose_word(uint32_t symbol, uint32_t type) { return Cell{type, 0, symbol, uint32_t(-1)}; }

bool same_symbol(uint32_t a, uint32_t b) { return symbol::resolve(a) == symbol::resolve(b); }

}  // namespace detail

namespace {

uint32_t block_length(const Cell* block) {
    int32_t n = int32_t(live_tail(block)) - cell::series_index(block);
    return n > 0 ? uint32_t(n) : 0;
}

// ---- argument lists ------------------------------------------------------------------

uint32_t canonical_local() { return symbol::resolve(cell::word_symbol(words::refinement(words::R_local))); }

// /local and the word!s after it up to a set-word or the end.
uint32_t count_locals(Node spec, uint32_t from) {
    SeriesBuffer* b = node::buffer(spec);
    uint32_t n = 1;
    for (uint32_t i = from + 1; i < series::length(b); i++) {
        uint32_t t = cell::type(series::cells(b) + i);
        if (t == T_SET_WORD) break;
        n += t == T_WORD;
    }
    return n;
}

constexpr uint32_t mode_of_word(uint32_t t) {
    return t == T_GET_WORD ? FETCH_AS_IS : t == T_LIT_WORD ? FETCH_QUOTED : FETCH_EVAL;
}

// The typeset entry of an argument whose type block (if any) follows at i + 1.
Cell argument_entry(Node spec, uint32_t i, uint32_t mode, uint32_t symbol) {
    Cell entry;
    SeriesBuffer* b = node::buffer(spec);
    Cell next = i + 1 < series::length(b) ? series::cells(b)[i + 1] : statics::none_cell;
    if (cell::type(&next) == T_BLOCK && block_length(&next) > 0) {
        typeset::from_type_block(&entry, &next);
    } else {
        typeset::init_all_but_unset(&entry);
    }
    entry.header = T_TYPESET | (mode << FETCH_SHIFT);
    interp::set_entry_symbol(&entry, symbol);
    return entry;
}

}  // namespace

namespace detail {

Node build_arg_list(Node spec, bool function_like) {
    Cell list;
    cell::make_series(&list, T_BLOCK, series::new_cells(series::length(node::buffer(spec)) + 1));
    temp_roots::Hold hold(&list);
    uint32_t n = series::length(node::buffer(spec)), ordinal = 0, locals = 0;
    uint32_t i = n && cell::type(series::cells(node::buffer(spec))) == T_BLOCK ? 1 : 0;
    for (; i < n && !locals; i++) {
        Cell c = series::cells(node::buffer(spec))[i];
        Cell entry;
        switch (cell::type(&c)) {
        case T_WORD:
        case T_LIT_WORD:
        case T_GET_WORD: entry = argument_entry(spec, i, mode_of_word(cell::type(&c)), cell::word_symbol(&c)); break;
        case T_REFINEMENT:
            if (symbol::resolve(cell::word_symbol(&c)) == canonical_local()) {
                locals = count_locals(spec, i);
                continue;
            }
            entry = c;
            interp::set_entry_ordinal(&entry, ++ordinal);
            break;
        case T_SET_WORD:
            if (!same_symbol(cell::word_symbol(&c), words::symbol(words::S_return_))) error::raise(Err::script_bad_func_def, &c);
            entry = argument_entry(spec, i, FETCH_RETURN, cell::word_symbol(&c));
            break;
        default: continue;
        }
        *block::append_slot(&list) = entry;
    }
    uint32_t end = function_like ? locals : ordinal;
    if (end) cell::make_integer(block::append_slot(&list), int32_t(end));
    return cell::series_node(&list);
}

}  // namespace detail

namespace {

// call() holds the callable and the name as one run of two cells.
static_assert(offsetof(Call, name) == offsetof(Call, callable) + sizeof(Cell));

inline Cell entry_at(Node list, uint32_t k) { return series::cells(node::buffer(list))[k]; }

inline uint32_t list_length(Node list) { return series::length(node::buffer(list)); }

// Refinement positions of a native call live here, not on the heap.
using actions::MAX_REFINEMENTS;

}  // namespace

namespace detail {

int32_t plain_arguments(const Cell* callable, Node list) {
    uint32_t type = cell::type(callable);
    if (type != T_NATIVE && type != T_ACTION && type != T_FUNCTION && type != T_ROUTINE) return -1;
    SeriesBuffer* b = node::buffer(list);
    const Cell* e = series::cells(b);
    uint32_t n = cell_count(b), k = 0;
    while (k < n && cell::type(e + k) == T_TYPESET && fetch_mode(e + k) == FETCH_EVAL) k++;
    uint32_t args = k;
    if (args > MAX_PLAIN_ARGS) return -1;
    while (k < n && cell::type(e + k) == T_TYPESET && fetch_mode(e + k) == FETCH_RETURN) k++;
    if (k == n) return int32_t(args);
    if (type == T_FUNCTION) {
        // Refinements (and their arguments) and /local's words after the
        // arguments: a call without refinements fills their slots as gather
        // does (pad_frame).
        if (cell::type(e + k) != T_REFINEMENT && cell::type(e + k) != T_INTEGER) return -1;
        for (; k < n; k++)
            if (cell::type(e + k) != T_REFINEMENT && cell::type(e + k) != T_INTEGER &&
                (cell::type(e + k) != T_TYPESET || fetch_mode(e + k) == FETCH_RETURN))
                return -1;
        return int32_t(args);
    }
    const Cell* count = e + n - 1;
    bool counted = cell::type(e + k) == T_REFINEMENT && cell::type(count) == T_INTEGER &&
                   uint32_t(cell::get_int(count)) <= MAX_REFINEMENTS;
    return counted ? int32_t(args) : -1;
}

[[gnu::noinline]] const ListMemo& list_memo_made(const Cell* callable, ListMemo* pair) {
    Node list = prepare_spec(callable);
    ListMemo made{cell::callable_extra(callable), list, plain_arguments(callable, list)};
    if (attention::shortcuts_off()) {  // made again at each call, from the list the callable keeps
        static ListMemo fresh;
        fresh = made;
        return fresh;
    }
    pair[1] = pair[0];
    pair[0] = made;
    return pair[0];
}

[[noreturn]] void no_arg(const Cell* name, const Cell& entry) {
    Cell arg = loose_word(entry_symbol(&entry), T_WORD);
    error::raise(Err::script_no_arg, name, &arg);
}

[[noreturn]] void bad_arg(const Cell* name, const Cell& entry, uint32_t type) {
    Cell datatype, arg = loose_word(entry_symbol(&entry), T_WORD);
    cell::make_datatype(&datatype, type);
    error::raise(Err::script_expect_arg, name, &datatype, &arg);
}

}  // namespace detail

namespace {

inline void check_arg(const Call& c, const Cell& entry) { check_type(&c.name, entry); }

// Pushes one argument by its fetch mode.
void fetch_arg(Call& c, const Cell& entry) {
    uint32_t mode = fetch_mode(&entry);
    if (c.given) {
        const Cell* v = c.given_next < c.given_count ? c.given + c.given_next : &statics::none_cell;
        c.given_next++;
        stack::push(v);
        return;
    }
    SeriesBuffer* b = code_buffer(c.code);
    if (c.pos >= cell_count(b)) {
        if (mode == FETCH_EVAL || !typeset::has(&entry, T_UNSET)) no_arg(&c.name, entry);
        stack::push(&statics::unset_cell);
        return;
    }
    if (mode == FETCH_EVAL) {
        c.pos = expression(c.code, c.pos, c.infix, b);
        return;
    }
    Cell v = fetch(c.code, c.pos++);
    if (is_tracing()) emit_fetch(c.code, c.pos - 1, &v);
    if (mode == FETCH_QUOTED) {
        switch (cell::type(&v)) {
        case T_PAREN: eval(anon(), &v, false); return;
        case T_GET_WORD: stack::push(word::get_value(&v)); return;
        case T_GET_PATH: eval_path(&v, PATH_GET, nullptr, 0); return;
        }
    }
    stack::push(&v);
    if (is_tracing()) emit_event(EV_PUSH, c.code, int32_t(c.pos - 1), nullptr, &v);
}

// The common argument, evaluated from the code with more code to come,
// without fetch_arg's other modes; false leaves it to fetch_arg.
inline bool eval_arg(Call& c, const Cell& entry) {
    if (c.given || (entry.header & FETCH_MASK) != 0) return false;
    SeriesBuffer* b = code_buffer(c.code);
    if (c.pos >= cell_count(b)) return false;
    c.pos = expression(c.code, c.pos, c.infix, b);
    return true;
}

}  // namespace

namespace detail {

int32_t find_refinement(Node list, uint32_t symbol) {
    for (uint32_t k = 0, n = list_length(list); k < n; k++) {
        Cell e = entry_at(list, k);
        if (cell::type(&e) == T_REFINEMENT && same_symbol(cell::word_symbol(&e), symbol)) return int32_t(k);
    }
    return -1;
}

bool is_argument(const Cell& e) { return cell::type(&e) == T_TYPESET && fetch_mode(&e) != FETCH_RETURN; }

}  // namespace detail

namespace {

int32_t path_refinement(const Call& c, uint32_t at, bool* used) {
    return checked_refinement(c.path, c.path_from, at, c.args, &c.name, used);
}

// The refinements a path gives, in path order; a function's refinement and
// argument cells sit in the frame in spec order and are written in place.
void use_path_refinements(Call& c, int32_t* refs) {
    bool function_like = types::is_function_like(cell::type(&c.callable));
    for (uint32_t at = c.path_from; at < live_tail(c.path); at++) {
        bool used;
        uint32_t k = uint32_t(path_refinement(c, at, &used));
        if (function_like) cell::make_logic(stack::reg.base + k, used);
        else if (used) refs[entry_ordinal(series::cells(node::buffer(c.args)) + k) - 1] = int32_t(stack::reg.top - stack::reg.base);
        for (uint32_t m = k + 1; m < list_length(c.args); m++) {
            Cell e = entry_at(c.args, m);
            if (!is_argument(e)) break;
            fetch_arg(c, e);
            if (exits::pending()) return;
            c.args = arg_list(&c.callable);
            check_arg(c, e);
            if (!function_like) continue;
            stack::reg.base[m] = used ? *stack::top() : statics::none_cell;
            stack::pop(1);
        }
    }
}

// A native's or action's refinements are all unused until a path says
// otherwise, and its list ends with their number: they are marked without
// reading the rest of the list (false when there are more than a call holds).
bool unused_refinements(SeriesBuffer* list, int32_t* refs) {
    const Cell* count = series::cells(list) + cell_count(list) - 1;
    if (cell::type(count) != T_INTEGER || uint32_t(cell::get_int(count)) > MAX_REFINEMENTS) return false;
    for (int32_t i = 0, n = cell::get_int(count); i < n; i++) refs[i] = -1;
    return true;
}

// A positional call's refinement flag: set only by a true logic!.
bool given_flag(Call& c) {
    const Cell* v = c.given_next < c.given_count ? c.given + c.given_next : &statics::none_cell;
    c.given_next++;
    return cell::type(v) == T_LOGIC && cell::get_logic(v);
}

// Fills the frame: the arguments before the first refinement, then for a
// function or routine false for each refinement, none for its arguments and
// false and none for /local and its words. Answers false on a pending exit.
bool gather(Call& c, int32_t* refs) {
    bool function_like = types::is_function_like(cell::type(&c.callable));
    bool active = true;
    SeriesBuffer* list = node::buffer(c.args);  // fetched again after an evaluation
    for (uint32_t k = 0, n = cell_count(list); k < n; k++) {
        Cell e = series::cells(list)[k];
        switch (cell::type(&e)) {
        case T_TYPESET:
            if (fetch_mode(&e) == FETCH_RETURN) break;
            if (!active) {
                if (c.positional) c.given_next++;
                if (function_like) stack::push(&statics::none_cell);
                break;
            }
            if (c.infix && k == 0) {
                stack::push_slot();
            } else {
                if (!eval_arg(c, e)) fetch_arg(c, e);
                if (exits::pending()) return false;
                c.args = arg_list(&c.callable);  // a collection may have moved the node
                list = node::buffer(c.args);
            }
            check_arg(c, e);
            break;
        case T_REFINEMENT:
            if (c.positional && function_like) {
                active = given_flag(c);
                stack::push(active ? &statics::true_cell : &statics::false_cell);
                break;
            }
            if (!function_like && unused_refinements(list, refs)) {
                k = n;
                break;
            }
            active = false;
            if (function_like) stack::push(&statics::false_cell);
            else if (entry_ordinal(&e) <= MAX_REFINEMENTS) refs[entry_ordinal(&e) - 1] = -1;
            else error::raise(Err::internal_limit_hit, &e);
            break;
        case T_INTEGER:
            if (function_like) function::init_refinement(uint32_t(cell::get_int(&e)));
            break;
        }
    }
    if (c.path && c.path_from < live_tail(c.path)) use_path_refinements(c, refs);
    return !exits::pending();
}

}  // namespace

namespace detail {

void pad_frame(const Cell* fn, const Cell* cc) {
    uint32_t have = uint32_t(stack::reg.top - stack::reg.base);
    each_pad(fn, have, cell::context_stack_count(cc), [](const Cell* v) { stack::push(v); });
}

}  // namespace detail

namespace detail {

uint32_t call(Call& c) {
    temp_roots::Hold hold(&c.callable, 2);  // the callable and the name, adjacent
    uint32_t type = cell::type(&c.callable);
    if (!is_called(type)) not_callable(&c.callable);
    if (is_tracing()) emit_event(EV_OPEN, c.code, int32_t(c.pos), &c.name, &c.callable);
    c.args = arg_list(&c.callable);
    if (c.infix) stack::reg.top--;
    else stack::push(&c.callable);
    int32_t refs[MAX_REFINEMENTS];
    if (type == T_FUNCTION) {
        enter_function(&c.name, cell::callable_context(&c.callable));
    } else {
        stack::enter_frame(&c.name, stack::KIND_NATIVE | interp_bit());
    }
    if (!gather(c, refs)) return c.pos;
    switch (type) {
    case T_FUNCTION:
        pad_frame(&c.callable, context::cell_of(cell::callable_context(&c.callable)));
        call_function(&c.callable, &c.name);
        if (exits::pending()) return c.pos;
        stack::leave_func();
        break;
    case T_ROUTINE:
        if (is_tracing()) emit_event(EV_CALL, c.code, int32_t(c.pos), &c.name, &c.callable);
        call_routine(&c.callable);
        stack::leave();
        if (is_tracing()) emit_event(EV_RETURN, c.code, int32_t(c.pos), &c.name, stack::top());
        break;
    default:
        if (is_tracing()) emit_event(EV_CALL, c.code, int32_t(c.pos), &c.name, &c.callable);
        run_native(&c.callable, refs);
        if (exits::pending()) return c.pos;
        stack::leave();
        if (is_tracing()) emit_event(EV_RETURN, c.code, int32_t(c.pos), &c.name, stack::top());
    }
    if (!c.infix) stack::drop_below();
    return c.pos;
}

[[gnu::noinline]] uint32_t function_call(const Cell* code, uint32_t pos, const Cell* w, const Cell* value,
                                         uint32_t args, Node list) {
    Cell name = *w;
    Cell entries[MAX_PLAIN_ARGS];
    copy_entries(entries, list, args);
    const Cell* fn = stack::push(value);
    stack::Frame* frame = enter_function(&name, cell::callable_context(value));
    if (!plain_arguments(code, &pos, &name, entries, args, frame)) return pos;
    function_body(fn, &name, frame, args);
    return pos;
}

template <uint32_t Args>
[[gnu::noinline]] uint32_t native_call_of(const Cell* code, uint32_t pos, const Cell* w, const Cell* value, Node list) {
    Cell name = *w;
    Cell entries[Args ? Args : 1];
    copy_entries(entries, list, Args);
    const stack::Frame* frame = enter_native(value, &name);
    if (!plain_arguments(code, &pos, &name, entries, Args, frame)) return pos;
    run_native_in_frame(code, pos, &name, frame);
    return pos;
}
template uint32_t native_call_of<0>(const Cell*, uint32_t, const Cell*, const Cell*, Node);
template uint32_t native_call_of<1>(const Cell*, uint32_t, const Cell*, const Cell*, Node);
template uint32_t native_call_of<2>(const Cell*, uint32_t, const Cell*, const Cell*, Node);
template uint32_t native_call_of<3>(const Cell*, uint32_t, const Cell*, const Cell*, Node);
template uint32_t native_call_of<4>(const Cell*, uint32_t, const Cell*, const Cell*, Node);

Call code_call(const Cell* callable, const Cell* name, const Cell* code, uint32_t pos) {
    Call c{};
    c.callable = *callable;
    c.name = *name;
    c.code = code;
    c.pos = pos;
    return c;
}

}  // namespace detail

}  // namespace interp
}  // namespace zel
