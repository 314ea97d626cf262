// Method calls in compiled programs (I_METHOD): a statement calling the
// function that a field of the object a word holds now (o/f, o/f 3,
// o/f/r 3 4; the word the global context's, an object's, one of the
// body's own or, in a loop's block, the running function's), the object
// and its field found at each run (a store of a plain value into the word,
// or into the field, counts no epoch). In a body, such a call may also be
// an operator's right operand in a statement or a set-word's value
// starting one (v: 1 + o/f), the left operand of its first operator
// (v: o/f + 1), the condition of an if, either or unless starting one
// (if o/f [...]) or an argument of a change made in line (append s o/f,
// poke b 1 o/f, insert s o/f):
// rmode's METHOD_OPERAND.
//
// The callee is the function found there, which need not be the one the
// site saw when it compiled: objects made from one prototype each hold
// their own copy of its functions, each with a program of its own. Its
// program is run where it holds at this epoch and runs without its frame
// (Program::framed off): its arguments checked against its list
// (Program::arg_list), its refinements given their flags and arguments as
// the path's call gives them.
//
// Two ways, chosen by a session (patch) from the caller:
// - In a body run without its frame (rmode 1: the caller logs, its run
//   keeping every store it makes outside its frame and putting it back
//   where it falls back), the callee runs as a plain call does, its
//   stores kept with the caller's run, its level counted against the run's
//   depth: the site's cost (the callee's frame, at most the slots recorded
//   when it compiled) is one of the caller's sites, and a callee whose own
//   calls or blocks cost more than the caller's reckoning allows is a miss.
//   A fall back inside it sends the whole run back, as any plain call's.
// - In a framed body or a loop's block (rmode 0), the callee's run is the
//   outermost such run: its stores kept and put back where it falls back,
//   and the statement falls back then, nothing done. From a loop block's
//   statement (method_statement), a callee that makes no call runs so
//   without the run's state kept whole: the statements' runner keeps its
//   stores with the statement's and puts them back where it falls back.
//   An operand's call
//   (METHOD_OPERAND) is not run so: the operator's guard, which may fail
//   after it, would send the statement back to the general path that calls
//   the method again; it falls back, nothing done, a miss.
//
// A callee with no program yet, or one stamped at another epoch, is left
// to the general call this falls back to, which compiles it and stamps it
// (callee_pending: not a miss). Any other fall back of the site is counted
// (method_missed): at MAX_METHOD_MISSES the caller compiles again without
// the method's call, which the general path then makes.
#include "interpreter/compiled_internal.h"

#include "interpreter/eval_blocks_internal.h"
#include "interpreter/eval_internal.h"

