// The general evaluator: expressions, words, set-words, parens, paths, the
// infix look-ahead and operators done in place, and the running of a block
// expression by expression. Every shortcut elsewhere must agree with it, and
// each falls back to it at the expression where its guard fails.
#include <cmath>

#include "interpreter/eval_blocks_internal.h"

namespace zel {
namespace interp {

EvalState eval_state{nullptr, 0, stack::INTERPRETED, false, 0};

namespace {

uint8_t operand_types(const Cell* e) {
    uint32_t mask = 0;
    if (typeset::has(e, T_INTEGER)) mask |= TAKES_INTEGER;
    if (typeset::has(e, T_FLOAT)) mask |= TAKES_FLOAT;
    return uint8_t(mask);
}

bool has_routine(const Cell* callable) {
    uint32_t index = cell::callable_index(callable);
    if (cell::type(callable) == T_NATIVE) return natives::routine(index) != nullptr;
    return index >= 1 && index <= ACTION_COUNT && actions::table[index - 1];
}

// The operand types the operator (unwrapped) takes with nothing more than
// its fast path: two evaluated arguments (and any return: entry, which a
// call skips).
uint8_t operator_takes(const Cell* op) {
    if (!has_routine(op)) return 0;
    SeriesBuffer* b = node::buffer(prepare_spec(op));
    const Cell* e = series::cells(b);
    uint32_t args = 0, takes = TAKES_INTEGER | TAKES_FLOAT;
    for (uint32_t k = 0, n = cell_count(b); k < n; k++) {
        if (cell::type(e + k) != T_TYPESET) return 0;
        if (fetch_mode(e + k) == FETCH_RETURN) continue;
        if (fetch_mode(e + k) != FETCH_EVAL || ++args > 2) return 0;
        takes &= operand_types(e + k);
    }
    return uint8_t(args == 2 ? takes : 0);
}

}  // namespace

namespace detail {

FastOp check_operator(const Cell* op_value) {
    Cell op = unwrap(op_value);
    uint32_t t = cell::type(&op);
    Fast f = t == T_ACTION ? fast_action(cell::callable_index(&op)) : t == T_NATIVE ? fast_native(cell::callable_index(&op)) : Fast{FAST_NONE, 0};
    if (f.kind != FAST_ARITH && f.kind != FAST_COMPARE) return {f, 0};
    return {f, operator_takes(&op)};
}

[[gnu::noinline]] FastOp operator_made(const Cell* op) {
    Cell callable = unwrap(op);
    // The list is made first (it may collect); check_operator then reads it.
    ListMemo& m = const_cast<ListMemo&>(list_memo_of(&callable));
    FastOp f = check_operator(op);
    m.op_kind = f.fast.kind;
    m.op_code = f.fast.op;
    m.op_takes = f.takes;
    m.op_checked = true;
    return f;
}

// The integer case of an operator's fast path: add, subtract, multiply,
// remainder and the comparisons, when both its arguments take integer!.
IntOp int_op_of(FastOp f) {
    if (!(f.takes & TAKES_INTEGER)) return INT_NONE;
    if (f.fast.kind == FAST_COMPARE) {
        switch (f.fast.op) {
        case actions::OP_EQUAL:
        case actions::OP_STRICT_EQUAL: return INT_EQUAL;
        case actions::OP_NOT_EQUAL: return INT_NOT_EQUAL;
        case actions::OP_LESSER: return INT_LESSER;
        case actions::OP_LESSER_OR_EQUAL: return INT_LESSER_OR_EQUAL;
        case actions::OP_GREATER: return INT_GREATER;
        case actions::OP_GREATER_OR_EQUAL: return INT_GREATER_OR_EQUAL;
        default: return INT_NONE;
        }
    }
    if (f.fast.kind != FAST_ARITH) return INT_NONE;
    switch (f.fast.op) {
    case actions::ARITH_ADD: return INT_ADD;
    case actions::ARITH_SUBTRACT: return INT_SUBTRACT;
    case actions::ARITH_MULTIPLY: return INT_MULTIPLY;
    case actions::ARITH_REMAINDER: return INT_REMAINDER;
    default: return INT_NONE;
    }
}

}  // namespace detail

namespace {

inline FastOp fast_operator(const Cell* op) {
    if (general_only()) return {{FAST_NONE, 0}, 0};
    return memo_operator(op);
}

}  // namespace

namespace detail {

Cell nth_argument(Node list, uint32_t k) {
    SeriesBuffer* b = node::buffer(list);
    for (const Cell *e = series::cells(b), *end = e + cell_count(b); e < end; e++)
        if (is_argument(*e) && k-- == 0) return *e;
    return statics::none_cell;
}

[[gnu::noinline]] bool apply_operator(Cell* held, const Cell* code, uint32_t at) {
    Cell *op = held, *w = held + 1;
    check_type(w, nth_argument(arg_list(op), 1));
    if (is_tracing()) emit_event(EV_CALL, code, int32_t(at), w, op);
    int32_t none[1] = {-1};
    run_native(op, none);
    if (exits::pending()) return false;
    if (is_tracing()) emit_event(EV_RETURN, code, int32_t(at), w, stack::top());
    return true;
}

}  // namespace detail

namespace {

// word_call out of line, for compound_expression (traced calls, mostly).
[[gnu::noinline]] uint32_t traced_word_call(const Cell* code, uint32_t pos, const Cell* w, const Cell* value) {
    return word_call(code, pos, w, value);
}

// Pushes a value that evaluates to itself.
inline void push_value(const Cell* code, uint32_t pos, const Cell* w, const Cell* value) {
    Cell* pushed = stack::push(value);
    if (is_tracing()) {
        Cell copy = *pushed;
        emit_event(EV_PUSH, code, int32_t(pos - 1), w, &copy);
    }
}

// The value (the frame's second cell) goes to the word; a plain slot takes a
// copy here, anything else (unset, object fields, unbound or new words) goes
// through the word layer. An expression that applies in place needs no frame
// when the slot is plain.
inline uint32_t set_word_expression(const Cell* code, uint32_t pos, const Cell* sw) {
    SeriesBuffer* b = code_buffer(code);
    if (pos >= cell_count(b)) error::raise(Err::script_need_value, sw);
    Stop stop;
    uint32_t at = expression_in_place(b, pos, &stop);
    if (at && !stop.op) {
        Cell* value = stack::last();
        Cell* slot = cell::type(value) == T_UNSET ? nullptr : context::store_slot(sw);
        if (slot) {
            context::note_store(slot, value);
            *slot = *value;
            return at;
        }
    }
    Cell so_far;  // the part of the value computed in place moves into the frame
    if (at) {
        so_far = *stack::top();
        stack::pop(1);
    }
    return set_word_framed(code, sw, [&] {
        if (!at) return first_expression(code, pos, b);
        stack::push(&so_far);
        return stop.op ? infix_from(code, at, b, stop) : at;
    });
}

// An expression that applies in place assigned to a field that a path
// names (see field_ref) needs no frame; else the part of the value computed
// in place moves into the frame, as for a set-word.
uint32_t set_path_expression(const Cell* code, uint32_t pos, const Cell* path_value) {
    Cell path = *path_value;
    SeriesBuffer* b = code_buffer(code);
    if (pos >= cell_count(b)) error::raise(Err::script_need_value, &path);
    Stop stop;
    uint32_t at = expression_in_place(b, pos, &stop);
    FieldRef f;
    if (at && !stop.op && field_ref(&path, true, &f)) {
        set_field(f.slot, field_mark(f.object, f.element), stack::top());
        return at;
    }
    Cell so_far{};
    if (at) {
        so_far = *stack::top();
        stack::pop(1);
    }
    return set_path_framed(code, &path, [&] {
        if (!at) return first_expression(code, pos, b);
        stack::push(&so_far);
        return stop.op ? infix_from(code, at, b, stop) : at;
    });
}

}  // namespace

namespace detail {

uint32_t infix(const Cell* code, uint32_t pos, SeriesBuffer* b) {
    while (const Cell* slot = infix_op_at(b, pos)) {
        FastOp fast = fast_operator(slot);
        uint32_t next = fast.takes & takes_of(stack::last()) ? infix_in_place(fast, b, pos + 1) : 0;
        if (next) {
            pos = next;
            continue;
        }
        pos = infix_call(code, pos, b, slot, fast);
        if (exits::pending()) break;
        b = code_buffer(code);
    }
    return pos;
}

uint32_t infix_from(const Cell* code, uint32_t pos, SeriesBuffer* b, const Stop& stop) {
    pos = infix_call(code, pos, b, stop.op, stop.fast);
    return exits::pending() ? pos : infix(code, pos, code_buffer(code));
}

}  // namespace detail

namespace {

// Evaluates a first cell that is more than a value to push, with every trace
// event. Kept apart from expression(), which does the common cases without
// the registers this one needs.
[[gnu::noinline]] uint32_t compound_expression(const Cell* code, uint32_t pos, bool infix_off, SeriesBuffer* b) {
    Cell v = series::cells(b)[pos++];
    if (is_tracing()) emit_fetch(code, pos - 1, &v);
    switch (uint32_t t = cell::type(&v)) {
    case T_WORD: {
        const Cell* value = context::word_value(&v);
        if (word_class(value) != WORD_PUSH) {
            pos = traced_word_call(code, pos, &v, value);
            break;
        }
        push_value(code, pos, &v, value);
        return infix_off ? pos : infix_after(code, pos, code_buffer(code));
    }
    // An assignment's own expression took every operator that follows.
    case T_SET_WORD: return set_word_expression(code, pos, &v);
    case T_LIT_WORD:
    case T_LIT_PATH:
        cell::set_type(&v, t == T_LIT_WORD ? T_WORD : T_PATH);
        stack::push(&v);
        break;
    case T_GET_WORD: stack::push(context::word_value(&v)); break;
    case T_PAREN: eval(anon(), &v, false); break;
    case T_SET_PATH: return set_path_expression(code, pos, &v);
    case T_GET_PATH: pos = eval_path(&v, PATH_GET, code, pos); break;
    case T_PATH: pos = eval_path(&v, PATH_CALL, code, pos); break;
    case T_NATIVE:
    case T_ACTION:
    case T_FUNCTION:
    case T_ROUTINE: {
        Call c = code_call(&v, anon(), code, pos);
        pos = call(c);
        break;
    }
    case T_OP: error::raise(Err::script_no_op_arg, &v);
    default:
        push_value(code, pos, nullptr, &v);
        return infix_off ? pos : infix_after(code, pos, code_buffer(code));
    }
    if (infix_off || exits::pending()) return pos;
    return infix_after(code, pos, code_buffer(code));
}

}  // namespace

namespace detail {

[[gnu::noinline]] uint32_t value_in_place(SeriesBuffer* b, uint32_t pos, const Cell* value, Stop* stop) {
    if (general_only() || stack::reg.top + 2 >= stack::reg.limit) return 0;
    Cell* result = stack::push(value);
    const Cell* cells = series::cells(b);
    uint32_t count = cell_count(b);
    for (pos++; pos < count;) {
        const Cell* slot = op_of(cells + pos);
        if (!slot) break;
        FastOp fast = memo_operator(slot);
        uint32_t next = fast.takes & takes_of(result) ? operand_in_place(fast, cells, count, pos + 1) : 0;
        if (!next) {
            *stop = Stop{slot, fast};
            return pos;
        }
        pos = next;
    }
    stop->op = nullptr;
    return pos;
}

}  // namespace detail

namespace detail {

bool extreme_answer(uint8_t op, const Cell* first, const Cell* second, Cell* out) {
    bool lesser;
    if (!actions::compare_inline(actions::OP_LESSER, first, second, &lesser)) {
        double x, y;
        if (!actions::float_pair(first, second, &x, &y)) return false;
        if (std::isnan(x) || std::isnan(y)) {
            *out = std::isnan(x) ? *first : *second;
            return true;
        }
        lesser = x < y;
    }
    *out = lesser == bool(op) ? *second : *first;
    return true;
}

[[gnu::noinline]] uint32_t computed_in_place(SeriesBuffer* b, uint32_t pos, const Cell* action, Stop* stop) {
    if (general_only()) return 0;
    const Cell* c = series::cells(b) + pos;
    Fast f = fast_action(cell::callable_index(action));
    uint32_t args = inline_arity(f);
    // An action with a fast path has its routine: nothing else could be called.
    if (!args || pos + args >= cell_count(b) || infix_op_at(b, pos + args + 1)) return 0;
    const Cell* first = plain_value(c + 1);
    const Cell* second = args == 2 ? plain_value(c + 2) : first;
    const ListMemo& memo = list_memo_of(action);
    if (!first || !second || memo.plain_args != int32_t(args)) return 0;
    const Cell* entries = series::cells(node::buffer(memo.list));
    if (!entry_takes(entries, cell::type(first)) || !entry_takes(entries + args - 1, cell::type(second))) return 0;
    Cell value;
    return fast_answer(f, first, second, &value) ? value_in_place(b, pos + args, &value, stop) : 0;
}

[[gnu::noinline]] uint32_t branch_in_place(const Cell* code, uint32_t pos, const Cell* w, const Cell* native) {
    uint32_t index = cell::callable_index(native), blocks = index == NAT_either ? 2 : 1;
    const ListMemo memo = list_memo_of(native);  // a copy: a call in the condition may take its slot
    if (memo.plain_args != int32_t(blocks + 1) || general_only()) return 0;
    SeriesBuffer* b = code_buffer(code);
    // A condition assigned to a word (either n: select m k [...] [...])
    // stores its value as set_word_expression does, once the call is known
    // to fit; its blocks must then be written as blocks, which the store
    // cannot change.
    const Cell* sw = pos < cell_count(b) && cell::type(series::cells(b) + pos) == T_SET_WORD ? series::cells(b) + pos : nullptr;
    Stop stop;
    uint32_t at = sw && pos + 1 >= cell_count(b) ? 0 : expression_in_place(b, pos + (sw != nullptr), &stop);
    if (!at) return 0;
    // The condition is read where the operator wrote it; the blocks where
    // they lie (nothing moves before the branch runs).
    Cell* condition = stack::last();
    const Cell* entries = series::cells(node::buffer(memo.list));
    const Cell* branch[2] = {nullptr, nullptr};
    bool fits = !stop.op && entry_takes(entries, cell::type(condition)) && at + blocks <= cell_count(b) &&
                !infix_op_at(b, at + blocks);
    for (uint32_t k = 0; fits && k < blocks; k++) {
        const Cell* c = series::cells(b) + at + k;
        branch[k] = sw ? (cell::type(c) == T_BLOCK ? c : nullptr) : plain_value(c);
        fits = branch[k] && cell::type(branch[k]) == T_BLOCK && entry_takes(entries + 1 + k, T_BLOCK);
    }
    Cell* slot = fits && sw && cell::type(condition) != T_UNSET ? context::store_slot(sw) : nullptr;
    if (!fits || (sw && !slot)) {
        stack::pop(1);
        return 0;
    }
    if (slot) {
        context::note_store(slot, condition);
        *slot = *condition;
    }
    return take_branch(index, condition, branch, w, native, at + blocks);
}

[[gnu::cold, gnu::noinline]] bool take_halt() {
    attention::clear(attention::HALT);
    Cell name = word::intern("halt");
    const Cell* value = context::word_value(&name);
    if (!value || !types::is_callable(cell::type(value))) return false;
    Cell callable = *value;
    invoke(&callable, &name, nullptr, 0);
    if (exits::pending()) return true;
    stack::pop(1);
    return false;
}

void take_halt_raising() {
    if (take_halt()) exits::raise_pending();
}

uint32_t expression(const Cell* code, uint32_t pos, bool infix_off, SeriesBuffer* b) {
    if (!attention::quiet()) [[unlikely]] {
        if (collector::safe_point()) b = code_buffer(code);
        if (is_halt_requested()) {
            if (take_halt()) return pos;
            b = code_buffer(code);
        }
        if (general_only()) return compound_expression(code, pos, infix_off, b);
    }
    const Cell* c = series::cells(b) + pos;
    uint32_t t = cell::type(c);
    const Cell* value = c;
    if (t == T_WORD) {
        // The word is looked up once: its value is pushed, or called here.
        value = context::bound_slot(c);
        WordClass k = value ? word_class(value) : WORD_SPECIAL;
        if (k == WORD_CALL) {
            Cell w = *c;
            pos = word_call(code, pos + 1, &w, value);
            if (infix_off || exits::pending()) return pos;
            return infix_after(code, pos, code_buffer(code));
        }
        if (k == WORD_SPECIAL) return compound_expression(code, pos, infix_off, b);
    } else if (!SELF_EVALUATING.of[t]) {
        // An assignment and a paren, the commonest other first cells, skip
        // the general switch.
        if (t == T_SET_WORD) return set_word_expression(code, pos + 1, c);
        if (t != T_PAREN) return compound_expression(code, pos, infix_off, b);
        Cell paren = *c;
        eval_block(anon(), &paren, false);
        if (infix_off || exits::pending()) return pos + 1;
        return infix_after(code, pos + 1, code_buffer(code));
    }
    stack::push(value);
    return infix_off ? pos + 1 : infix_after(code, pos + 1, b);
}

uint32_t first_expression(const Cell* code, uint32_t pos, SeriesBuffer* b) {
    if (!attention::quiet()) [[unlikely]] {
        if (collector::safe_point()) b = code_buffer(code);
        if (is_halt_requested()) {
            if (take_halt()) return pos;
            b = code_buffer(code);
        }
    }
    return compound_expression(code, pos, false, b);
}

}  // namespace detail

namespace {

// ---- paths -------------------------------------------------------------------------------

// An object's eval-path binds a word element to the object: the path's own
// cell keeps that binding, written without counting the epoch (see
// series::binding_cells), so that a path walked over one object after
// another leaves the programs that read it standing. A binding it
// has already is not written again.
[[gnu::always_inline]] inline void keep_binding(const Cell* path, uint32_t i, const Cell* element) {
    if (i >= live_tail(path)) return;
    const Cell* held = series::cells(node::buffer(cell::series_node(path))) + i;
    if (cell::type(held) == cell::type(element) && cell::word_symbol(held) == cell::word_symbol(element) &&
        types::is_variable_word(cell::type(held)) &&
        (cell::word_context(held) != cell::word_context(element) || cell::word_index(held) != cell::word_index(element))) {
        Cell* c = series::binding_cells(node::buffer(cell::series_node(path))) + i;
        cell::set_word_context(c, cell::word_context(element));
        cell::set_word_index(c, cell::word_index(element));
    }
}

// The name of a call reached through a path: the element's word, in the
// object's context when the value came from an object.
Cell path_call_name(const Cell* element, const Cell* parent) {
    if (cell::type(element) != T_WORD) return *anon();
    Cell name = *element;
    if (parent && cell::type(parent) == T_OBJECT) cell::set_word_context(&name, cell::object_context(parent));
    return name;
}

// A word element already bound to the object's own context (the path cell
// keeps the binding of the first walk) names its field by index: the slot
// of the field to read (set), or null when the field needs the object's
// eval-path: an unset field to read, a change handler to tell, values that
// live on the stack, any other value or element.
[[gnu::always_inline]] inline Cell* object_slot(const Cell* object, const Cell* element, bool setting) {
    if (cell::type(object) != T_OBJECT || cell::type(element) != T_WORD || cell::word_context(element) != cell::object_context(object) ||
        cell::word_index(element) < 0)
        return nullptr;
    Node ctx = cell::object_context(object);
    const Cell* cc = context::cell_of(ctx);
    if (context::is_on_stack(cc) || !context::has_values(cc)) return nullptr;
    Cell* slot = context::value_at(ctx, cell::word_index(element));
    return (setting ? cell::object_handlers(object) != 0 : cell::type(slot) == T_UNSET) ? nullptr : slot;
}

// The field read, or written when the set path ends there, by index (see
// object_slot); false for anything else, which the action handles (errors
// included).
bool object_field(const Cell* object, const Cell* element, PathMode mode, bool last, Cell* selected) {
    bool setting = mode == PATH_SET && last;
    Cell* slot = object_slot(object, element, setting);
    if (!slot) return false;
    if (setting) set_field(slot, field_mark(object, element), stack::reg.base);
    *selected = *slot;
    return true;
}

}  // namespace

namespace detail {

void step(path_walk::Walk& w, Cell* element, uint32_t index, PathMode mode, uint32_t remaining) {
    bool last = remaining == 0;
    Cell selected;
    bool inline_hit = !w.locating(remaining) && !attention::shortcuts_off() &&
                      (cell::type(element) == T_INTEGER
                           ? !(w.setting() && last) && actions::select_inline(w.current(), cell::get_int(element),
                                                                              &selected)
                           : object_field(w.current(), element, mode, last, &selected));
    if (inline_hit) w.advance(element, &selected);
    else w.step(element, index, remaining);
}

bool field_ref(const Cell* path, bool setting, FieldRef* f) {
    SeriesBuffer* b = code_buffer(path);
    uint32_t start = uint32_t(cell::series_index(path));
    if (cell_count(b) != start + 2) return false;
    const Cell* head = series::cells(b) + start;
    f->object = cell::type(head) == T_WORD ? context::bound_slot(head) : nullptr;
    f->element = head + 1;
    return f->object && (f->slot = object_slot(f->object, f->element, setting)) != nullptr;
}

// The field of field_by_symbol and bind_field in the object given.
static bool field_in(const Cell* object, const Cell* word, bool setting, uint32_t hint, Cell* bound, FieldRef* f) {
    f->object = object;
    if (cell::type(object) != T_OBJECT) return false;
    Node ctx = cell::object_context(object);
    int32_t i = context::holds_word_at(context::cell_of(ctx), hint, word)
                    ? int32_t(hint)
                    : context::lookup_word(ctx, cell::word_symbol(word), true);
    if (i < 0) return false;
    *bound = *word;
    cell::set_word_context(bound, ctx);
    cell::set_word_index(bound, uint32_t(i));
    f->element = bound;
    return (f->slot = object_slot(object, bound, setting)) != nullptr;
}

bool field_by_symbol(const Cell* path, bool setting, Cell* bound, FieldRef* f) {
    SeriesBuffer* b = code_buffer(path);
    uint32_t start = uint32_t(cell::series_index(path));
    if (cell_count(b) != start + 2) return false;
    const Cell* head = series::cells(b) + start;
    const Cell* object = cell::type(head) == T_WORD ? context::bound_slot(head) : nullptr;
    return object && cell::type(head + 1) == T_WORD && field_in(object, head + 1, setting, UINT32_MAX, bound, f);
}

bool bind_field(const Cell* path, const Cell* object, bool setting, uint32_t hint, Cell* bound, FieldRef* f) {
    const uint32_t at = uint32_t(cell::series_index(path)) + 1;
    if (!field_in(object, series::cells(code_buffer(path)) + at, setting, hint, bound, f)) return false;
    keep_binding(path, at, bound);
    return true;
}

}  // namespace detail

namespace detail {

uint32_t eval_path(const Cell* path_value, PathMode mode, const Cell* code, uint32_t pos) {
    Cell path = *path_value;
    temp_roots::Hold hold_path(&path);
    uint32_t start = uint32_t(cell::series_index(&path));
    Cell head = path_walk::head_word(&path);
    if (is_tracing()) {
        temp_roots::Hold hold_head(&head);
        emit_event(EV_ENTER, &path, int32_t(start), nullptr, nullptr);
        emit_fetch(&path, start, &head);
    }
    path_walk::Walk w(&path, &head, mode == PATH_SET ? stack::reg.base : nullptr, mode == PATH_GET, false);
    if (is_called(cell::type(w.current()))) {
        if (mode == PATH_GET) error::raise(Err::script_invalid_path_get, &path);
        if (mode == PATH_SET) error::raise(Err::script_invalid_path, &path, &head);
        Call c = code_call(w.current(), &head, code, pos);
        c.path = &path;
        c.path_from = start + 1;
        return call(c);
    }
    for (uint32_t i = start + 1; i < live_tail(&path); i++) {
        Cell element;
        if (!path_walk::element_at(&path, i, &element)) return pos;
        step(w, &element, i - start - 1, mode, path_walk::remaining_after(&path, i));
        keep_binding(&path, i, &element);
        if (mode == PATH_CALL && is_called(cell::type(w.current()))) {
            Cell name = path_call_name(&element, w.previous());
            Call c = code_call(w.current(), &name, code, pos);
            c.path = &path;
            c.path_from = i + 1;
            return call(c);
        }
    }
    if (mode != PATH_SET) stack::push(w.current());
    return pos;
}

void emit_at(Cell* slot, uint32_t event, const Cell* code, uint32_t pos, const Cell* value) {
    Cell* base = stack::reg.base;
    stack::reg.base = slot;
    emit_event(event, code, int32_t(pos), nullptr, value);
    stack::reg.base = base;
}

bool run(Cell* code, uint32_t pos, SeriesBuffer* b, Cell* slot) {
    try {
        do {
            stack::reg.top = slot;
            cell::set_series_index(code, pos);
            if (is_tracing()) {
                emit_at(slot, EV_EXPR, code, pos, nullptr);
                b = code_buffer(code);
            }
            pos = expression(code, pos, false, b);
            if (exits::pending()) return false;
            b = code_buffer(code);
        } while (pos < cell_count(b));
        return true;
    } catch (const PendingThrow& t) {
        exits::keep_pending(t);
        return false;
    }
}

}  // namespace detail

}  // namespace interp
}  // namespace zel
