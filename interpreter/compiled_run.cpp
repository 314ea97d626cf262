// Compiled function bodies and loop blocks: the runner, which runs a
// program's instructions, its statements, framed calls and branches, and
// enters a body from its call (see compiled.h for what a program assumes and
// how a run falls back).
//
// Framed bodies. A body is framed when it has an effect or calls a framed
// body: it runs in its function's frame. Bodies that store only into their
// own words: a body whose effects are all stores into its own words (at a
// frame slot below 64: Program::own_stores, Program::stored) is not framed
// by them, as nothing outside its run can see its slots: it runs as a body
// without effects, its branches' blocks of such stores in place too.
// Stores outside the frame: a statement's set-word storing, in such a body,
// into a word of the global context or an object (I_SET_QUIET), or its
// set-path into an object's field (I_SET_FIELD, count 1), does not
// frame it either: it stores only a value a word simply pushes over another
// (where the word's slot is found in place, store_slot: no change handler),
// so that no code runs and the epoch does not move, and the run keeps each
// slot's value before its first store (keep_store) and puts them all back
// where it falls back, with its own slots (run_own_stores): the general
// path then runs the body from its start as if nothing had run. So do a
// statement's put of a key a map holds (I_PUT_QUIET, the key's cell kept)
// and its clear of a text or append of one (I_CHANGE_QUIET, grown at hand; the
// text's tail and the bytes an append writes over kept: keep_text),
// made as the actions' fast paths make them without a frame. Such a body,
// and one calling it unframed, logs (Program::logs); a framed body or a
// block calls it framed (calls_framed), so that the run keeping its stores
// is always the outermost entry's, which no other run stands inside; but a
// block whose statements run no code (Program::keeps) calls it unframed,
// each statement the run that keeps and puts back (quiet_statements). A
// session (compiled_session.cpp) settles which
// bodies are framed and patches each call of a framed body into a framed
// call, the store of its value into the set-word's frame, and each branch
// whose taken block has a framed statement into a framed branch. A framed
// call is made as the general path's call makes it: the callable's cell,
// the function's frame under the call's word, its arguments at their
// slots, then the callee's program run in that frame where it holds, and
// the frame closed, as function_body would (runs_in_frame), else
// function_body itself (the general evaluator, a frame to pad, a library's
// or traced function). A framed body whose effects may
// run code or raise (a native's call, a store through the set-word's frame,
// a framed call or branch: Program::opens) gives its frame at its start
// what the general path adds to it (the context's values at the frame, the
// frame taking returns, the body's block as the current code at each
// statement's position, its nesting level); a framed branch makes the
// native's frame as take_block makes it (the native's cell, the frame
// under the native's word, the condition and the blocks) and runs the
// block with its nesting level and as the current code. So at every
// framed activation, at any depth, the value stack, the call frames, the
// context values, the nesting and the current code are what the general
// path would have made, whatever a native, an error report, a trace or a
// stack listing looks at. A frame is made for each framed activation,
// whether or not anything looks at it. Bodies without effects run with no
// frame, context values, nesting or scope per call: nothing inside such a
// run can look at them.
//
// The value stack. A compiled call of a body without effects evaluates its
// arguments into the cells above the top, raising the top past each as it
// is made; they are the callee's frame slots, and the top goes back below
// them when it returns. Nothing in a run without effects writes below the
// entry's top, and nothing but the run writes above it (no code runs,
// nothing collects; the one allocation, a reduce's or compose's new block,
// takes the memory at hand and is held in the run's values until stored). A statement with an effect that code
// could see (a native's call, a store the general path makes in the
// set-word's frame, a framed call or branch) pushes its frames and cells
// exactly as the general path pushes them, over the top, after the
// statement's values without effects are computed; its native or callee
// runs as the general path runs it, and may run any code, allocate and
// collect. A native's or action's call computes its arguments into the
// cells above the top where its frame will hold them (above the cell its
// callable will take), raising the top past each, and makes its frame
// over them; an action whose fast path answers without a frame (a put of
// a key the map holds, an append into room its series has, the queries)
// answers so first (answer_without_frame).
//
// How a fallback resumes. A body without effects (or storing only into its
// own words): a run that finds a guard broken (an argument or operand of another type, an overflow, an argument
// its callee's type check refuses, a stack that the general path might
// fill, a halt or a collection due) abandons the whole run, back to the
// outermost compiled entry or the framed statement that started it, and the
// general evaluator runs that body (or that statement) from its start: it
// finds the same values and raises the same error with the same `where`,
// `near` and stack. The stores of a body into its own words are to its
// run's slots: a callee's, above the top, are dropped with the run; the
// outermost entry's are its frame's, which it keeps first and puts back
// (run_own_stores). Such a store falls back before it takes place where
// its value is one a word does not simply push. Entries above that body's
// frame take the general path too while it stands, and a block's run
// started above it makes no compiled call (under_fallen_body), so a failing
// recursion runs once compiled, not once a level; not so after a counted
// miss in the run's own statements, no call entered (the general path's
// run of the body runs its calls compiled, and a recursion whose first
// call missed at its top is not lost to the general path), nor after a
// run in which the epoch moved or that met a collection asked for (a
// recursion that allocates keeps its calls compiled) (mark_fallen). A run counts its calls without effects against a depth fixed at
// its start: the levels for which the stacks and the nesting have room on
// the general path, at the most that one call of any reachable body costs
// it there (Program::unit), below the most at any block.
// A block of statements cannot start again once an effect took place, so
// it resumes at the statement: every guard of a statement is tested before
// its effect (nothing follows an effect in its statement), and a statement
// whose guard fails runs, with the rest of its block, through the general
// evaluator from that statement's position, in the frames the block runs
// in (made first where they were not: a body's frame, see open_frame). A
// framed branch's block is finished so, and its value is the branch's; a
// body's rest gives the body's value. Before each statement after the
// first of a block, a moved epoch, a word of the frame given a value a word
// does not simply push (regs.broken; in a framed run, frame_plain), or a
// safe point due (a halt, a requested collection, a trace; not the stress
// mode, which collects at the general path's own safe points)
// hands that statement and the rest of its block to the general evaluator
// likewise: what the program assumed may no longer hold; after the last
// statement, a moved epoch hands over code appended to the block. A
// statement that ended elsewhere than its program says (regs.ended: the
// general path gathered a nested call's arguments, or applied an operator
// after a call) hands the rest over from where it ended, before the next
// statement or after the last. Where a
// statement ran, the general path's look for an operator after its value
// comes first (statement_after): a word after a call that code the call ran
// gave an op! (no epoch counts a store into the function's own words, and
// frame_plain finds it only after the statement) makes the two statements
// one expression on the general path; a set-word's store of a call's value
// looks so before it stores (store_held), as the general path does, and a
// store's statement then ends where it was compiled to end. Either way, the
// framed activations that called it are untouched: each gets the value its
// callee answered and goes on with its own statement, compiled, checking
// the epoch before its next one. An error raised by a native or by the
// general evaluator at any depth, and a return, exit, break or throw left
// pending, travel from their frame as on the general path: each framed
// activation above ends with the exit pending, its frames left as the
// general path leaves them, and each callee's function_body takes a return
// or an exit aimed at its frame. A compiled `return` or `exit` ends its
// body's run with its value (Program::returns): the blocks it stands in
// end at it, as its frame would have taken the exit. A body's last
// statement `return expr` is compiled as expr, which gives the body the
// value the return would.
#include "interpreter/compiled_internal.h"
#include "interpreter/compiled_calls.h"
#include "interpreter/compiled_operands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/datatype.h"
#include "core/type_groups.h"
#include "datatypes/map.h"
#include "interpreter/eval_blocks_internal.h"
#include "interpreter/natives_output.h"
#include "kernel/stack_guard.h"