namespace zel {
namespace interp {
namespace compiled {
namespace internal {

namespace {

// The refinements of a method's path (I_METHOD's int_op), in the frame
// its pads fill: each found in the callee's list by symbol, its flag set
// and its arguments computed into their slots, as the path's call gives
// them; false where the list has none of the arguments the program made,
// or an argument is of a type it refuses.
[[gnu::noinline]] bool refine(const Program& p, const Ins& in, Cell* frame, const Program& q, Cell* slots) {
    const std::vector<Cell>& list = q.arg_list;
    const uint32_t* r = p.lists.data() + in.a + 1 + in.count;
    for (uint32_t j = 0; j < in.int_op; j++, r += 2 + r[1]) {
        uint32_t k = q.args;
        while (k < list.size() && !(cell::type(&list[k]) == T_REFINEMENT && same_symbol(cell::word_symbol(&list[k]), r[0])))
            k++;
        const uint32_t end = k + 1 + r[1];
        if (end > q.ctx_count || end > list.size() || (end < list.size() && is_argument(list[end]))) return false;
        slots[k] = statics::true_cell;
        for (uint32_t m = 0; m < r[1]; m++) {
            Cell v = exec(p, r[2 + m], frame);
            TypeBit bit = TYPE_BITS.of[cell::type(&v)];
            if (fell_back(v) || !is_argument(list[k + 1 + m]) ||
                !(typeset::words(&list[k + 1 + m])[bit.word] & bit.mask))
                return false;
            slots[k + 1 + m] = v;
        }
    }
    return true;
}

// A fall back of the site that is its own: counted, and at the
// MAX_METHOD_MISSES-th the epoch moves, so that the caller compiles again
// without it (a miss at the run's own level is noted as the answers'
// misses are: the general path running the body finds its calls as the
// run found them).
[[gnu::noinline]] Cell method_missed(const Program& p) {
    count_miss(p, p.method_misses, MAX_METHOD_MISSES);
    return FELL_BACK;
}

// The function the object's field holds, found as the object's path step
// finds it: objects made from one prototype hold the field at the same
// position, the last one found there tried first. Null for a head word
// holding no object, a field the object lacks or one that holds no function.
[[gnu::always_inline]] inline const Cell* method_of(const Program& p, const Ins& in, const Cell* frame) {
    // the head word's: at its frame slot, or found at the stamp
    const Cell* object = in.rmode & METHOD_LOCAL ? frame + p.literals[in.b].w3 : p.slots[in.b];
    const Cell* field = &p.literals[in.c];
    if (!object || cell::type(object) != T_OBJECT) return nullptr;
    Node ctx = cell::object_context(object);
    const Cell* cc = context::cell_of(ctx);
    const Cell* fn = nullptr;
    if (context::has_values(cc) && !context::is_on_stack(cc) && context::holds_word_at(cc, p.field_hint, field))
        fn = series::record_cells(node::buffer(cell::context_values(cc))) + p.field_hint;
    if (!fn) {
        fn = object_field(object, field);
        if (fn) p.field_hint = uint32_t(fn - context::value_at(ctx, 0));
    }
    return fn && cell::type(fn) == T_FUNCTION ? fn : nullptr;
}

// Each component of c at most that of bound.
inline bool within(const Program::Cost& c, const Program::Cost& bound) {
    return c.values <= bound.values && c.frames <= bound.frames && c.levels <= bound.levels;
}

// The callee's arguments at its frame's slots above the top, as call()
// computes them, then its pads and its refinements: false where one falls
// back or its list refuses it (the top back at slots).
[[gnu::always_inline]] inline bool method_frame(const Program& p, const Ins& in, Cell* frame, const Program& q,
                                                Cell* slots) {
    const uint32_t* arg = p.lists.data() + in.a + 1;
    for (uint32_t k = 0; k < in.count; k++) {
        Cell v = exec(p, arg[k], frame);
        TypeBit bit = TYPE_BITS.of[cell::type(&v)];
        if (fell_back(v) || !(typeset::words(&q.arg_list[k])[bit.word] & bit.mask)) [[unlikely]] {
            stack::reg.top = slots;
            return false;
        }
        slots[k] = v;
        stack::reg.top = slots + k + 1;
    }
    for (const Cell& pad : q.pads) *stack::reg.top++ = pad;
    if (in.int_op && !refine(p, in, frame, q, slots)) {
        stack::reg.top = slots;
        return false;
    }
    return true;
}

// A fall back from inside the callee's run: a miss of the site, unless it
// was for want of memory or of a program the general path makes.
Cell callee_fell(const Program& p) { return memory_wanted || callee_pending ? FELL_BACK : method_missed(p); }

// The callee run as a plain call inside the caller's run (rmode 1).
[[gnu::noinline]] Cell plain_method(const Program& p, const Ins& in, Cell* frame, const Program& q) {
    // Its frame within the site's recorded cost, its own calls and
    // blocks within the caller's reckoning.
    if (q.ctx_count > p.lists[in.a] || !within(q.unit, p.unit) || !within(q.reach, p.reach)) return method_missed(p);
    if (!call_entered()) return FELL_BACK;
    Cell* slots = stack::reg.top;
    if (!method_frame(p, in, frame, q, slots)) return method_missed(p);
    Cell out = exec(q, q.root, slots);
    stack::reg.top = slots;
    regs.depth--;
    if (fell_back(out)) [[unlikely]]
        return callee_fell(p);
    return out;
}

// The callee run as the outermost run without its frame (rmode 0).
[[gnu::always_inline]] inline Cell outermost_method(const Program& p, const Ins& in, Cell* frame, const Program& q) {
    Cell* slots = stack::reg.top;
    if (!room_above(slots, q.ctx_count) || stack_guard::stack_point() < stack_guard::evaluator_floor)
        return FELL_BACK;  // the general path meets the limit
    if (!method_frame(p, in, frame, q, slots)) return method_missed(p);
    RunState state;
    regs.top = slots;
    regs.depth = 0;
    regs.framed = false;
    regs.depth_max = entry_depth(q);
    if (regs.depth_max == 0) {
        stack::reg.top = slots;
        return FELL_BACK;
    }
    kept_count = 0;
    Cell out = exec(q, q.root, slots);
    stack::reg.top = slots;
    if (fell_back(out)) [[unlikely]] {
        put_back_kept();
        kept_count = 0;
        return callee_fell(p);
    }
    kept_count = 0;
    return out;
}

// The callee found is not one to run from here: a program not made yet
// or stamped at another epoch waits for the general call this falls back
// to; one refused, framed or of another list is a miss. So is one found
// stamped at the epoch at which the site last fell back so: the general
// call it fell back to stamped it, and the epoch moved before the site
// came to it again (the caller's code moves it between the method's calls,
// a store over a callable), so that the site would wait at every run.
[[gnu::noinline]] Cell callee_unready(const Program& p, Program* q) {
    if (q && q->made && q->epoch == node::epoch) return method_missed(p);
    // Its general calls compile it: the one this falls back to, where it
    // ran once before (see WHOLE_FRAME_RUNS).
    if (q && !q->made && q->runs >= 1 && q->runs < WHOLE_FRAME_RUNS - 1) q->runs = WHOLE_FRAME_RUNS - 1;
    callee_pending = true;
    if (q && q->made) {
        const bool again = q->epoch == p.stale_epoch;
        p.stale_epoch = node::epoch;
        if (again) return method_missed(p);
    }
    note_miss(p);
    return FELL_BACK;
}

// The callee, which makes no call, run from a loop block's statement
// (method_statement): the statements' runner keeps its stores with the
// statement's and puts them back where it falls back, and its run's state
// stands but for the top and the level its misses are noted at, set as
// outermost_method sets them.
[[gnu::always_inline]] inline Cell statement_method(const Program& p, const Ins& in, const Program& q) {
    Cell* slots = stack::reg.top;
    if (!room_above(slots, q.ctx_count) || stack_guard::stack_point() < stack_guard::evaluator_floor)
        return FELL_BACK;  // the general path meets the limit
    if (!method_frame(p, in, nullptr, q, slots)) return method_missed(p);
    if (!room_for(q)) {
        stack::reg.top = slots;
        return FELL_BACK;
    }
    Cell* const top = regs.top;
    const uint32_t depth = regs.depth;
    regs.top = slots;
    regs.depth = 0;
    Cell out = exec(q, q.root, slots);
    stack::reg.top = slots;
    regs.top = top;
    regs.depth = depth;
    if (fell_back(out)) [[unlikely]]
        return callee_fell(p);
    return out;
}

// The site run: Statement, a loop block's statement's, whose runner keeps
// the stores it makes.
template <bool Statement>
[[gnu::always_inline]] inline Cell method_run(const Program& p, const Ins& in, Cell* frame) {
    const Cell* fn = method_of(p, in, frame);
    if (!fn) [[unlikely]]
        return method_missed(p);
    if (under_fallen_body()) return FELL_BACK;
    Program* q = programs.find(cell::callable_extra(fn));
    if (!q || q->epoch != node::epoch || !q->ok || q->framed || q->args != in.count) [[unlikely]]
        return callee_unready(p, q ? q : counted_program(cell::callable_extra(fn), 0));
    if (in.rmode & METHOD_PLAIN) return plain_method(p, in, frame, *q);
    if (in.rmode & METHOD_OPERAND) [[unlikely]]
        return method_missed(p);  // an operand's: the operator's guard may fail after it ran
    if (Statement && q->sites.empty()) return statement_method(p, in, *q);
    return outermost_method(p, in, frame, *q);
}

}  // namespace

Cell method_call(const Program& p, const Ins& in, Cell* frame) { return method_run<false>(p, in, frame); }

Cell method_statement(const Program& p, const Ins& in) { return method_run<true>(p, in, nullptr); }

}  // namespace internal
}  // namespace compiled
}  // namespace interp
}  // namespace zel
