// Compiled programs' calls of natives and actions: a call that starts a
// statement or is a set-word's value, made as the general path makes it;
// a set-word's store in its frame (set_framed), a native's call as its
// value made in line there (set_native); an action's call answered without
// its frame where an operand stands; the
// check that a word after an expression holds no operator (see compiled.h
// for what a program assumes and how a run falls back).
#include "interpreter/compiled_internal.h"
#include "interpreter/compiled_calls.h"
#include "interpreter/compiled_operands.h"

#include "core/series.h"
#include "core/type_groups.h"
#include "interpreter/eval_blocks_internal.h"
#include "interpreter/parse.h"
#include "kernel/temp_roots.h"

namespace zel {
namespace interp {
namespace compiled {
namespace internal {

void add_arg(Program& p, uint32_t x, const Cell* entry) {
    uint32_t guard = Arg::NO_GUARD;
    if (p.code[x].op == I_NOT_OP) {
        guard = p.code[x].b;
        x = p.code[x].a;
    }
    const Ins& i = p.code[x];
    Arg a{O_EXPR, x, guard};
    const uint32_t literal = i.op == I_INT ? i.b : i.op == I_LIT ? i.a : UINT32_MAX;
    if (literal != UINT32_MAX && (!entry || entry_takes(entry, cell::type(&p.literals[literal]))))
        a.mode = O_LIT, a.x = literal;
    else if (i.op == I_LOCAL) a.mode = O_LOCAL, a.x = i.a;
    else if (i.op == I_GLOBAL) a.mode = O_GLOBAL, a.x = i.a;
    p.lists.insert(p.lists.end(), {a.mode, a.x, a.guard});
}

bool answers_in_place(const Cell* action, int32_t args, uint8_t* kind, uint8_t* op) {
    *kind = FAST_NONE;
    *op = 0;
    uint32_t t = cell::type(action);
    if (t != T_ACTION && t != T_NATIVE) return false;
    Fast f = t == T_ACTION ? fast_action(cell::callable_index(action)) : native_answer(cell::callable_index(action));
    bool answers = changing_arity(f)         ? uint32_t(args) == changing_arity(f)
                   : f.kind == FAST_EXTREME || f.kind == FAST_COMPARE ? args == 2
                                            : args > 0 && uint32_t(args) == inline_arity(f);
    if (!answers) return false;
    *kind = f.kind;
    *op = f.op;
    return true;
}

// I_ANSWER: a pick, select or query whose arguments are computed without
// effects, answered by the action's fast path as the general path's frame
// would be (nothing in it can raise, allocate or run code, so nothing could
// see the frame it does without). Where the fast path has no answer
// (another type, an index out of range), an action's call that is pure for
// the arguments is made above a barrier (made_pure). It falls back, nothing
// done, where neither answers (that call raised, or the arguments are of
// other types) or where the general path would meet a stack's limit at the
// call (the cells and frames it would hold there follow the arguments in
// lists). Misses in a
// row, with no answer between them (a find in a string), move the epoch
// once, so that the body compiles again with the calls at a statement's
// start made in their frame.
// (Kind FAST_NONE: any call's; FAST_SELECT: a select's, its dispatch
// and argument count known.)
bool made_pure(const Program& p, const Ins& in, const Cell* args, const uint32_t* site, const int32_t* refs,
               Cell* out);

template <uint8_t Kind = FAST_NONE>
[[gnu::always_inline]] inline Cell answer_of(const Program& p, const Ins& in, Cell* frame) {
    const uint32_t* arg = p.lists.data() + in.b;
    const uint32_t count = Kind == FAST_SELECT ? 2 : in.count;
    const uint32_t* site = arg + 3 * count;
    if (site_full(site))
        return FELL_BACK;
    Cell args[2];  // one or two
    if (!argument(p, arg, p.entries[in.c], frame, args) ||
        (count == 2 && !argument(p, arg + 3, p.entries[in.c + 1], frame, args + 1)))
        return FELL_BACK;
    Cell out;
    // A select's key written as a string has its hash remembered after
    // the site (Compiler::remembered_key).
    if (!(Kind == FAST_SELECT          ? map::select_text(args, args + 1, &out, site + 2) ||
                                             map::select_key(args, args + 1, &out)
          : in.int_op == FAST_EXTREME ? extreme_answer(in.rmode, args, args + 1, &out)
          : in.int_op == FAST_COMPARE ? compared_in_line(in.rmode, args, args + 1, &out)
          : in.int_op == FAST_FIND    ? actions::find_answer(args, args + 1, &out)
                                      : fast_answer(Fast{FastKind(in.int_op), in.rmode}, args, args + count - 1, &out)))
        [[unlikely]] {
        // The action's own routine where its call is pure for these
        // arguments (a map's length?, a block's select): made above a
        // barrier, which answers where it raises nothing.
        if (!pure_call(&p.literals[in.a]) || !made_pure(p, in, args, site, nullptr, &out)) {
            answer_missed(p);
            return FELL_BACK;
        }
    }
    answer_found(p);
    return out;
}

[[gnu::noinline]] Cell answer(const Program& p, const Ins& in, Cell* frame) { return answer_of(p, in, frame); }

namespace {

// The values a pure call takes: scalars and texts (a copy a block too).
// Their form, mold, copy and conversion read them and make a new value;
// anything holding other values (an object, a port, a function) may
// reach code or a port's actor there.
constexpr types::Mask PURE_VALUES = types::ANY_STRING | types::NUMBER | types::bit(T_NONE) | types::bit(T_LOGIC) |
                                    types::bit(T_CHAR) | types::bit(T_ISSUE) | types::bit(T_BINARY) |
                                    types::bit(T_MONEY) | types::bit(T_PAIR) | types::bit(T_TUPLE) |
                                    types::bit(T_DATE) | types::bit(T_TIME);

inline bool pure_value(const Cell* v) { return types::in(PURE_VALUES, cell::type(v)); }

// What each action's plain call takes as a pure call: the types of its
// first argument and of its second (0: it takes one). Its routine reads
// them and makes a new value: form, mold, copy and conversion of the values
// above (copy of a block too); the selections, searches, moves and queries
// of a text, a binary, a block or a paren (a map's and none's too, where the
// action takes one) by a number, a scalar, a text or a word, whose values
// are compared through their compare actions, which reach no code.
struct PureRow {
    types::Mask first, second;
};
constexpr types::Mask READ_SERIES = types::ANY_STRING | types::bit(T_BINARY) | types::bit(T_BLOCK) | types::bit(T_PAREN);
constexpr types::Mask READ_KEYS = PURE_VALUES | types::ANY_WORD | types::bit(T_DATATYPE);
struct PureActions {
    PureRow of[ACTION_COUNT + 1] = {};
    constexpr PureActions() {
        of[ACT_form] = of[ACT_mold] = {PURE_VALUES, 0};
        of[ACT_copy] = {PURE_VALUES | types::bit(T_BLOCK), 0};
        of[ACT_to] = {PURE_VALUES | types::bit(T_DATATYPE), PURE_VALUES};  // its target checked too
        of[ACT_pick] = {READ_SERIES, READ_KEYS};
        of[ACT_select] = of[ACT_find] = {READ_SERIES | types::bit(T_MAP) | types::bit(T_NONE), READ_KEYS};
        of[ACT_skip] = of[ACT_at] = {READ_SERIES, types::NUMBER | types::bit(T_LOGIC)};
        for (uint32_t id : {ACT_head, ACT_tail, ACT_next, ACT_back, ACT_is_head, ACT_is_tail, ACT_is_index})
            of[id] = {READ_SERIES, 0};
        of[ACT_is_length] = {READ_SERIES | types::bit(T_MAP), 0};
    }
};
constexpr PureActions PURE_ACTIONS;

// The arguments' types are the ones the action's row takes (to's target,
// a datatype or an example, one of the values above too); trim, uppercase
// and lowercase (of the new series a copy, form or mold made) take a value
// of those above.
inline bool pure_arguments(const Cell* callable, const Cell* args) {
    if (changes_given(callable)) return pure_value(args);
    const uint32_t action = cell::callable_index(callable);
    if (cell::type(callable) != T_ACTION || action > ACTION_COUNT) return false;
    const PureRow& row = PURE_ACTIONS.of[action];
    if (!types::in(row.first, cell::type(args)) || (row.second && !types::in(row.second, cell::type(args + 1))))
        return false;
    return action != ACT_to || types::in(PURE_VALUES, cell::type(args) == T_DATATYPE ? args->w1 : cell::type(args));
}

// The natives' and actions' calls that run no code and take no exit with
// arguments none of which is an object, a port or a callable (which may
// reach code: an actor, a handler, a comparison or a callable run): none
// gives a word an op! or a callable. Decided once per native and action.
struct RunsNoCode {
    bool action[ACTION_COUNT + 1] = {}, native[NATIVE_COUNT + 1] = {};
    constexpr RunsNoCode() {
        for (uint32_t id : {ACT_form, ACT_mold, ACT_copy, ACT_append, ACT_insert, ACT_change, ACT_clear, ACT_remove,
                            ACT_take, ACT_poke, ACT_reverse, ACT_swap, ACT_trim, ACT_find, ACT_select, ACT_pick,
                            ACT_skip, ACT_at, ACT_head, ACT_tail, ACT_next, ACT_back, ACT_is_length, ACT_is_head,
                            ACT_is_tail, ACT_is_index, ACT_put})
            action[id] = true;
        for (uint32_t id : {NAT_union, NAT_intersect, NAT_unique, NAT_difference, NAT_exclude, NAT_dehex, NAT_enhex,
                            NAT_to_hex, NAT_uppercase, NAT_lowercase, NAT_debase, NAT_enbase, NAT_checksum,
                            NAT_new_line, NAT_is_new_line})
            native[id] = true;
    }
};
constexpr RunsNoCode RUNS_NO_CODE;

constexpr types::Mask MAY_RUN_CODE = types::ANY_OBJECT | types::ANY_FUNCTION;

// The call of callable with the count arguments from args runs no code.
inline bool runs_no_code(const Cell* callable, const Cell* args, uint32_t count) {
    const uint32_t id = cell::callable_index(callable);
    if (!(cell::type(callable) == T_ACTION ? id <= ACTION_COUNT && RUNS_NO_CODE.action[id]
                                           : id <= NATIVE_COUNT && RUNS_NO_CODE.native[id]))
        return false;
    for (uint32_t k = 0; k < count; k++)
        if (types::in(MAY_RUN_CODE, cell::type(args + k))) return false;
    return true;
}

}  // namespace

bool pure_call(const Cell* callable) {
    const uint32_t id = cell::callable_index(callable);
    return cell::type(callable) == T_ACTION ? id <= ACTION_COUNT && PURE_ACTIONS.of[id].first
                                            : cell::type(callable) == T_NATIVE && id == NAT_parse;
}

bool quiet_rules(const Program& p, const Ins& in) {
    if (cell::type(&p.literals[in.a]) != T_NATIVE) return true;
    const uint32_t* rules = p.lists.data() + in.b + 3;  // the second argument's record
    // A literal block, or the word that holds the rules (may_give_up reads
    // its value as it stands).
    const Cell* v = rules[0] == O_LIT || rules[0] == O_GLOBAL ? &p.literals[rules[1]] : nullptr;
    return v && !parse::may_give_up(v);
}

// The call of in's callable (an I_PURE's or an I_ANSWER's: literal in.a,
// its word in.a + 1) with the in.count arguments in hand, of the types its
// row takes (pure_arguments), made as the general path makes it: a barrier
// frame, the callable's cell, the action's frame over its arguments and its
// routine run there; the frames closed, its value into *out. Nothing it
// does can be seen but its value, so an error it raises (no memory, a value
// that does not convert, an index out of range) is undone: the barrier
// stops the error's walk at the call, the stacks are put back, false. False
// too, nothing done, where the general path would meet a stack's limit
// (site: its cells and frames at the call, one frame more here, the
// barrier), a trace is on or the arguments are of other types. refs: a
// refined call's refinements' positions (null: a plain call).
// (The room at a pure call's site: its cells and frames, one frame more
// here, the barrier.)
[[gnu::always_inline]] inline bool pure_room(const uint32_t* site) {
    return stack::reg.top + site[0] + 2 < stack::reg.limit && stack::reg.call_top + site[1] + 1 < stack::reg.call_limit;
}

// The call itself: the callable's cell, the action's frame over its
// arguments (count, one or two) and its routine run there, its value into
// *out (the frame left to undone_on_error's end). Its frame is the barrier
// (undone_on_error<false>): the routines a pure call runs read their
// arguments and make a value, and look at no frame's kind, which only the
// walks of an exit read.
[[gnu::always_inline]] inline void pure_frame(const Cell* callable, const Cell* name, const Cell* args,
                                              uint32_t count, const int32_t* refs, Cell* out) {
    Cell* at = stack::reg.top + 1;
    stack::reg.top[0] = *callable;
    at[0] = args[0];  // one or two
    if (count == 2) at[1] = args[1];
    stack::reg.top = at;
    stack::enter_frame(name, stack::KIND_BARRIER | interp_bit());
    stack::reg.top = at + count;
    if (refs) [[unlikely]]
        run_native(callable, refs);
    else
        run_native<true>(callable, NO_REFINEMENTS.refs);
    *out = *stack::reg.base;
}

[[gnu::always_inline]] inline bool make_pure(const Program& p, const Ins& in, const Cell* args, const uint32_t* site,
                                             const int32_t* refs, Cell* out) {
    const Cell* callable = &p.literals[in.a];
    if (!pure_room(site) || is_tracing() || !pure_arguments(callable, args)) return false;
    Cell name = p.literals[in.a + 1];
    return undone_on_error<false>(&name, [&] { pure_frame(callable, &name, args, in.count, refs, out); });
}

[[gnu::noinline]] bool made_pure(const Program& p, const Ins& in, const Cell* args, const uint32_t* site,
                                 const int32_t* refs, Cell* out) {
    return make_pure(p, in, args, site, refs, out);
}

// make_pure of a parse's call (pure_call), quiet: it raises before any
// effect its rules would have, an error undone as any other. Its native's
// frame and checks, which nothing could see, are left out: its arguments
// are of the types it takes, and its one refinement used is /case.
[[gnu::noinline]] bool made_parse(const Program& p, const Ins& in, const Cell* args, const uint32_t* site,
                                  const int32_t* refs, Cell* out) {
    if (!pure_room(site) || is_tracing() || !types::in(READ_SERIES, cell::type(args)) || cell::type(args + 1) != T_BLOCK)
        return false;
    Cell name = p.literals[in.a + 1];
    const int32_t op = refs && refs[0] >= 0 ? actions::OP_STRICT_EQUAL : actions::OP_EQUAL;
    return undone_on_error(&name, [&] { parse::run_quiet(args, args + 1, op, out); });
}

bool changes_given(const Cell* callable) {
    const uint32_t id = cell::callable_index(callable);
    return cell::type(callable) == T_ACTION ? id == ACT_trim
                                            : cell::type(callable) == T_NATIVE && (id == NAT_uppercase || id == NAT_lowercase);
}

// A refined pure call's refinements' frame positions (-1 unused), as the
// routine takes them: the native's count of them and the positions follow
// the site's cells and frames (the compiler's refined_call), read in place
// (an int32_t read of the uint32_t written), as no code a pure call runs
// could compile the program again.
inline const int32_t* pure_refinements(const uint32_t* site) { return reinterpret_cast<const int32_t*>(site + 3); }

// A miss of a pure call (pure_of's, pure_fresh's): counted as I_ANSWER's
// are (answer_missed).
inline Cell pure_missed(const Program& p) {
    answer_missed(p);
    return FELL_BACK;
}

// I_PURE_FRESH: a trim, uppercase or lowercase of the
// new series that its argument's I_PURE (a copy, form or mold) makes. The
// first call's arguments computed as pure_of computes them, then both
// calls made under one undoing, each in its barrier frame
// (pure_frame), the second over the first's value once
// it is checked as the general path's gathering checks it (a word after
// it that holds an op!, its entry) and taken as pure_arguments takes
// it;
// the stacks put back between them as the first call's end leaves them.
// An error raised in either, a value refused or a stack's limit falls back
// with nothing done, as pure_of does.
[[gnu::noinline]] Cell pure_fresh(const Program& p, const Ins& in, Cell* frame) {
    const uint32_t* arg = p.lists.data() + in.b;
    const Ins& made = p.code[arg[1]];
    const uint32_t* made_arg = p.lists.data() + made.b;
    const uint32_t* made_site = made_arg + 3 * made.count;
    Cell args[2];  // the first call's, one or two
    if (!argument(p, made_arg, p.entries[made.c], frame, args) ||
        (made.count == 2 && !argument(p, made_arg + 3, p.entries[made.c + 1], frame, args + 1)))
        return FELL_BACK;
    if (arg[2] != Arg::NO_GUARD) {
        const Cell* w = p.slots[arg[2]];
        if (!w || cell::type(w) == T_OP) return FELL_BACK;
    }
    const int32_t* refs = made.rmode ? pure_refinements(made_site) : nullptr;  // copy/part's
    const Cell* maker = &p.literals[made.a];
    const Cell* callable = &p.literals[in.a];
    if (!pure_room(made_site) || !pure_room(arg + 3) || is_tracing() || !pure_arguments(maker, args))
        return pure_missed(p);
    Cell made_name = p.literals[made.a + 1], name = p.literals[in.a + 1];
    const Cell& entry = p.entries[in.c];
    Cell out;
    bool taken = true;
    const bool ran = undone_on_error<false>(&made_name, [&] {
        Cell* const top = stack::reg.top;
        Cell* const base = stack::reg.base;
        stack::Frame* const call_top = stack::reg.call_top;
        Cell v;
        pure_frame(maker, &made_name, args, made.count, refs, &v);
        stack::reg.call_top = call_top;
        stack::reg.base = base;
        stack::reg.top = top;
        const TypeBit bit = TYPE_BITS.of[cell::type(&v)];
        if (!(typeset::words(&entry)[bit.word] & bit.mask) || !pure_value(&v)) {  // (pure_arguments' of a change)
            taken = false;
            return;
        }
        pure_frame(callable, &name, &v, 1, nullptr, &out);
    });
    if (!ran || !taken) return pure_missed(p);
    answer_found(p);
    return out;
}

// I_PURE: the arguments computed as I_ANSWER computes them (nothing done
// when one falls back or is refused), then the call made (made_pure). An
// error it raised falls back with nothing done, the general path making
// the call again in its own frames. Misses count as I_ANSWER's
// (answer_misses), so that a body whose calls keep raising compiles again
// with those at a statement's start made in their frame.
// Parse: the call may be a parse's (pure_parse), made by made_parse.
template <bool Parse>
[[gnu::always_inline]] inline Cell pure_of(const Program& p, const Ins& in, Cell* frame) {
    const uint32_t* arg = p.lists.data() + in.b;
    const uint32_t* site = arg + 3 * in.count;
    Cell args[2];  // one or two
    if (!argument(p, arg, p.entries[in.c], frame, args) ||
        (in.count == 2 && !argument(p, arg + 3, p.entries[in.c + 1], frame, args + 1)))
        return FELL_BACK;
    const int32_t* refs = in.rmode ? pure_refinements(site) : nullptr;
    Cell out;
    if (!(Parse && pure_parse(p, in) ? made_parse(p, in, args, site, refs, &out)
                                     : make_pure(p, in, args, site, refs, &out)))
        return pure_missed(p);
    answer_found(p);
    return out;
}

[[gnu::noinline]] Cell pure(const Program& p, const Ins& in, Cell* frame) { return pure_of<true>(p, in, frame); }

// A quiet store (I_SET_QUIET) of such a call's answer, as set_quiet
// stores it, the call answered in line.
template <uint8_t Kind>
[[gnu::always_inline]] inline Cell set_answer_of(const Program& p, const Ins& in, Cell* frame) {
    return store_made(p, in, answer_of<Kind>(p, p.code[in.b], frame));
}

[[gnu::noinline]] Cell set_answer(const Program& p, const Ins& in, Cell* frame) {
    return set_answer_of<FAST_NONE>(p, in, frame);
}

uint8_t answer_store_op(const Ins& call) { return call.int_op == FAST_SELECT ? I_SET_SELECT : I_SET_ANSWER; }

// I_SET_SELECT: set_answer of a select.
[[gnu::noinline]] Cell set_select(const Program& p, const Ins& in, Cell* frame) {
    return set_answer_of<FAST_SELECT>(p, in, frame);
}

// I_SET_PURE: a quiet store of a pure call's value, the call made in line.
[[gnu::noinline]] Cell set_pure(const Program& p, const Ins& in, Cell* frame) {
    return store_made(p, in, pure_of<false>(p, p.code[in.b], frame));
}

// A plain function's call (I_CALL) where a store or an operand of one
// takes it (direct_value): an argument that is the caller's own word read
// in line, and a callee's root that is one action's answer (I_ANSWER) or
// an operation of integers read in place (int_stored) taken without exec's
// dispatch; any other root is exec's (int_stored's miss did nothing).
[[gnu::always_inline]] inline Cell call_of(const Program& p, const Ins& in, Cell* frame) {
    return call_body<true>(p, in, frame, [](const Program& q, Cell* slots) __attribute__((always_inline)) {
        const Ins& root = q.code[q.root];
        if (root.op == I_ANSWER) return answer_of(q, root, slots);
        Cell out;
        if (root.op == I_ARITH && int_stored<false, true>(q, q.root, slots, &out)) return out;
        return exec(q, q.root, slots);
    });
}

[[gnu::noinline]] Cell call(const Program& p, const Ins& in, Cell* frame) { return call_of(p, in, frame); }

// I_SET_CALL: a quiet store of such a call's value, the call made in line.
[[gnu::noinline]] Cell set_call(const Program& p, const Ins& in, Cell* frame) {
    return store_made(p, in, call_of(p, p.code[in.b], frame));
}

// The end of a set-word's store in its frame (slot its base, the value
// above the set-word): first the general path's look for an operator after
// the value, at the statement's end (a word the value's code gave an op!
// applied to it, regs.ended then where the statement really ended), where
// the value's code may have given one: the epoch moved (a word holding a
// callable there; a session that found it moved while the run stands
// stamps the program anew, refusing it where it no longer holds) or the word is one of the
// function's own (rmode 1; a nested call's argument's store, rmode 2, looks
// where its value ends, which its instruction says); then
// the word's slot found when the program was stamped,
// while the epoch stands (the value's code may have moved it), given the
// value as store_from_frame gives it there; else store_from_frame. The
// frame closed over the value, which is answered.
[[gnu::always_inline]] inline Cell store_held(const Program& p, const Ins& in, Cell* slot, bool ran_no_code = false) {
    Cell* to = p.slots[in.a];
    Cell* held = stack::reg.base + 1;
    if (node::epoch != p.epoch || !p.ok || ((in.rmode & 1) && !ran_no_code)) [[unlikely]] {
        // (A nested call's argument's store ends where its I_SET says.)
        uint32_t end = regs.ended ? regs.ended : in.rmode & 2 ? in.c : compiled_end(p, regs.code);
        if (end && infix_op_at(code_buffer(regs.code), end)) {
            regs.ended = statement_end(regs.code, end, held);
            if (exits::pending()) return FELL_BACK;  // the exit travels
        }
    }
    if (to && node::epoch == p.epoch && cell::type(held) != T_UNSET && !is_tracing()) [[likely]] {
        context::note_store(to, held);
        *to = *held;
        stack::set_result(held);
        stack::leave();
    } else if (!caught([&] { store_from_frame(regs.code, uint32_t(cell::series_index(regs.code))); })) {
        return FELL_BACK;
    }
    if (word_class(slot) != WORD_PUSH) regs.broken = true;
    stack::reg.top = slot;
    return *slot;
}

// I_NATIVE: the arguments computed into the cells above the top where the
// frame will hold them, the top raised past each (nothing done yet when one
// falls back or its entry refuses it); an action with a fast path that
// answers without its frame answered so (answer_without_frame: put of a
// key the map holds, pick, select, the queries); else the callable's cell
// put below them, the frame opened over them as native_call opens it, the
// routine run there and the frame closed over the callable's cell, whose
// value is the call's. An error or exit raised in it is left pending.
// In the frame of the set-word set when it is not null (set_native).
[[gnu::always_inline]] inline Cell call_native(const Program& p, const Ins& in, Cell* frame, const Ins* set) {
    Cell* base = stack::reg.top;  // the set-word's frame's base, when set
    Cell* slot = set ? base + 1 : base;
    Cell* args = slot + 1;
    uint32_t count = in.count;
    if (!room_above(args, count)) return FELL_BACK;  // the general path meets the limit
    const uint32_t* arg = p.lists.data() + in.b;
    for (uint32_t k = 0; k < count; k++) {
        if (!argument(p, arg + 3 * k, p.entries[in.c + k], frame, args + k)) {
            stack::reg.top = base;
            return FELL_BACK;
        }
        stack::reg.top = args + k + 1;
    }
    if (in.int_op != FAST_NONE && stack::reg.call_top < stack::reg.call_limit &&
        answer_without_frame(Fast{FastKind(in.int_op), in.rmode}, args, count, slot)) {
        stack::reg.top = base;
        if (set) {  // stored as set_word stores a value without effects
            Cell v = *slot;
            Cell* to = cell::type(&v) == T_UNSET ? nullptr : store_slot(p, set->a);
            if (!to || node::epoch != p.epoch || !p.ok || is_tracing()) [[unlikely]]
                return set_framed(p, *set, frame, &v);
            store_into(to, v);
            return v;
        }
        return *slot;
    }
    Cell name = p.literals[in.a + 1];
    // A call through a path of refinements: their frame positions, which
    // follow the arguments' records and their count (the compiler's
    // refined_call), copied: the routine reads them while it runs, and
    // code it runs may compile the program again.
    int32_t positions[actions::MAX_REFINEMENTS];
    const int32_t* refs = nullptr;
    if ((in.int_op == FAST_NONE || is_refined_answer(FastKind(in.int_op))) && in.rmode) [[unlikely]] {
        const uint32_t* r = arg + 3 * count + (in.int_op == FAST_REMOVE_KEY ? 2 : 0);  // (after its site)
        for (uint32_t k = 0; k < r[0]; k++) positions[k] = int32_t(r[1 + k]);
        refs = positions;
    }
    // In line, with caught: out of line, the call costs a set-word's
    // store of a native's value some fifty instructions.
    auto make = [&]() __attribute__((always_inline)) {
        if (set) {
            const Cell* sw = &p.literals[set->a];
            stack::reg.top = base;
            stack::enter_frame(sw, stack::KIND_NATIVE | interp_bit());
            *base = *sw;
        }
        *slot = p.literals[in.a];
        stack::reg.top = args;
        const stack::Frame* f = stack::enter_frame(&name, stack::KIND_NATIVE | interp_bit());
        stack::reg.top = args + count;
        run_native_in_frame(regs.code, uint32_t(cell::series_index(regs.code)), &name, f, refs);
    };
    // A store before one of the function's own words looks for an op!
    // there (store_held), which a call that runs no code cannot have given.
    const bool no_code = set && (set->rmode & 1) && runs_no_code(&p.literals[in.a], args, count);
    bool done;
    {
        RunState state;  // the routine may run another
        done = caught(make);
    }
    if (!done) return FELL_BACK;
    if (set) return store_held(p, *set, base, no_code);
    stack::reg.top = slot;
    return *slot;
}

[[gnu::noinline]] Cell native(const Program& p, const Ins& in, Cell* frame) {
    return call_native(p, in, frame, nullptr);
}

// I_NESTED: the callable's cell and frame made first, as native_call_of
// makes them, then each argument computed into the frame in turn. An
// argument that falls back (or whose entry refuses it) before anything
// with an effect ran leaves nothing done: the frame is closed again and
// the statement falls back. After an effect, what the program assumed may
// no longer hold (a moved epoch, a broken word, a slot of the body's frame
// given a callable, a due safe point) and nothing may be computed twice:
// the argument where that is found, or that falls back, and the ones after
// it are gathered by the general path from its cell in the current code
// (plain_arguments), the values computed kept; an entry refusing a value
// computed there raises as the general path's check does. The routine is
// then run in the frame, which is closed over the callable's cell. An
// error or exit raised in it travels from there.
[[gnu::noinline]] Cell nested_call(const Program& p, const Ins& in, Cell* frame) {
    Cell* slot = stack::reg.top;
    const uint32_t count = in.count;
    const bool function = cell::type(&p.literals[in.a]) == T_FUNCTION;
    if (!room_above(slot + 1, count) || stack::reg.call_top + 1 >= stack::reg.call_limit ||
        (function && stack_guard::stack_point() < stack_guard::evaluator_floor))
        return FELL_BACK;  // the general path meets the limit
    stack::Frame* call_top = stack::reg.call_top;
    Cell* base = stack::reg.base;
    // Read in place while code runs: the program runs (Active), so that no
    // session compiles it again, and a forgotten one is kept until the
    // outermost run ends (EffectsRun).
    const Cell* entries = p.entries.data() + in.c;
    const uint32_t* arg = p.lists.data() + in.b;
    const uint32_t* starts = arg + 3 * count;
    const uint32_t end = starts[count];  // the position past the call
    uint32_t ended = end;
    Cell name = p.literals[in.a + 1];
    Cell* code = regs.code;
    bool undone = false;
    bool done;
    {
        RunState state;  // the routines may run another
        done = caught([&] {
            regs.ended = 0;
            *slot = p.literals[in.a];
            stack::reg.top = slot + 1;
            stack::Frame* f = function ? enter_function(&name, cell::callable_context(slot))
                                       : stack::enter_frame(&name, stack::KIND_NATIVE | interp_bit());
            // The routine run, or the function's body, the arguments in.
            auto call = [&](uint32_t at) {
                if (function) function_body(slot, &name, f, count);
                else run_native_in_frame(code, at, &name, f);
            };
            Cell* args = slot + 1;
            // Argument k in place, the top past it: the general path's look
            // for an operator after it (where it ended, regs.ended, or where
            // the next one starts: its code may have given the word there an
            // op!), its check, and the rest gathered from there.
            auto gather_after = [&](uint32_t k) {
                uint32_t at = regs.ended ? regs.ended : k + 1 < count ? starts[k + 1] : end;
                regs.ended = 0;
                if (infix_op_at(code_buffer(code), at)) {
                    at = infix(code, at, code_buffer(code));
                    if (exits::pending()) return;
                    cell::set_word_context(&name, f->word_context);
                }
                check_type(&name, entries[k]);
                if (!plain_arguments(code, &at, &name, entries + k + 1, count - k - 1, f)) return;
                call(ended = at);
            };
            bool effect = false;
            for (uint32_t k = 0; k < count; k++) {
                const uint32_t* a = arg + 3 * k;
                Cell v = FELL_BACK;
                bool held = !effect || (node::epoch == p.epoch && p.ok && !regs.broken && attention::quiet_but_stress() &&
                                        (!frame || frame_plain(p, frame)));
                const bool ran = held && argument(p, a, entries[k], frame, &v);
                // The name's context as the frame has it now: a collection
                // may have moved its node (see plain_arguments).
                cell::set_word_context(&name, f->word_context);
                const bool had = a[0] == O_EXPR && has_effect(p.code[a[1]].op);
                if (ran) {
                    args[k] = v;
                    stack::reg.top = args + k + 1;
                    effect |= had;
                    // An op! given to the word after it: the epoch moved,
                    // or the word is one of the function's own (rmode bit k).
                    if (regs.ended ||
                        (had && (node::epoch != p.epoch || !p.ok || (in.rmode >> k & 1)) &&
                         infix_op_at(code_buffer(code), k + 1 < count ? starts[k + 1] : end))) [[unlikely]] {
                        gather_after(k);
                        return;
                    }
                    continue;
                }
                if (exits::pending()) return;
                const bool refused = held && !fell_back(v);
                if (!effect && !(refused && had)) {
                    undone = true;  // nothing done
                    return;
                }
                if (refused) {  // computed once: the general path's check raises, after its look past it
                    args[k] = v;
                    stack::reg.top = args + k + 1;
                    gather_after(k);
                    return;
                }
                uint32_t at = starts[k];
                stack::reg.top = args + k;
                if (!plain_arguments(code, &at, &name, entries + k, count - k, f)) return;
                call(ended = at);
                return;
            }
            call(end);
        });
    }
    if (!done) return FELL_BACK;  // the exit travels
    if (undone) {
        stack::reg.call_top = call_top;
        stack::reg.base = base;
        stack::reg.top = slot;
        return FELL_BACK;
    }
    if (ended != end) regs.ended = ended;  // the statement goes on from there
    stack::reg.top = slot;
    return *slot;
}

// I_CONTROL: an if, unless or either whose condition is a native's call,
// as the general path makes it: the control native's cell and frame first,
// the condition's call made in that frame (its value where the frame's
// first argument goes), the blocks after it, and the control native's
// routine run there, which takes the block as it does on the general path.
// The general path looks for an operator after each argument it gathers:
// where the condition's code gave an op! to the word after the last block
// (the epoch moved, or the word is one of the function's own: rmode), that
// block is the operator's left operand, the value it gives checked as the
// argument is, and regs.ended says where the statement ended. Where the
// condition's call itself ended elsewhere (an I_NESTED whose arguments the
// general path gathered), the blocks are gathered from there as the general
// path gathers them, which looks past each.
// Nothing done when the condition's call falls back before it is made. The
// native's word and blocks are held as roots while the condition's call
// runs code, which may collect.
[[gnu::noinline]] Cell control(const Program& p, const Ins& in, Cell* frame) {
    const Cell* lit = &p.literals[in.b];
    Cell* slot = stack::reg.top;
    if (!room_above(slot + 1, 1 + in.count) || stack::reg.call_top + 2 >= stack::reg.call_limit) return FELL_BACK;
    stack::Frame* call_top = stack::reg.call_top;
    Cell* base = stack::reg.base;
    Cell held[3] = {lit[1], lit[2], lit[in.count == 2 ? 3 : 2]};  // the word, the blocks
    temp_roots::Hold hold(held, 3);
    Cell& name = held[0];
    Cell condition = FELL_BACK;
    uint32_t ended = 0;
    bool done;
    {
        RunState state;  // the routines may run another
        done = caught([&] {
            *slot = lit[0];
            stack::reg.top = slot + 1;
            const stack::Frame* f = stack::enter_frame(&name, stack::KIND_NATIVE | interp_bit());
            const Ins& ci = p.code[in.a];
            regs.ended = 0;
            condition = ci.op == I_NESTED ? nested_call(p, ci, frame) : native(p, ci, frame);
            if (fell_back(condition)) return;
            slot[1] = condition;
            if (regs.ended) [[unlikely]] {  // the condition ended elsewhere: the blocks gathered from there
                Cell entries[4];  // copy_entries takes up to four
                copy_entries(entries, list_memo_of(lit).list, 1 + in.count);
                stack::reg.top = slot + 2;
                ended = regs.ended;
                if (!plain_arguments(regs.code, &ended, &name, entries + 1, in.count, f)) return;
            } else {
                slot[2] = held[1];
                if (in.count == 2) slot[3] = held[2];
                stack::reg.top = slot + 2 + in.count;
                if (node::epoch != p.epoch || !p.ok || in.rmode) [[unlikely]] {
                    uint32_t end = compiled_end(p, regs.code);
                    if (end && infix_op_at(code_buffer(regs.code), end)) {
                        end = infix(regs.code, end, code_buffer(regs.code));
                        if (exits::pending()) return;
                        check_type(&name, nth_argument(arg_list(&lit[0]), in.count));
                        ended = end;
                    }
                }
            }
            run_native_in_frame(regs.code, uint32_t(cell::series_index(regs.code)), &name, f);
        });
    }
    if (!done) return FELL_BACK;  // the exit travels
    if (fell_back(condition)) {
        if (exits::pending()) return FELL_BACK;
        stack::reg.call_top = call_top;  // nothing done: the statement runs the general way
        stack::reg.base = base;
        stack::reg.top = slot;
        return FELL_BACK;
    }
    if (ended) regs.ended = ended;
    stack::reg.top = slot;
    return *slot;
}

// A paren of one call (instruction x) as the general path evaluates it,
// in the paren's nesting and as the current code: its value; FELL_BACK with
// nothing done where the call falls back before it is made (or a trace
// runs, which the general path reports), or with an exit pending.
Cell paren_call(const Program& p, uint32_t x, const Cell& paren, Cell* frame) {
    if (is_tracing()) return FELL_BACK;
    Cell v = FELL_BACK;
    Cell code = paren;
    if (!caught([&] {
            SeriesBuffer* b = code_buffer(&code);
            Nesting nesting(&code, b);
            CodeScope scope(&code, b);
            v = call_or_exec(p, x, frame);
        }))
        return FELL_BACK;
    return v;
}

// I_RIGHT_CALL's right operand: made by the program in the operator's
// frame (a native's call, rmode 0; Site: an operand site's, rmode 1 a
// function's call, framed or not, or an operand without calls, 3 a paren
// of one call), its value pushed there; where it falls
// back with nothing done, or the site leaves it to the general path (rmode
// 2: a paren), the operand is evaluated from its cell by the general path.
template <bool Site>
struct CallOperand {
    const Program& p;
    const Ins& site;
    Cell* frame;
    uint32_t end;
    uint32_t operator()(Cell* w, const Cell* op, const Cell* code, uint32_t at) const {
        if (!Site || site.rmode != 2) {
            Cell v = !Site              ? native(p, p.code[site.b], frame)
                     : site.rmode == 3 ? paren_call(p, site.b, p.literals[p.lists[site.c + 2] + 1], frame)
                                       : call_or_exec(p, site.b, frame);
            if (!fell_back(v)) {
                stack::push(&v);
                return end;
            }
            if (exits::pending()) return at;
        }
        return CodeOperand{}(w, op, code, at);
    }
};

// The one home of an I_RIGHT_CALL's continuation: the left value pushed
// at slot, where the general path holds it, and the operator at its cell
// (none there where held is false: the general path's look from that
// cell) applied as infix() applies it, its right operand from operand,
// then the operators after it; the value, or FELL_BACK with the exit
// pending. end: where the statement ends as compiled (regs.ended says
// where it ended, elsewhere).
template <class Operand>
[[gnu::always_inline]] inline Cell infix_with_left(const Cell& left, Cell* slot, uint32_t at, uint32_t end, bool held,
                                                   Operand operand) {
    Cell* code = regs.code;
    uint32_t next = end;
    {
        RunState state;  // the general path may run another
        if (!caught([&] {
                stack::push(&left);
                SeriesBuffer* b = code_buffer(code);
                const Cell* op = held ? infix_op_at(b, at) : nullptr;
                if (!op) {
                    next = infix(code, at, b);
                    return;
                }
                FastOp fast = memo_operator(op);
                next = fast.takes & takes_of(stack::last()) ? infix_in_place(fast, b, at + 1) : 0;
                if (!next) next = infix_call(code, at, b, op, fast, operand);
                if (!exits::pending()) next = infix(code, next, code_buffer(code));
            }))
            return FELL_BACK;  // the exit travels
    }
    if (next != end) regs.ended = next;
    Cell v = *slot;
    stack::reg.top = slot;
    return v;
}

// An operand site's operator where the program's assumptions hold after
// its left operand (at slot, not pushed) and its right operand is run by
// the program (rmode 1 or 3): the operator's frame opened and its right
// operand made there, as infix_evaluated makes them, then the operator's
// fast path applied to the two values (else its type check and routine,
// apply_operator), the frame closed over the value, and any operator after
// it the general path's from its cell (an op! the call gave the word after
// it, or the operators the site grew to take). Where the operator's fast
// path does not take the left value, or the stacks lack the frame's room,
// it is infix_with_left's, nothing done; where the right operand falls back
// with nothing done, the frame is closed and the general path evaluates
// the operand from its cell there.
[[gnu::noinline]] Cell site_applied(const Program& p, const Ins& in, Cell* frame, const Cell& left, Cell* slot) {
    Cell* code = regs.code;
    SeriesBuffer* b = code_buffer(code);
    const uint32_t at = p.lists[in.c], end = p.lists[in.c + 1], last = p.lists[in.c + 3];
    const Cell* op = infix_op_at(b, at);
    FastOp fast{};
    if (op) fast = memo_operator(op);
    if (!op || !(fast.takes & takes_of(&left)) || !room_above(slot, 2) ||
        stack::reg.call_top + 1 >= stack::reg.call_limit) [[unlikely]]
        return infix_with_left(left, slot, at, last, op != nullptr, CallOperand<true>{p, in, frame, end});
    Cell held[2] = {*op, series::cells(b)[at]};  // the op! and its word, adjacent (unwrapped if applied)
    temp_roots::Hold hold(held, 2);
    stack::Frame* call_top = stack::reg.call_top;
    Cell* base = stack::reg.base;
    *slot = left;
    stack::reg.top = slot;
    stack::enter_frame(held + 1, stack::KIND_NATIVE | interp_bit());
    stack::reg.top = slot + 1;
    Cell v = in.rmode == 3 ? paren_call(p, in.b, p.literals[p.lists[in.c + 2] + 1], frame) : exec(p, in.b, frame);
    if (fell_back(v)) [[unlikely]] {
        if (exits::pending()) return FELL_BACK;  // the exit travels
        stack::reg.call_top = call_top;  // nothing done: the operand is the general path's
        stack::reg.base = base;
        stack::reg.top = slot;
        return infix_with_left(left, slot, at, last, true, CodeOperand{});
    }
    slot[1] = v;
    stack::reg.top = slot + 2;
    uint32_t next = end;
    if (takes_both(fast.takes, slot, slot + 1) && binary_inline(fast.fast, slot, slot + 1)) [[likely]] {
        stack::keep();
        stack::leave();
        if (end == last && !infix_op_at(code_buffer(code), end)) [[likely]] {
            stack::reg.top = slot;
            return *slot;
        }
    } else {
        RunState state;  // the routine may run another
        held[0] = unwrap(held);
        if (!caught([&] {
                if (apply_operator(held, code, end)) stack::leave();
            }))
            return FELL_BACK;  // the exit travels
    }
    {
        RunState state;  // the general path may run another
        if (!caught([&] { next = infix(code, end, code_buffer(code)); })) return FELL_BACK;
    }
    if (next != last) regs.ended = next;
    Cell out = *slot;
    stack::reg.top = slot;
    return out;
}

// An operand site's I_RIGHT_CALL (rmode 1 to 3): its left operand run, or a
// paren of one call run in the paren's scope, or a paren the general path
// evaluates (where the call falls back before it is made, too); after it,
// the program's assumptions tested again: where one no longer holds, the
// operator and the rest are the general path's from the operator's cell,
// else site_applied's.
[[gnu::noinline]] Cell site_call(const Program& p, const Ins& in, Cell* frame) {
    Cell* slot = stack::reg.top;
    Cell left = in.count == 0 ? exec(p, in.a, frame)
                : in.count == 2 ? paren_call(p, in.a, p.literals[p.lists[in.c + 2]], frame)
                                : FELL_BACK;
    if (fell_back(left)) {
        if (in.count == 0 || exits::pending()) return FELL_BACK;  // nothing done, or the exit travels
        Cell paren = p.literals[p.lists[in.c + 2]];
        bool done;
        {
            RunState state;  // the general path may run another
            done = caught([&] { detail::eval_block(detail::anon(), &paren, false); });
        }
        if (!done) return FELL_BACK;  // the exit travels
        left = *slot;
    }
    stack::reg.top = slot;
    const bool held =
        node::epoch == p.epoch && p.ok && !regs.broken && attention::quiet_but_stress() && (!frame || frame_plain(p, frame));
    if (held && in.rmode != 2) [[likely]]
        return site_applied(p, in, frame, left, slot);
    return infix_with_left(left, slot, p.lists[in.c], p.lists[in.c + 3], held,
                           CallOperand<true>{p, in, frame, p.lists[in.c + 1]});
}

// I_RIGHT_CALL: the left operand computed (nothing done where it falls
// back), pushed where the general path holds it, and the operator at its
// cell applied as infix() applies it, its right operand the call above,
// then the operators after it: the general path's own continuation of the
// expression, which raises and calls as it does, so that no guard is left
// to fail once the call may have run. Where an op! given to the word after
// the call made the general path go on past it, regs.ended says where the
// statement ended. An operand site's is site_call's.
[[gnu::noinline]] Cell right_call(const Program& p, const Ins& in, Cell* frame) {
    Cell left = exec(p, in.a, frame);
    if (fell_back(left)) return FELL_BACK;
    Cell* slot = stack::reg.top;
    if (!room_above(slot, 1)) return FELL_BACK;  // the general path meets the limit
    const uint32_t end = p.lists[in.c + 1];
    return infix_with_left(left, slot, p.lists[in.c], end, true, CallOperand<false>{p, in, frame, end});
}

// A set-word's store of a native's value (I_SET's int_op: the compiler's
// native_in_line), as set_framed makes it with the native's call in line:
// its arguments read first, where they go above the set-word's frame and
// the callable's cell (nothing done when one falls back); then the
// set-word's frame opened, the native called in it and the value stored.
// frame: the body's frame, where its arguments are read (null for a
// loop's block).
[[gnu::noinline]] Cell set_native(const Program& p, const Ins& in, Cell* frame) {
    return call_native(p, p.code[in.b], frame, &in);
}

// A set-word's store in its frame, as set_word_framed makes it: the value
// (computed in the frame when value is null) given to the word, the frame
// closed over it.
[[gnu::noinline]] Cell set_framed(const Program& p, const Ins& in, Cell* frame, const Cell* value) {
    Cell* slot = stack::reg.top;
    stack::Frame* call_top = stack::reg.call_top;
    Cell* base = stack::reg.base;
    const Cell* sw = &p.literals[in.a];
    Cell v;
    if (!caught([&] {
            stack::enter_frame(sw, stack::KIND_NATIVE | interp_bit());
            stack::push(sw);
            const Ins& vi = p.code[in.b];
            v = value ? *value : vi.op == I_NATIVE ? native(p, vi, frame) : exec(p, in.b, frame);
            if (!fell_back(v)) stack::push(&v);
        }))
        return FELL_BACK;
    if (fell_back(v)) {  // nothing done yet: the statement runs the general way
        stack::reg.call_top = call_top;
        stack::reg.base = base;
        stack::reg.top = slot;
        return FELL_BACK;
    }
    return store_held(p, in, slot);
}

// A block of cells past the memory at hand, made as the native would make
// it; 0 where its error for want of memory was undone.
[[gnu::noinline]] Node cells_past_hand(uint32_t cells) {
    Node n = 0;
    undone_on_error(anon(), [&] { fail::or_no_memory([&] { n = series::new_cells(cells); }); });
    return n;
}

// An entry that takes every value (an I_BUILD's).
constexpr Cell ANY_VALUE{T_TYPESET, ~0u, ~0u, ~0u};

// The most cells a build makes (more are the native's).
constexpr uint64_t MAX_SPLICED = 1u << 16;

// The cells a paren's block value gives compose: from its index to its
// tail (none from past it).
inline uint32_t spliced(const Cell* v, const Cell** from) {
    SeriesBuffer* b = node::buffer(cell::series_node(v));
    uint32_t index = uint32_t(cell::series_index(v)), tail = series::length(b);
    *from = series::cells(b) + index;
    return index < tail ? tail - index : 0;
}

// I_BUILD: the block reduce or compose makes of a literal block, as the
// native's frame would give it: the values computed first (nothing done
// when one falls back), then a new block of them, each without its
// new-line mark (compose leaves out a paren's unset and splices its
// block's values, the parens' being the bits of a; a block written among
// its values stays whole), made from the memory at hand (such an allocation
// cannot fail, so nothing could see the frames it does without), else
// above a barrier where its error for want of memory is undone (the
// native's call then makes it). It falls back too where the general path
// would meet a stack's limit there.
[[gnu::noinline]] Cell build(const Program& p, const Ins& in, Cell* frame) {
    const uint32_t* arg = p.lists.data() + in.b;
    const uint32_t* site = arg + 3 * in.count;
    if (site_full(site))
        return FELL_BACK;
    Cell v[MAX_BUILT];
    uint64_t total = in.count;
    bool splices = false;
    for (uint32_t k = 0; k < in.count; k++) {
        if (!argument(p, arg + 3 * k, ANY_VALUE, frame, v + k)) return FELL_BACK;
        if (in.int_op && (in.a >> k & 1) && (cell::type(v + k) == T_UNSET || cell::type(v + k) == T_BLOCK))
            [[unlikely]] {
            const Cell* from;
            total = total - 1 + (cell::type(v + k) == T_BLOCK ? spliced(v + k, &from) : 0);
            splices = true;
        }
    }
    if (total > MAX_SPLICED) return FELL_BACK;
    Node n = series::new_cells_at_hand(total ? uint32_t(total) : 1);
    if (!n && !(n = cells_past_hand(total ? uint32_t(total) : 1))) [[unlikely]] {
        memory_wanted = true;
        return FELL_BACK;
    }
    SeriesBuffer* b = node::buffer(n);
    Cell* to = series::record_cells(b);
    if (!splices) [[likely]] {
        for (uint32_t k = 0; k < in.count; k++) {
            to[k] = v[k];
            cell::clear_flag(to + k);
        }
    } else {
        for (uint32_t k = 0; k < in.count; k++) {
            const Cell* from = v + k;
            uint32_t count = !(in.a >> k & 1)           ? 1
                             : cell::type(from) == T_BLOCK ? spliced(v + k, &from)
                                                           : cell::type(from) != T_UNSET;
            for (uint32_t j = 0; j < count; j++, to++) {
                *to = from[j];
                cell::clear_flag(to);
            }
        }
    }
    b->tail += uint32_t(total) * uint32_t(sizeof(Cell));
    Cell out;
    cell::make_series(&out, T_BLOCK, n);
    return out;
}

// I_NOT_OP: the word after the expression (literal b) holds no op! now,
// else nothing is done and the statement takes the general path, which
// applies the operator.
[[gnu::noinline]] Cell guarded(const Program& p, const Ins& in, Cell* frame) {
    const Cell* w = p.slots[in.b];
    if (!w || cell::type(w) == T_OP) return FELL_BACK;
    return exec(p, in.a, frame);
}

}  // namespace internal
}  // namespace compiled
}  // namespace interp
}  // namespace zel