namespace zel {
namespace interp {
namespace compiled {

namespace internal {

// The state of the run under way. Its calls entered are counted against
// how many the stacks and the nesting surely have room for on the general
// path: at most Program::unit a level below Program::reach, whatever the
// calls of the run.
RunRegs regs;
Kept kept_stores[MAX_KEPT];
uint32_t kept_count = 0;
// The frame of the body that fell back last (see deep_limit).
stack::Frame deep_frame;
// A return was taken: the value on its way out is the body's.
bool returning;

uint32_t running;
std::vector<Program*> retired;

// The frame on top made as the general path makes a function's: its
// context's values at the frame, the frame taking returns; answers the
// body's block.
[[gnu::always_inline]] inline const Cell* open_frame() {
    Cell* base = stack::reg.base;
    stack::Frame* frame = stack::reg.call_top - 1;
    cell::set_context_values(context::cell_of(frame->function_context), stack::index_of(base));
    frame->header |= stack::CATCH_RETURN;
    return function::extra(base - 1) + function::EXTRA_BODY;
}

// While it stands, the body runs as in its frame: no trace events, its
// nesting counted, its block the current code.
struct InFrame {
    UntracedBody untraced;
    Nesting nesting;
    Cell code;
    CodeScope scope;
    explicit InFrame(const Cell* body) : nesting(body, code_buffer(body)), code(*body), scope(&code) {}
};

// The rest of a body from the statement at pos, run by the general
// evaluator in the body's scope, each value into slot; true (the body ran)
// with its value in the frame's base cell or an exit pending.
[[gnu::noinline]] bool rest(Cell* code, uint32_t pos, Cell* slot) {
    if (pos >= cell_count(code_buffer(code)) || run(code, pos, code_buffer(code), slot)) stack::set_result(slot);
    if (!exits::pending() && is_tracing()) {  // the body started a trace
        const Cell* fn = stack::reg.base - 1;
        emit_event(EV_EPILOG, function::extra(fn) + function::EXTRA_BODY, 0, fn, stack::reg.base);
    }
    return true;
}

[[gnu::noinline]] uint32_t look_past(Cell* code, uint32_t pos, Cell* slot) {
    RunState state;  // the general path may run another
    stack::reg.top = slot + 1;
    caught([&] { pos = infix(code, pos, code_buffer(code)); });
    return pos;
}

// A statement ends where the general path's look for an operator after its
// last value ends: a word after a call that the call's code gave an op!
// takes the call's value as its left operand (before a set-word's store of
// it; an argument of a nested call likewise, before its check: nested_call).
uint32_t statement_end(Cell* code, uint32_t pos, Cell* slot) {
    if (!infix_op_at(code_buffer(code), pos)) [[likely]]
        return pos;
    return look_past(code, pos, slot);
}

uint32_t statement_after(const Program& p, uint32_t stmt, Cell* code, uint32_t pos, Cell* slot) {
    uint8_t op = p.code[stmt].op;
    if (op == I_SET || op == I_SET_LOCAL || op == I_SET_QUIET || op == I_SET_VALUE || op == I_SET_ANSWER ||
        op == I_SET_SELECT || op == I_SET_PURE || op == I_SET_CALL ||
        op == I_SET_FIELD)
        return pos;
    return statement_end(code, pos, slot);
}

uint32_t compiled_end(const Program& p, const Cell* code) {
    const Node node = cell::series_node(code);
    const uint32_t at = uint32_t(cell::series_index(code));
    auto in = [&](uint32_t stmts) -> uint32_t {  // the statements' starts, then their block's end
        const Ins& st = p.code[stmts];
        const uint32_t* starts = p.lists.data() + st.b;
        for (uint32_t k = 0; k < st.count; k++)
            if (starts[k] == at) return starts[k + 1];
        return 0;
    };
    if (!p.blocks.empty() && p.blocks[0].node == node) return in(p.body);
    for (const Program::Branch& br : p.branches) {
        uint32_t end = 0;
        each_branch_block(p, br, [&](uint32_t s, const Cell& blk) {
            if (!end && cell::series_node(&blk) == node) end = in(p.stmts[s].ins);
        });
        if (end) return end;
    }
    return 0;
}

// An operator of the arithmetic family applied to operands of any type as
// its fast path applies it (actions::arith_inline: integers, floats, two
// logic! values), op its actions::ArithOp; a fall back where that has no
// answer (the general path applies the action).
[[gnu::noinline]] Cell operate_values(uint32_t op, Cell l, Cell r) {
    Cell out;
    if (fell_back(l) || fell_back(r) || !actions::arith_inline(op, &l, &r, &out)) return FELL_BACK;
    return out;
}

[[gnu::noinline]] Cell operate(const Program& p, const Ins& in, Cell* frame, uint32_t op) {
    Cell l, r;
    int_pair(p, in, frame, &l, &r);
    return operate_values(op, l, r);
}

// A comparison's logic! value (I_COMPARE) where a store or a case takes
// it (direct_value), as exec gives it.
[[gnu::noinline]] Cell compared(const Program& p, const Ins& in, Cell* frame) {
    int v = compare(p, in, frame);
    if (v < 0) return FELL_BACK;
    return Cell{T_LOGIC, uint32_t(v), 0, 0};
}

// A set-word's store of a value without effects: computed first, and given
// to a word whose slot is found as the framed store would find it, where
// nothing could see the frame; anything else takes the frame.
[[gnu::noinline]] Cell set_word(const Program& p, const Ins& in, Cell* frame) {
    if (in.count) return in.int_op ? set_native(p, in, frame) : set_framed(p, in, frame, nullptr);
    Cell v = exec(p, in.b, frame);
    if (fell_back(v)) return FELL_BACK;
    Cell* to = cell::type(&v) == T_UNSET ? nullptr : store_slot(p, in.a);
    if (!to) return regs.framed ? set_framed(p, in, frame, &v) : FELL_BACK;  // nothing done yet
    store_into(to, v);
    return v;
}

// The arguments of a call made as the general path makes it (a native's or
// a framed body's), computed before anything is pushed: false, with
// nothing done, when one falls back or its entry refuses it.
inline bool arguments(const Program& p, const Ins& in, Cell* frame, Cell* args) {
    const uint32_t* arg = p.lists.data() + in.b;
    for (uint32_t k = 0; k < in.count; k++) {
        args[k] = exec(p, arg[k], frame);
        TypeBit bit = TYPE_BITS.of[cell::type(&args[k])];
        if (fell_back(args[k]) || !(typeset::words(&p.entries[in.c + k])[bit.word] & bit.mask)) return false;
    }
    return true;
}

[[gnu::always_inline]] inline bool run_effects(const Program& p);

// A framed callee's program run in the frame just made for it, its
// arguments in, as function_body runs it where try_body finds it holding
// and run_body takes it (no slot to pad, not a library's, untraced): false,
// nothing done, where function_body takes the call.
[[gnu::always_inline]] inline bool runs_in_frame(const Program& q, const Cell* fn, uint32_t args) {
    const Cell* cc = context::cell_of(cell::callable_context(fn));
    if (q.epoch != node::epoch || !q.ok || !q.framed || args != q.args ||
        under_fallen_body() ||
        general_only() || (fn->header & (HDR_TRACE_OFF | HDR_TRACE_ON)) || (cc->header & LIBRARY_CONTEXT) ||
        cell::context_stack_count(cc) > args || programs.find(cell::callable_extra(fn)) != &q) [[unlikely]]
        return false;
    check_blocks(q);
    const Cell* base = stack::reg.base;
    for (uint32_t k = 0; k < args; k++)
        if (word_class(base + k) != WORD_PUSH) [[unlikely]]
            return false;
    return run_effects(q);
}

// A call of a framed body, as function_call makes it: its arguments,
// computed before (nothing done yet when one is refused), pushed in the
// callee's frame over its callable's cell, and function_body run, which
// runs the callee's program in that frame (or the general evaluator) and
// closes it (runs_in_frame, where the callee's program holds: the
// program run there, and the frame closed as function_body closes it);
// its value in the callable's cell. An error or an exit other than the
// callee's return travels from there as on the general path.
[[gnu::noinline]] Cell framed_call(const Program& p, const Ins& in, Cell* frame) {
    const Program& q = *p.callees[in.a];
    Cell args[4];
    if (!arguments(p, in, frame, args)) return FELL_BACK;
    if (stack_guard::stack_point() < stack_guard::evaluator_floor) return FELL_BACK;  // the general path raises
    Cell* slot = stack::reg.top;
    Cell name = p.calls[in.a].word;
    Cell fn_value = q.fn;
    bool done;
    {
        RunState state;  // the callee's run is its own
        done = caught([&] {
            const Cell* fn = stack::push(&fn_value);
            stack::Frame* f = enter_function(&name, cell::callable_context(fn));
            for (uint32_t k = 0; k < in.count; k++) stack::push(args + k);
            if (runs_in_frame(q, fn, in.count)) end_body_in_frame(f);
            else function_body(fn, &name, f, in.count);
        });
    }
    if (!done) return FELL_BACK;
    stack::reg.top = slot;
    return *slot;
}

Cell branch(const Program& p, const Ins& in, Cell* frame);

// A statement of a framed run (a body's block or a framed branch's): the
// instructions that start one taken without exec's dispatch, whose entry
// saves the registers of the cases it computes in line; any other through
// exec (a statistics build counts them all there).
[[gnu::always_inline]] inline Cell run_statement(const Program& p, uint32_t i, Cell* frame) {
#ifndef ZEL_COMPILED_STATS
    const Ins& in = p.code[i];
    switch (in.op) {
    case I_SET: return in.count && in.int_op ? set_native(p, in, frame) : set_word(p, in, frame);
    case I_SET_QUIET: return set_quiet(p, in, frame);
    case I_SET_VALUE: return set_quiet_value(p, in, frame);
    case I_SET_ANSWER: return set_answer(p, in, frame);
    case I_SET_SELECT: return set_select(p, in, frame);
    case I_SET_PURE: return set_pure(p, in, frame);
    case I_SET_CALL: return set_call(p, in, frame);
    case I_SET_LOCAL: return set_local(p, in, frame);
    case I_SET_FIELD: return store_field(p, in, frame);
    case I_PUT_QUIET: return put_quiet(p, in, frame);
    case I_POKE_QUIET: return poke_quiet(p, in, frame);
    case I_CHANGE_QUIET: return change_quiet(p, in, frame);
    case I_IN_SET: return in_set(p, in, frame);
    case I_BRANCH: return branch(p, in, frame);
    case I_RIGHT_CALL:
        if (in.rmode) return site_call(p, in, frame);
        break;
    case I_FRAMED_CALL: return framed_call(p, in, frame);
    case I_NATIVE: return native(p, in, frame);
    default: break;
    }
#endif
    return exec(p, i, frame);
}

// A framed branch's block blk run in the native's frame just made, its
// value into slot: with its nesting level and as the current code, each
// statement compiled while what the program assumes holds (as run_effects
// runs a body's), the rest of the block through the general evaluator from
// the statement whose guard fails or that follows a moved epoch, a broken
// argument or a due safe point; from a statement after the first (from),
// where those before it ran without the frame (quiet_branch). False where
// an exit is pending.
[[gnu::always_inline]] inline bool branch_block(const Program& p, const Cell* blk, const Ins& st, Cell* frame,
                                                Cell* slot, uint32_t from) {
    Cell* outer = regs.code;
    const uint32_t outer_ended = regs.ended;
    const uint64_t stamp = node::epoch;
    const uint32_t* exprs = p.lists.data() + st.a;
    const uint32_t* starts = p.lists.data() + st.b;
    bool done = caught([&]() __attribute__((always_inline)) {
        Nesting nesting(blk, code_buffer(blk));
        Cell code = *blk;
        CodeScope scope(&code);
        regs.code = &code;
        regs.ended = 0;
        if (from) {
            run(&code, starts[from], code_buffer(&code), slot);
            return;
        }
        for (uint32_t k = 0; k < st.count; k++) {
            uint32_t pos = starts[k];
            if (k && (regs.ended || node::epoch != stamp || regs.broken || !attention::quiet_but_stress() ||
                      (frame && !frame_plain(p, frame)))) {
                pos = statement_after(p, exprs[k - 1], &code, regs.ended ? regs.ended : pos, slot);
                if (!exits::pending() && pos < cell_count(code_buffer(&code))) run(&code, pos, code_buffer(&code), slot);
                return;
            }
            cell::set_series_index(&code, pos);
            Cell v = run_statement(p, exprs[k], frame);
            if (fell_back(v)) {
                if (exits::pending()) return;
                stack::reg.top = slot;
                run(&code, pos, code_buffer(&code), slot);
                return;
            }
            *slot = v;
            stack::reg.top = slot;
            if (returning) return;
        }
        if (node::epoch != stamp || regs.ended) {  // appended code, or a last statement that ended elsewhere
            uint32_t pos = statement_after(p, exprs[st.count - 1], &code, regs.ended ? regs.ended : starts[st.count], slot);
            if (!exits::pending() && pos < cell_count(code_buffer(&code))) run(&code, pos, code_buffer(&code), slot);
        }
    });
    regs.code = outer;
    regs.ended = outer_ended;
    return done;
}

// The branch block of an if, either or unless that starts a statement, its
// block framed: made as take_block makes it, in the native's frame filled
// as the call fills it (branch_block); the frame closed, the value in place
// of the call. An exit pending travels from there.
[[gnu::noinline]] Cell framed_branch(const Program& p, const Program::Branch& br, const Cell& condition, bool either,
                                     bool truth, const Ins& st, Cell* frame, uint32_t from = 0) {
    uint32_t blocks = either ? 2 : 1;
    Cell* at = stack::reg.top;
    if (at + 2 + blocks >= stack::reg.limit || stack::reg.call_limit - stack::reg.call_top < 2)
        return FELL_BACK;  // nothing done: the general path meets the limit
    Cell name = br.word;
    at[0] = br.native;
    stack::reg.top = at + 1;
    stack::enter_frame(&name, stack::KIND_NATIVE | interp_bit());
    at[1] = condition;
    at[2] = br.then_block;
    if (either) at[3] = br.else_block;
    stack::reg.top = at + 2 + blocks;
    const Cell* blk = stack::reg.base + (either && !truth ? 2 : 1);
    Cell* slot = stack::reg.top;
    if (!branch_block(p, blk, st, frame, slot, from)) return FELL_BACK;  // the exit travels
    stack::set_result(slot);
    stack::leave();
    stack::drop_below();
    Cell v = stack::reg.top[-1];
    stack::reg.top = at;
    return v;
}

// The block blk taken by a case (value null) or a switch that starts a
// statement, framed: made as the native makes it, in the native's frame
// filled as the call fills it (a case's block; a switch's value, block
// and default block), under a frame of case's own (none first) that runs its block
// (branch_block); the frames closed, the value in place of the call. An
// exit pending travels from there.
[[gnu::noinline]] Cell framed_case(const Program& p, const Program::Branch& br, const Cell* value, const Cell* blk,
                                   const Ins& st, Cell* frame, uint32_t from = 0) {
    const bool own = !value;
    Cell* at = stack::reg.top;
    if (at + 4 >= stack::reg.limit || stack::reg.call_limit - stack::reg.call_top < 3)
        return FELL_BACK;  // nothing done: the general path meets the limit
    Cell name = br.word;
    at[0] = br.native;
    stack::reg.top = at + 1;
    stack::enter_frame(&name, stack::KIND_NATIVE | interp_bit());
    Cell* arg = at + 1;
    if (value) *arg++ = *value;
    *arg++ = br.then_block;
    if (value && p.code[br.plain].int_op) *arg++ = br.else_block;  // switch/default's
    stack::reg.top = arg;
    if (own) {
        stack::enter_native(anon());
        stack::push(&statics::none_cell);
    }
    Cell* slot = stack::reg.top;
    if (!branch_block(p, blk, st, frame, slot, from)) return FELL_BACK;  // the exit travels
    stack::set_result(slot);
    if (own) stack::leave_last();
    stack::leave();
    stack::drop_below();
    Cell v = stack::reg.top[-1];
    stack::reg.top = at;
    return v;
}

// The scope of a turn that runs without the block's scope (nothing in it
// could see one), made as the general path has it at a branch's statement
// (pos) for the rest of a quiet branch: the turn's run is kept while the
// general evaluator runs the rest, its program not compiled again under it,
// nor freed, and its state put back after.
struct TurnScope {
    RunState state;
    EffectsRun effects;
    Active active;
    Nesting nesting;
    Cell code;
    CodeScope scope;
    TurnScope(const Program& p, uint32_t pos)
        : active(p), nesting(&p.fn, code_buffer(&p.fn)), code(p.fn),
          scope((cell::set_series_index(&code, pos), &code)) {
        regs.code = &code;
        regs.framed = true;
    }
};

// The taken block of a loop block's branch whose statements neither run
// code nor raise (stores, exits): run without the native's frame, which
// nothing could see, its value. A store whose word the program found no
// slot for falls back rather than take its frame (regs.framed off). A
// first statement that falls back leaves the whole branch to the general
// path, nothing done (FELL_BACK). From a statement k after
// the first whose guard fails, or that follows a moved epoch, a broken word
// or a due safe point, the caller makes the frame (framed_branch,
// framed_case; in a TurnScope where the turn runs without its scope) and
// the general evaluator runs the rest of the block from k, what the
// statements before it changed standing and what it changed itself before
// it fell back put back (the general evaluator takes it from its start):
// a fall back whose w1 is k (rest_from) says so.
inline uint32_t rest_from(const Cell& v) { return fell_back(v) ? v.w1 : 0; }

[[gnu::noinline]] Cell quiet_branch(const Program& p, const Ins& st, Cell* frame) {
    const uint32_t* exprs = p.lists.data() + st.a;
    const uint64_t stamp = node::epoch;
    Cell* top = stack::reg.top;
    const bool framed = regs.framed;
    regs.framed = false;
    Cell v{};
    for (uint32_t k = 0; k < st.count; k++) {
        if (k) kept_count = 0;  // what ran before stands
        if (k && (node::epoch != stamp || regs.broken || !attention::quiet_but_stress())) {
            regs.framed = framed;
            return Cell{0, k, 0, 0};
        }
        v = exec(p, exprs[k], frame);
        stack::reg.top = top;
        if (fell_back(v)) [[unlikely]] {
            regs.framed = framed;
            if (!k || exits::pending()) return FELL_BACK;
            put_back_kept();  // the general path takes statement k from its start
            return Cell{0, k, 0, 0};
        }
    }
    regs.framed = framed;
    return v;
}

// The rest of an either's quiet_branch from its statement k.
[[gnu::noinline]] Cell either_rest(const Program& p, const Program::Branch& br, const Cell& c, bool either, bool truth,
                                   const Ins& st, Cell* frame, uint32_t k) {
    if (regs.framed) return framed_branch(p, br, c, either, truth, st, frame, k);
    TurnScope scope(p, br.pos);
    return framed_branch(p, br, c, either, truth, st, frame, k);
}

// A case or switch with a block that has statements (I_BRANCH): the pair
// taken, as case_run and switch_run find it, then its block, framed or
// not (Program::Stmts).
[[gnu::noinline]] Cell case_branch(const Program& p, const Program::Branch& br, Cell* frame) {
    const Ins& plain = p.code[br.plain];
    const bool is_case = br.kind == Program::CASE;
    const uint32_t* pairs = p.lists.data() + (is_case ? plain.a : plain.b);
    Cell value{};
    auto taken = [&](const uint32_t* x) {
        const uint32_t* pair = p.lists.data() + br.pairs + (x - pairs);
        const uint32_t stmts = pair[0];
        if (stmts == Program::NO_SET || !p.stmts[stmts].framed) return exec(p, x[1], frame);
        const Ins& st = p.code[p.stmts[stmts].ins];
        const Cell* blk = &p.literals[pair[1]];
        const Cell* v = is_case ? nullptr : &value;
        if (p.block && !p.stmts[stmts].observes) {
            Cell out = quiet_branch(p, st, frame);
            const uint32_t from = rest_from(out);
            if (!from) return out;
            if (regs.framed) return framed_case(p, br, v, blk, st, frame, from);
            TurnScope scope(p, br.pos);
            return framed_case(p, br, v, blk, st, frame, from);
        }
        return framed_case(p, br, v, blk, st, frame);
    };
    return is_case ? case_taken(p, plain, frame, taken) : switch_taken(p, plain, frame, &value, taken);
}

// An if, either or unless with a block that has statements (I_BRANCH):
// its condition, then the block taken, framed or not (Program::Stmts).
[[gnu::noinline]] Cell branch(const Program& p, const Ins& in, Cell* frame) {
    const Program::Branch& br = p.branches[in.a];
    if (br.kind != Program::EITHER) return case_branch(p, br, frame);
    const Ins& plain = p.code[br.plain];
    Cell c;
    const int t = truth(p, plain.a, frame, [&](uint32_t y) { return exec(p, y, frame); }, &c);
    if (t < 0) return FELL_BACK;
    const bool taken = t, either = plain.op == I_EITHER;
    if (!either && taken == bool(plain.count)) return Cell{T_NONE, 0, 0, 0};
    uint32_t stmts = either && !taken ? br.else_stmts : br.then_stmts;
    uint32_t block = either && !taken ? plain.c : plain.b;
    if (stmts == Program::NO_SET || !p.stmts[stmts].framed) return exec(p, block, frame);
    const Ins& st = p.code[p.stmts[stmts].ins];
    if (p.block && !p.stmts[stmts].observes) {
        Cell out = quiet_branch(p, st, frame);
        const uint32_t from = rest_from(out);
        if (!from) return out;
        return either_rest(p, br, c, either, taken, st, frame, from);
    }
    return framed_branch(p, br, c, either, taken, st, frame);
}

// Kept out of exec, whose size the calls of the subset without effects pay
// for at every level. The program reads the function's words as plain
// values (never calls one, nor takes one as an op!): a value a word does
// not simply push (a callable, an op!, an exit's unset) falls back before
// its store, and the general path stores it and runs on from there.
// A store outside the frame of a body run without it: a value a word
// simply pushes over another, the slot's value kept first (keep_store).
// Anything else falls back, nothing done: the general path stores it.
[[gnu::noinline]] Cell set_quiet_value(const Program& p, const Ins& in, Cell* frame) {
    return store_made(p, in, stored_value(p, in.b, frame));
}

// An operation of integers read in place stored without the machinery of
// any other value (set_quiet_value), which its run does not pay for.
[[gnu::noinline]] Cell set_quiet(const Program& p, const Ins& in, Cell* frame) {
    Cell v;
    if (!int_stored<true>(p, in.b, frame, &v)) return set_quiet_value(p, in, frame);
    return quiet_store(p, in, v);
}

// The same for an operation of two words' values (`x: x + vx`, fields of
// the object a method is bound to), read without int_in_place's choice of
// their modes, in line where the sequence takes it: the slot stored into;
// null where it is set_quiet's to make (nothing done, nothing counted).
[[gnu::always_inline]] inline const Cell* words_stored(const Program& p, const Ins& in) {
    const Ins& a = p.code[in.b];
    if (a.op != I_ARITH || a.count != O_GLOBAL || a.rmode != O_GLOBAL) return nullptr;
    const Cell* l = p.slots[a.a];
    const Cell* r = p.slots[a.b];
    int32_t n;
    if (!l || !r || cell::type(l) != T_INTEGER || cell::type(r) != T_INTEGER ||
        !(a.int_op == INT_ADD ? !__builtin_add_overflow(cell::get_int(l), cell::get_int(r), &n)
                              : int_arith(IntOp(a.int_op), cell::get_int(l), cell::get_int(r), &n))) [[unlikely]]
        return nullptr;
    Cell* to = store_slot(p, in.a);
    if (!to || WORD_CLASSES.of[cell::type(to)] != WORD_PUSH || !keep_store(to)) [[unlikely]]
        return nullptr;
    Cell v;
    std::memcpy(&v, l, sizeof(Cell));  // l may be to
    v.w2 = uint32_t(n);
    *to = v;
    return to;
}

[[gnu::noinline]] Cell set_local(const Program& p, const Ins& in, Cell* frame) {
    Cell v = exec(p, in.b, frame);
    if (fell_back(v)) return FELL_BACK;
    if (word_class(&v) != WORD_PUSH) [[unlikely]]
        return store_missed(p);
    frame[in.a] = v;
    return v;
}

[[gnu::noinline]] Cell global(const Program& p, uint32_t x) {
    const Cell* v = word_value(p, x);
    return v ? *v : FELL_BACK;
}

// I_SEQ's expressions but its last, in turn: a fall back where one falls
// back, else the value of the one before the last (exec takes the last).
// A store of an integer operation (a method updating its object's fields)
// is made in line, without set_quiet's call.
[[gnu::noinline]] Cell sequence_head(const Program& p, const Ins& in, Cell* frame) {
    const uint32_t* e = p.lists.data() + in.a;
    Cell out{T_NONE, 0, 0, 0};
    for (uint32_t k = 0; k + 1 < in.count; k++) {
#ifndef ZEL_COMPILED_STATS
        const Ins& st = p.code[e[k]];
        if (st.op == I_SET_QUIET) [[likely]] {
            if (const Cell* to = words_stored(p, st)) {
                out = *to;
                continue;
            }
            out = set_quiet(p, st, frame);
        } else {
            out = quiet_statement(p, e[k], frame);
        }
#else
        out = quiet_statement(p, e[k], frame);
#endif
        if (fell_back(out)) break;
    }
    return out;
}

// A field of the object an argument holds (arg/x), found as the object's
// path step finds it, from the path's cells as they are at each run: a
// value a word would simply push; anything else falls back.
[[gnu::noinline]] Cell arg_field(const Program& p, const Ins& in, const Cell* frame) {
    const Cell* path = &p.literals[in.b];
    SeriesBuffer* b = code_buffer(path);
    uint32_t start = uint32_t(cell::series_index(path));
    if (cell_count(b) != start + 2) return FELL_BACK;
    const Cell* head = series::cells(b) + start;
    if (cell::type(head) != T_WORD || cell::word_context(head) != cell::callable_context(&p.fn) ||
        head->w3 != in.a)
        return FELL_BACK;
    const Cell* v = object_field(frame + in.a, head + 1);
    return v && word_class(v) == WORD_PUSH ? *v : FELL_BACK;
}

// I_FIELDS: a field path through objects (a/b/c), the head's value from
// instruction a, each later word a field of the object the one before
// gave, found as the path's object steps find it (the path's cells are
// code: marked, so they stand while the epoch does); the last a value a
// word would simply push, the others objects; anything else falls back.
[[gnu::noinline]] Cell fields(const Program& p, const Ins& in, Cell* frame) {
    Cell v = exec(p, in.a, frame);
    const Cell* path = &p.literals[in.b];
    const Cell* element = series::cells(code_buffer(path)) + cell::series_index(path);
    for (uint32_t k = 1; k < in.count && !fell_back(v); k++) {
        const Cell* field = object_field(&v, element + k);
        v = field ? *field : FELL_BACK;
    }
    return fell_back(v) || word_class(&v) != WORD_PUSH ? FELL_BACK : v;
}

// I_ANY_ALL: any's first truthy value or all's last (none where all meets
// a falsy one or any none), its expressions run in turn as the native runs
// them; it falls back where the general path would meet a stack's limit
// there.
[[gnu::noinline]] Cell any_all(const Program& p, const Ins& in, Cell* frame) {
    const uint32_t* x = p.lists.data() + in.a;
    const uint32_t* site = x + in.count;
    if (site_full(site))
        return FELL_BACK;
    Cell result{T_NONE, 0, 0, 0};
    for (uint32_t k = 0; k < in.count; k++) {
        Cell v = exec(p, x[k], frame);
        if (fell_back(v)) return FELL_BACK;
        bool truthy = logic::is_truthy(&v);
        if (in.int_op) {
            if (truthy) return v;
        } else {
            if (!truthy) return Cell{T_NONE, 0, 0, 0};
            result = v;
        }
    }
    return result;
}

#ifdef ZEL_COMPILED_STATS
OpStats op_stats[OP_COUNT];

namespace {
// The counts printed at exit, one line an instruction that has any.
void print_op_stats() {
    std::fprintf(stderr, "%-14s %12s %12s %14s %12s\n", "instruction", "made", "patched", "runs", "fallbacks");
    for (uint32_t op = 0; op < OP_COUNT; op++) {
        const OpStats& s = op_stats[op];
        if (s.made | s.patched | s.runs | s.fallbacks)
            std::fprintf(stderr, "%-14s %12llu %12llu %14llu %12llu\n", OP_NAMES[op], (unsigned long long)s.made,
                         (unsigned long long)s.patched, (unsigned long long)s.runs, (unsigned long long)s.fallbacks);
    }
}
const int printed_at_exit = std::atexit(print_op_stats);
}  // namespace

Cell exec_op(const Program& p, uint32_t i, Cell* frame);

// Each run counted, and each answer that falls back.
Cell exec(const Program& p, uint32_t i, Cell* frame) {
    uint8_t op = p.code[i].op;
    ZEL_OP_STAT(op, runs);
    Cell v = exec_op(p, i, frame);
    if (fell_back(v)) ZEL_OP_STAT(op, fallbacks);
    return v;
}

Cell exec_op(const Program& p, uint32_t i, Cell* frame) {
#else
Cell exec(const Program& p, uint32_t i, Cell* frame) {
again:
#endif
    const Ins& in = p.code[i];
    switch (in.op) {
    case I_INT: return p.literals[in.b];
    case I_LOCAL: return frame[in.a];
    case I_ARITH: {
        Cell lc, rc;
        int32_t v;
        if (!int_pair(p, in, frame, &lc, &rc)) [[unlikely]]
            return operate_values(arith_op(in.int_op), lc, rc);
        int32_t l = cell::get_int(&lc), r = cell::get_int(&rc);
        bool over = in.int_op == INT_ADD        ? __builtin_add_overflow(l, r, &v)
                    : in.int_op == INT_SUBTRACT ? __builtin_sub_overflow(l, r, &v)
                    : in.int_op == INT_MULTIPLY ? __builtin_mul_overflow(l, r, &v)
                                                          : !int_arith(INT_REMAINDER, l, r, &v);
        if (over) [[unlikely]]
            return operate_values(arith_op(in.int_op), lc, rc);
        return Cell{lc.header, lc.w1, uint32_t(v), lc.w3};
    }
    case I_COMPARE: {
        int v = compare(p, in, frame);
        if (v < 0) return FELL_BACK;
        return Cell{T_LOGIC, uint32_t(v), 0, 0};
    }
    case I_EITHER:
    case I_IF: {
        const int v = truth(p, in.a, frame, [&](uint32_t y) { return exec(p, y, frame); });
        if (v < 0) return FELL_BACK;
        if (v != in.count) return exec(p, in.b, frame);
        if (in.op == I_EITHER) return exec(p, in.c, frame);
        return Cell{T_NONE, 0, 0, 0};
    }
    case I_CALL: return call_body<false>(p, in, frame, [](const Program& q, Cell* at) { return exec(q, q.root, at); });
    case I_FRAMED_CALL: return framed_call(p, in, frame);
    case I_BRANCH: return branch(p, in, frame);
    case I_STMTS: return FELL_BACK;  // run by framed_branch
    case I_RETURN: {
        Cell v = in.count ? exec(p, in.a, frame) : Cell{T_UNSET, 0, 0, 0};
        if (!fell_back(v)) returning = true;
        return v;
    }
    case I_RETURNS: {
        Cell v = exec(p, in.a, frame);
        returning = false;
        return v;
    }
    case I_RSEQ: {
        const uint32_t* e = p.lists.data() + in.a;
        Cell out = FELL_BACK;
        for (uint32_t k = 0; k < in.count; k++) {
            out = exec(p, e[k], frame);
            if (fell_back(out) || returning) break;
        }
        return out;
    }
    case I_NOT: {
        Cell c = operand_answer(p, in.a, frame);
        if (fell_back(c) || cell::type(&c) == T_UNSET) return FELL_BACK;
        return Cell{T_LOGIC, uint32_t(!logic::is_truthy(&c)), 0, 0};
    }
    case I_ZERO: {
        Cell c = operand_answer(p, in.a, frame);
        if (cell::type(&c) != T_INTEGER) return FELL_BACK;  // a fall back too (type 0)
        return Cell{T_LOGIC, uint32_t(cell::get_int(&c) == 0), 0, 0};
    }
    case I_SET_LOCAL: return set_local(p, in, frame);
    case I_SET: return in.count && in.int_op ? set_native(p, in, frame) : set_word(p, in, frame);
    case I_SET_QUIET: return set_quiet(p, in, frame);
    case I_SET_VALUE:
    case I_SET_PURE:
    case I_SET_CALL: return set_quiet_value(p, in, frame);  // set_pure's and set_call's stores, through direct_value
    case I_SET_ANSWER: return set_answer(p, in, frame);
    case I_SET_SELECT: return set_select(p, in, frame);
    case I_PUT_QUIET: return put_quiet(p, in, frame);
    case I_POKE_QUIET: return poke_quiet(p, in, frame);
    case I_CHANGE_QUIET: return change_quiet(p, in, frame);
    case I_CHANGES: return change_run(p, in, frame);
    case I_METHOD: return method_call(p, in, frame);
    case I_NATIVE: return native(p, in, frame);
    case I_CONTROL: return control(p, in, frame);
    case I_RIGHT_CALL: return in.rmode ? site_call(p, in, frame) : right_call(p, in, frame);
    case I_NESTED: return nested_call(p, in, frame);
    case I_OPERATE: return operate(p, in, frame, in.int_op);
    case I_BODY:
    case I_WHILE: return FELL_BACK;  // run by flat steps
    case I_GLOBAL: return global(p, in.a);
    case I_FIELD: return read_field(p, in.a);
    case I_SET_FIELD: return store_field(p, in, frame);
    case I_IN_GET: return in_get(p, in, frame);
    case I_IN_SET: return in_set(p, in, frame);
    case I_EXIT: return exit_loop(in);
    case I_LOOP: return loop_site(p, in, frame);
    case I_ARG_FIELD: return arg_field(p, in, frame);
    case I_FIELDS: return fields(p, in, frame);
    case I_SAME: {
        Cell a = exec(p, in.a, frame);
        if (fell_back(a)) return FELL_BACK;
        Cell b = exec(p, in.b, frame);
        if (fell_back(b)) return FELL_BACK;
        return Cell{T_LOGIC, uint32_t(natives::is_same(&a, &b)), 0, 0};
    }
    case I_TYPE_OF: {
        Cell v = exec(p, in.a, frame);
        if (fell_back(v)) return FELL_BACK;
        Cell d;
        datatype::write_cell(&d, cell::type(&v));  // as the native writes it
        return d;
    }
    case I_IS_TYPE: {
        Cell v = exec(p, in.a, frame);
        if (fell_back(v)) return FELL_BACK;
        if (in.int_op) {  // the typeset its word in the global context holds now
            const Cell* set = series::cells(node::buffer(context::global_values.values)) + in.b;
            if (cell::type(set) != T_TYPESET) return FELL_BACK;
            return Cell{T_LOGIC, uint32_t(typeset::has(set, cell::type(&v))), 0, 0};
        }
        return Cell{T_LOGIC, uint32_t(cell::type(&v) == in.b), 0, 0};
    }
    case I_LIT: return p.literals[in.a];
    case I_ANSWER: return answer(p, in, frame);
    case I_PURE: return pure(p, in, frame);
    case I_PURE_FRESH: return pure_fresh(p, in, frame);
    case I_NOT_OP: return guarded(p, in, frame);
    case I_BUILD: return build(p, in, frame);
    case I_ANY_ALL: return any_all(p, in, frame);
    case I_CASE: return case_run(p, in, frame);
    case I_SWITCH: return switch_run(p, in, frame);
    case I_SEQ: {  // the last expression taken here, without another level of exec
        if (in.count == 2) [[likely]] {
            if (fell_back(quiet_statement(p, in.b, frame))) return FELL_BACK;
        } else if (in.count == 0 || fell_back(sequence_head(p, in, frame))) {
            return FELL_BACK;
        }
        const uint32_t last = in.c;
#ifdef ZEL_COMPILED_STATS
        return exec(p, last, frame);
#else
        i = last;
        goto again;
#endif
    }
    }
    return FELL_BACK;
}

// An integer operand of a loop block's statement read in line: a word's
// slot, a literal, a field's slot (I_FIELD); else exec's. False when it
// falls back.
[[gnu::always_inline]] inline bool int_leaf(const Program& p, uint8_t mode, uint32_t x, Cell* c) {
    if (mode == O_INT) {
        *c = Cell{T_INTEGER, 0, x, 0};
        return true;
    }
    if (mode == O_EXPR && p.code[x].op == I_FIELD) {
        const Cell* s = field_slot(p, p.paths[p.code[x].a]);
        if (!s) [[unlikely]]
            return false;
        *c = *s;
        return cell::type(c) == T_INTEGER;
    }
    if (mode == O_GLOBAL) {
        const Cell* s = p.slots[x];
        if (!s) [[unlikely]]
            return operand(p, mode, x, nullptr, c);
        *c = *s;
        return cell::type(c) == T_INTEGER;
    }
    return operand(p, mode, x, nullptr, c);
}

// An integer operand of int_tree: an operation of any depth, an action's
// answer, or a leaf.
[[gnu::always_inline]] inline bool int_operand(const Program& p, uint8_t mode, uint32_t x, Cell* c) {
    if (mode == O_EXPR) {
        const Ins& i = p.code[x];
        if (i.op == I_ARITH) return int_tree(p, i, c);
        if (i.op == I_ANSWER) {
            *c = answer(p, i, nullptr);
            return cell::type(c) == T_INTEGER;  // false for a fall back too (type 0)
        }
    }
    return int_leaf(p, mode, x, c);
}

[[gnu::noinline]] bool int_tree(const Program& p, const Ins& in, Cell* c) {
    Cell rc;
    int32_t v;
    if (!int_operand(p, in.count, in.a, c) || !int_operand(p, in.rmode, in.b, &rc) ||
        !int_arith(IntOp(in.int_op), cell::get_int(c), cell::get_int(&rc), &v))
        return false;
    c->w2 = uint32_t(v);
    return true;
}

// An integer operand of a statement's operation: an operation of leaves
// read in line, a deeper one or an action's answer as int_tree reads them,
// or a leaf.
[[gnu::always_inline]] inline bool int_value(const Program& p, uint8_t mode, uint32_t x, Cell* c) {
    if (mode == O_EXPR) {
        const Ins& in = p.code[x];
        if (in.op == I_ARITH && in.count != O_EXPR && in.rmode != O_EXPR) {
            Cell rc;
            int32_t v;
            if (!int_leaf(p, in.count, in.a, c) || !int_leaf(p, in.rmode, in.b, &rc) ||
                !int_arith(IntOp(in.int_op), cell::get_int(c), cell::get_int(&rc), &v))
                return false;
            c->w2 = uint32_t(v);
            return true;
        }
        if (in.op == I_ARITH || in.op == I_ANSWER) return int_operand(p, mode, x, c);
    }
    return int_leaf(p, mode, x, c);
}

// An integer operation whose operands int_value reads, in line: false
// when it falls back.
[[gnu::always_inline]] inline bool int_operation(const Program& p, const Ins& v, Cell* c) {
    Cell rc;
    int32_t r;
    if (!int_value(p, v.count, v.a, c) || !int_value(p, v.rmode, v.b, &rc) ||
        !int_arith(IntOp(v.int_op), cell::get_int(c), cell::get_int(&rc), &r))
        return false;
    c->w2 = uint32_t(r);
    return true;
}

// A loop block's statement whose integer operation in line met another
// type or an overflow: through exec, which computes each operand once and
// applies the operator to the values. The operands the line computed ran
// their calls once already: what those stored (Program::keeps) is put back
// first, so that exec's run of them is as the first was.
[[gnu::noinline]] Cell recompute(const Program& p, uint32_t i) {
    put_back_kept();
    return exec(p, i, nullptr);
}

// A store of an integer operation on fields, words and literals into a
// field, in line; anything else through exec.
[[gnu::noinline]] Cell field_statement(const Program& p, const Ins& in, uint32_t i) {
    const Ins& v = p.code[in.b];
    if (v.op != I_ARITH) return exec(p, i, nullptr);
    Cell c;
    if (!int_operation(p, v, &c)) return recompute(p, i);  // not integers, an overflow
    const Program::Path& f = p.paths[in.a];
    Cell* to = field_slot(p, f);
    if (!to) return FELL_BACK;
    set_field(to, f.mark, &c);
    return c;
}

// A statement of a loop's block: a store of an integer operation into a
// word found in place, or into a field, taken in line, a method's call
// without exec's dispatch, anything else through exec.
Cell statement(const Program& p, uint32_t i) {
    const Ins& in = p.code[i];
    Cell* to;
    if (in.op == I_SET && !in.count && (to = p.slots[in.a]) != nullptr) [[likely]] {
        const Ins& v = p.code[in.b];
        if (v.op == I_ARITH) {
            Cell c;
            if (!int_operation(p, v, &c)) [[unlikely]]
                return recompute(p, i);  // not integers, an overflow
            context::note_store(to);
            *to = c;
            return c;
        }
    }
    if (in.op == I_SET_FIELD) return field_statement(p, in, i);
#ifndef ZEL_COMPILED_STATS
    if (in.op == I_METHOD) return method_statement(p, in);  // without exec's dispatch (counted there)
#endif
    return exec(p, i, nullptr);
}

// The levels of `each` that fit in `left` besides `spare`.
uint32_t room(uint32_t left, uint32_t spare, uint32_t each) {
    return left <= spare ? 0 : (left - spare) / std::max(each, 1u);
}

bool has_room(const Program& p) { return room_for(p); }

Program::Cost room_needed(const Program& p) {
    return Program::Cost{2 * VALUE_SPARE + p.reach.values + std::max(p.unit.values, 1u),
                         2 * CALL_SPARE + p.reach.frames + std::max(p.unit.frames, 1u),
                         1 + p.reach.levels + std::max(p.unit.levels, 1u)};
}

// The calls a run may enter from the stacks' room now (see depth_max).
uint32_t depth_room(const Program& p) {
    uint32_t d = room(uint32_t(stack::reg.limit - stack::reg.top), 2 * VALUE_SPARE + p.reach.values, p.unit.values);
    d = std::min(d, room(uint32_t(stack::reg.call_limit - stack::reg.call_top), 2 * CALL_SPARE + p.reach.frames,
                         p.unit.frames));
    return std::min(d, room(MAX_NESTING - eval_state.nesting, 1 + p.reach.levels, p.unit.levels));
}

void free_retired() {
    for (Program* q : retired) delete q;
    retired.clear();
}

// The rest of a body from the statement at pos through the general
// evaluator, in its function's frame made as the general path makes it
// (its context's values at the frame, the frame taking returns) and the
// body's scope, each value into slot (the last statement's value there
// already). True: the body ran, its value in the frame's base cell or an
// exit pending.
[[gnu::noinline]] bool rest_in_frame(uint32_t pos, Cell* slot) {
    InFrame framed(open_frame());
    return rest(&framed.code, pos, slot);
}

// A body with effects. One whose effects are stores of values computed
// without effects, at its own argument slots or at words whose slot is
// found in place, runs as a body without effects does, nothing else being
// able to see its frame, and hands the rest to the general evaluator from
// the statement whose guard fails (a store that would run code or raise
// among them) or that follows a store over a callable. Any other
// runs in its function's frame made as the general path makes it, the
// body's block the current code: each statement compiled while what the
// program assumes holds; a statement whose guard fails before its effect,
// and every statement after the epoch moved, an argument took a value a
// word does not push, or a safe point is due, runs with the rest of the
// block through the general evaluator from its position. True when the
// body ran: its value in the frame's base cell, or an exit pending.
[[gnu::always_inline]] inline bool run_effects(const Program& p) {
    if (attention::now() & ~(attention::GC_STRESS | attention::COLLECT_REQUESTED)) return false;
    if (!room_for(p)) return false;  // the general path raises at the body's entry or in it
    Cell* base = stack::reg.base;
    const Ins& in = p.code[p.body];
    const uint32_t* exprs = p.lists.data() + in.a;
    const uint32_t* starts = p.lists.data() + in.b;
    Cell* slot = stack::reg.top;
    deep_limit = reinterpret_cast<stack::Frame*>(UINTPTR_MAX);
    regs.depth_max = p.plain_calls ? depth_room(p) : 0;
    regs.top = slot;
    const uint64_t stamp = node::epoch;
    if (!p.opens) {
        regs.framed = false;
        for (uint32_t k = 0; k < in.count; k++) {
            if (node::epoch != stamp) return rest_in_frame(starts[k], slot);  // a store replaced a callable
            regs.depth = 0;
            Cell v = exec(p, exprs[k], base);
            if (fell_back(v)) {
                stack::reg.top = slot;
                mark_fallen(p);
                return rest_in_frame(starts[k], slot);
            }
            *slot = v;
            if (returning) break;
        }
        returning = false;
        *base = *slot;
        return true;
    }
    InFrame framed(open_frame());
    Cell& code = framed.code;
    const Cell* fn = base - 1;
    EffectsRun state;
    Active active(p);
    regs.code = &code;
    regs.broken = false;
    regs.framed = true;
    regs.ended = 0;
    for (uint32_t k = 0; k < in.count; k++) {
        uint32_t pos = starts[k];
        if (k && (regs.ended || node::epoch != stamp || regs.broken || !attention::quiet_but_stress() ||
                  !frame_plain(p, base))) {
            pos = statement_after(p, exprs[k - 1], &code, regs.ended ? regs.ended : pos, slot);
            return exits::pending() || rest(&code, pos, slot);
        }
        cell::set_series_index(&code, pos);
        regs.depth = 0;
        Cell v = run_statement(p, exprs[k], base);
        if (fell_back(v)) {
            if (exits::pending()) return true;
            stack::reg.top = slot;
            mark_fallen(p);
            return rest(&code, pos, slot);
        }
        *slot = v;
        stack::reg.top = slot;
        if (returning) break;
    }
    if (returning) {
        returning = false;
    } else if (node::epoch != stamp || regs.ended) {  // appended code, or a last statement that ended elsewhere
        uint32_t pos = statement_after(p, exprs[in.count - 1], &code, regs.ended ? regs.ended : in.c, slot);
        return exits::pending() || rest(&code, pos, slot);
    }
    stack::set_result(slot);
    if (is_tracing())  // the body started a trace
        emit_event(EV_EPILOG, function::extra(fn) + function::EXTRA_BODY, 0, fn, stack::reg.base);
    return true;
}

// The frame below limit is still the activation kept of it (kept): the
// same function's context at the same base.
static bool still_below(const stack::Frame* limit, const stack::Frame& kept) {
    return limit[-1].function_context == kept.function_context && limit[-1].saved_base == kept.saved_base;
}

void mark_fallen(const Program& p) {
    const bool own = missed_at == regs.top && missed_by == &p;
    const bool pending = callee_pending;
    missed_at = nullptr;
    callee_pending = false;
    if (own || pending || p.epoch != node::epoch || (attention::now() & attention::COLLECT_REQUESTED)) return;
    deep_limit = stack::reg.call_top;
    deep_frame = deep_limit[-1];
}

// The frame of the body that last missed at its top (see note_miss).
stack::Frame* miss_limit = reinterpret_cast<stack::Frame*>(UINTPTR_MAX);
stack::Frame miss_frame;

bool note_miss(const Program& p) {
    if (regs.depth) return false;
    missed_at = regs.top;
    missed_by = &p;
    stack::Frame* top = stack::reg.call_top;
    if (top == stack::reg.call_bottom) return false;
    if (top > miss_limit && still_below(miss_limit, miss_frame)) return true;
    miss_limit = top;
    miss_frame = top[-1];
    return false;
}

bool fallen_body_stands() {
    if (still_below(deep_limit, deep_frame)) return true;
    deep_limit = reinterpret_cast<stack::Frame*>(UINTPTR_MAX);
    return false;
}

}  // namespace internal

using namespace internal;

// The arguments' count the program takes, for an entry that has the frame
// whole (try_frame).
constexpr uint32_t WHOLE_FRAME = UINT32_MAX;

namespace {

// A run that fell back: the general path runs the body from its start, and
// the entries above its frame take the general path while it stands.
void abandon_run(const Program& p) {
    stack::reg.top = regs.top;
    mark_fallen(p);
}

// A body whose only effects are stores into its own words and quiet stores
// outside its frame (its callees' too), entered with its frame (the
// outermost compiled entry): the slots it stores into are kept, and put
// back where the run falls back, so that the general path runs the body
// from its start on the values it was called with and finds every word as
// it was.
[[gnu::noinline]] uint32_t run_own_stores(const Program& p, Cell* base) {
    Cell kept[64];
    for (uint64_t m = p.stored; m; m &= m - 1) kept[__builtin_ctzll(m)] = base[__builtin_ctzll(m)];
    kept_count = 0;
    Cell result = exec(p, p.root, base);
    if (fell_back(result)) {
        put_back_kept();
        for (uint64_t m = p.stored; m; m &= m - 1) base[__builtin_ctzll(m)] = kept[__builtin_ctzll(m)];
        abandon_run(p);
        return NOT_RUN;
    }
    kept_count = 0;
    *base = result;
    return RAN;
}

// A frame the general call filled whole for fn: an op!'s call leaves no
// callable's cell below it (its left operand took the frame's first
// slot), and a framed run, which reads its body through that cell as the
// general path's frame holds it, is then the general path's.
uint32_t run_frame(const Program& p, const Cell* fn) {
    const Cell* base = stack::reg.base;
    uint32_t n = uint32_t(stack::reg.top - base);
    if (n != p.ctx_count) return NOT_RUN;
    if (p.framed && (cell::type(base - 1) != T_FUNCTION || cell::callable_extra(base - 1) != cell::callable_extra(fn)))
        return NOT_RUN;
    for (uint32_t k = p.args; k < n; k++)
        if (word_class(base + k) != WORD_PUSH) return NOT_RUN;
    return run_body(p, p.args);
}

}  // namespace

uint32_t enter(const Cell* fn, uint32_t args) {
    if (under_fallen_body()) [[unlikely]]
        return NOT_RUN;
    Program* p = programs.find(cell::callable_extra(fn));
    if (!p) {  // compiled at the second run, or the eighth of a whole frame
        p = counted_program(cell::callable_extra(fn), args == WHOLE_FRAME ? WHOLE_FRAME_RUNS : 2);
        if (!p) return NOT_RUN;
    }
    if (p->epoch != node::epoch) {
        if (!p->made && ++p->runs < (args == WHOLE_FRAME ? WHOLE_FRAME_RUNS : 2)) return NOT_RUN;
        if (p->remade >= REMADE_WAITS) [[unlikely]] {
            if (p->waits < remade_patience(*p)) {
                p->waits++;
                return NOT_RUN;
            }
            p->waits = 0;
        }
        bool first = !p->made;
        session_for(fn);
        // The run that compiled the body is the general path's.
        if (first) return NOT_RUN;
    }
    if (!p->ok) return NOT_RUN;
    return args == WHOLE_FRAME ? run_frame(*p, fn) : run_body(*p, args);
}

uint32_t try_frame(const Cell* fn) {
    const Program* p = programs.find(cell::callable_extra(fn));
    if (p && p->epoch == node::epoch && stack::reg.call_top <= deep_limit) return p->ok ? run_frame(*p, fn) : NOT_RUN;
    return enter(fn, WHOLE_FRAME);
}

bool push_pads(const Cell* fn, uint32_t count) {
    const Program* p = programs.find(cell::callable_extra(fn));
    const uint32_t have = uint32_t(stack::reg.top - stack::reg.base);
    if (!p || general_only() || p->epoch != node::epoch || p->args != have || p->pads.size() != count - have ||
        uint32_t(stack::reg.limit - stack::reg.top) <= count - have)
        return false;
    for (const Cell& pad : p->pads) *stack::reg.top++ = pad;
    return true;
}

uint32_t run_body(const Program& p, uint32_t args) {
    check_blocks(p);
    Cell* base = stack::reg.base;
    if (args != p.args) return NOT_RUN;
    for (uint32_t k = 0; k < args; k++)
        if (word_class(base + k) != WORD_PUSH) return NOT_RUN;
    if (p.framed) return run_effects(p) ? RAN_IN_FRAME : NOT_RUN;
    deep_limit = reinterpret_cast<stack::Frame*>(UINTPTR_MAX);
    regs.top = stack::reg.top;
    regs.depth = 0;
    regs.depth_max = entry_depth(p);
    // No room for the body's own blocks and parens as the general path
    // enters them (a body without calls counts no call against the depth):
    // the general path runs it, and meets the limit where it would.
    if (regs.depth_max == 0) [[unlikely]]
        return NOT_RUN;
    if (p.own_stores || p.logs) [[unlikely]]
        return run_own_stores(p, base);
    Cell result = exec(p, p.root, base);
    if (fell_back(result)) {
        abandon_run(p);
        return NOT_RUN;
    }
    *base = result;
    return RAN;
}

Program* new_program() {
    if (programs.bytes > MAX_PROGRAM_BYTES) {
        memory::request_collection();
        return nullptr;
    }
    programs.bytes += sizeof(Program);
    return new Program;
}

Program* counted_program(Node n, uint32_t compiles_at) {
    SeriesBuffer* b = node::buffer(n);
    const uint32_t runs = b->flags & SER_COUNTED_TWICE ? 2 : b->flags & SER_COUNTED ? 1 : 0;
    if (compiles_at == 0 && runs == 0) return nullptr;
    if (compiles_at && runs + 1 < compiles_at && runs < 2) {
        b->flags |= runs ? SER_COUNTED_TWICE : SER_COUNTED;
        return nullptr;
    }
    Program*& entry = programs.entry(n);
    entry = new_program();
    if (entry) entry->runs = uint8_t(runs);
    return entry;
}

void account(Program& p) {
    size_t bytes = sizeof(Program);
    auto add = [&bytes](const auto& v) { bytes += v.capacity() * sizeof(v[0]); };
    add(p.pads), add(p.sites), add(p.code), add(p.lists), add(p.literals), add(p.slots), add(p.frames);
    add(p.entries), add(p.callees), add(p.paths), add(p.calls), add(p.stmts), add(p.branches), add(p.names);
    add(p.blocks), add(p.steps), add(p.branch_steps), add(p.cells), add(p.kept_marks), add(p.kept_objects);
    add(p.values), add(p.field_sets), add(p.in_fields), add(p.arg_list), add(p.frame_literals), add(p.frame_reads);
    programs.bytes += bytes - p.bytes;
    p.bytes = bytes;
}

void forget() {
    if (running) {
        // A program with a run under way (Program::active) is freed when the
        // outermost run with effects ends; every other now (a run that does
        // not hold one checks the epoch, which moved, before it reads its
        // program again), so that a run lasting a whole script keeps no more
        // than the programs running.
        size_t kept = 0;
        for (Program* q : retired) {
            if (q->active) retired[kept++] = q;
            else delete q;
        }
        retired.resize(kept);
        for (Node n : programs.made) {
            if (Program* q = programs.by_node[n]) {
                if (q->active) retired.push_back(q);
                else delete q;
            }
            programs.by_node[n] = nullptr;
        }
        programs.made.clear();
        programs.bytes = 0;
    } else {
        programs.forget();
    }
    session.clear();
    worklist.clear();
}

}  // namespace compiled
}  // namespace interp
}  // namespace zel
