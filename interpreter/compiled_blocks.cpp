// Compiled loop blocks: the block a loop native runs each turn (its body,
// a while's condition) compiled as a function body is, and a turn run from
// its program (see compiled.h for what a program assumes and how a run
// falls back).
//
// A loop block's turn resumes at the statement as a body with effects
// does, in the block's scope as the general path makes it for a turn (its
// nesting, the block the current code at the statement's position), made
// at the turn's start when a statement may run code or raise, else only
// when a statement falls back. A statement whose guard fails, and every one
// after the epoch moved, a store gave a word a value that a word does not
// simply push, or a safe point is due, runs with the rest of the turn
// (code its last statement appended to the block included) through the
// general evaluator from its position; the loop native then takes the
// turn's value and exit (break, continue, return, throw, an error raised
// from the native that raised it) as after a general turn, and goes on
// with its next turn, which the program may take again. A turn starts only
// when no safe point is due and the stacks and the nesting have room for
// what the general path holds in the program's blocks and parens and one
// of its calls (has_room; else the general turn takes it, and meets a
// limit where it would), as a body's run starts only then too; a block whose first statement fell back on eight turns
// since it compiled goes to the general evaluator until what its program
// read changes. A block compiles after two general turns, unless it has a
// program already.
// Turns whose statements run no code (their calls, of bodies without
// effects or whose only effects are stores each statement keeps and puts
// back where it falls back, counted against a depth reckoned once for the loop, as the
// stacks and the nesting are the same at each turn's start) run in one
// loop: count_turns, the counter word stored in place; while_turns;
// each_turns for foreach, whose step gives a single word of the global
// context or an object each value of a block in the word's slot, found
// once, as word::set_value gives it, and makes any other step as the
// native makes it, and a step that replaced a callable (the epoch moved)
// leaves that turn's block to the general path (flat_each, for a program
// of flat steps).
// A loop block's own statement that is a clear, an append or a put whose
// arguments are computed without calls is made in line as a body's
// (I_CHANGE_QUIET, I_PUT_QUIET; a row of them on one string, I_CHANGES):
// the statement keeps what it changes and puts it back where it falls back,
// the general path then running it whole, so it observes nothing; among
// flat steps it is S_CHANGE (compiled_steps.cpp).
#include <algorithm>
#include <vector>

#include "interpreter/compiled_internal.h"
#include "interpreter/compiled_operands.h"
#include "core/word.h"
#include "interpreter/eval_blocks_internal.h"
#include "interpreter/natives.h"

namespace zel {
namespace interp {
namespace compiled {

namespace internal {

// Turns that fell back at their first statement since the block compiled,
// after which it is left to the general evaluator until what
// its program read changes.
constexpr uint8_t MAX_MISSES = 8;

// The rest of a turn from the statement at pos through the general
// evaluator in the block's scope, each value into slot (the last
// statement's value there already); the turn's value as eval_turn leaves
// it. True: an exit may be pending.
bool rest_of_turn(Cell* code, uint32_t start, uint32_t pos, Cell* slot, bool keep_last) {
    SeriesBuffer* b = code_buffer(code);
    if (pos < cell_count(b)) {
        if (!run(code, pos, b, slot)) return true;
    } else {
        stack::reg.top = slot + 1;
    }
    if (is_tracing()) emit_at(slot, EV_EXIT, code, start, slot);
    if (keep_last) stack::set_result(slot);
    return true;
}

// The same after the statement stmt ran from the program, its value at
// slot: from where it really ended (statement_after).
bool rest_after(const Program& p, uint32_t stmt, Cell* code, uint32_t start, uint32_t pos, Cell* slot,
                bool keep_last) {
    stack::reg.top = slot;
    pos = statement_after(p, stmt, code, pos, slot);
    return exits::pending() || rest_of_turn(code, start, pos, slot, keep_last);
}

// The same, the block's scope made first (a run that made none).
bool rest_scoped(const Cell* block, uint32_t pos, Cell* slot, bool keep_last) {
    Nesting nesting(block, code_buffer(block));
    Cell code = *block;
    CodeScope scope(&code);
    return rest_of_turn(&code, uint32_t(cell::series_index(block)), pos, slot, keep_last);
}

// A turn whose first statement fell back: counted, so that a block whose
// guards keep failing goes back to the general evaluator; not a build that
// wanted memory (memory_wanted), which the general path's allocation makes.
void missed(Program& p, uint32_t k) {
    if (memory_wanted || callee_pending) {
        memory_wanted = callee_pending = false;
        return;
    }
    if (k == 0 && ++p.runs > MAX_MISSES) p.ok = false;
}

}  // namespace internal

using namespace internal;

namespace {

// The statements of a turn whose statements may run code or raise, in the
// block's scope that the caller made (code its current code, the block's
// own position start), each value at slot: each statement compiled while
// what the program assumes holds. True when they all ran from the program
// (the last one's value at slot); false when an exit is pending or the
// general evaluator finished the turn: from the statement whose guard
// failed, from every one after the epoch moved, a store gave a word a value
// it does not simply push or a safe point is due, and from the code the last
// statement appended to the block. The statements' records are read once
// by the caller (Stmts: stores to the run's state could alias them).
struct Stmts {
    const Ins& in;
    const uint32_t *exprs, *starts;
    explicit Stmts(const Program& p)
        : in(p.code[p.root]), exprs(p.lists.data() + in.a), starts(p.lists.data() + in.b) {}
};
[[gnu::always_inline]] inline bool observed_statements(Program& p, const Stmts& st, Cell* code, uint32_t start,
                                                       Cell* slot, uint64_t stamp, bool keep_last) {
    const Ins& in = st.in;
    const uint32_t* exprs = st.exprs;
    const uint32_t* starts = st.starts;
    regs.code = code;
    regs.broken = false;
    regs.framed = true;
    regs.ended = 0;
    for (uint32_t k = 0; k < in.count; k++) {
        uint32_t pos = starts[k];
        if (k && (node::epoch != stamp || regs.broken || !attention::quiet_but_stress())) {
            rest_after(p, exprs[k - 1], code, start, regs.ended ? regs.ended : pos, slot, keep_last);
            return false;
        }
        cell::set_series_index(code, pos);
        regs.depth = 0;
        const Ins& si = p.code[exprs[k]];
        Cell v = si.op == I_NATIVE ? native(p, si, nullptr)
                 : si.op == I_SET  ? (!si.count ? statement(p, exprs[k])
                                      : si.int_op ? set_native(p, si, nullptr)
                                                  : set_framed(p, si, nullptr, nullptr))
                                   : exec(p, exprs[k], nullptr);
        if (fell_back(v)) [[unlikely]] {
            if (!exits::pending()) {
                put_back_kept();
                stack::reg.top = slot;
                missed(p, k);
                rest_of_turn(code, start, pos, slot, keep_last);
            }
            kept_count = 0;
            return false;
        }
        kept_count = 0;  // what its calls stored stands (Program::keeps)
        *slot = v;
        stack::reg.top = slot;
    }
    if (node::epoch != stamp) {  // code appended to the block by its last statement runs in this turn
        rest_after(p, exprs[in.count - 1], code, start, regs.ended ? regs.ended : in.c, slot, keep_last);
        return false;
    }
    return true;
}

// A turn whose statements may run code or raise: in the block's scope as
// the general path makes it (its nesting, the block the current code at
// the statement's position).
[[gnu::noinline]] bool run_observed(Program& p, const Cell* block, bool keep_last) {
    Cell* slot = stack::reg.top;
    const uint64_t stamp = node::epoch;
    Nesting nesting(block, code_buffer(block));
    Cell code = *block;
    CodeScope scope(&code);
    EffectsRun state;
    Active active(p);
    if (!observed_statements(p, Stmts(p), &code, uint32_t(cell::series_index(block)), slot, stamp, keep_last))
        return true;
    stack::reg.top = slot + 1;
    if (keep_last) stack::set_result(slot);
    return true;
}

// The statements of a turn that runs no code, each value at slot: true
// when they all ran (the last value in *v); false when the general
// evaluator finished the turn from the statement whose guard failed, or
// after a store over a callable, or an exit is pending.
[[gnu::always_inline]] inline bool quiet_statements(Program& p, const Cell* block, Cell* slot, uint64_t stamp,
                                                    bool keep_last, Cell* v) {
    const Ins& in = p.code[p.root];
    const uint32_t* exprs = p.lists.data() + in.a;
    regs.broken = false;
    for (uint32_t k = 0;;) {
        stack::reg.top = slot;
        *v = statement(p, exprs[k]);
        if (fell_back(*v)) [[unlikely]] {
            if (!exits::pending()) {
                put_back_kept();
                missed(p, k);
                rest_scoped(block, p.lists[in.b + k], slot, keep_last);
            }
            kept_count = 0;
            return false;
        }
        kept_count = 0;  // what its calls stored stands (Program::keeps)
        if (++k == in.count) return true;
        if (node::epoch != stamp || regs.broken) [[unlikely]] {
            *slot = *v;
            rest_scoped(block, p.lists[in.b + k], slot, keep_last);
            return false;
        }
    }
}

// A turn of the block's program. Statements that cannot run code nor raise
// (stores of values computed without effects, found in place) run without
// the block's scope, which nothing could see; the rest of the turn from a
// statement whose guard fails, or that follows a store over a callable,
// takes it.
[[gnu::always_inline]] inline bool turn(Program& p, const Cell* block, bool keep_last) {
    if (!attention::quiet_but_stress() || !may_start(p)) return false;
    start_run(p);
    if (p.observes) return run_observed(p, block, keep_last);
    Cell* slot = stack::reg.top;
    regs.framed = false;
    regs.depth = 0;
    Cell v;
    if (!quiet_statements(p, block, slot, node::epoch, keep_last, &v)) return true;
    *slot = v;
    stack::reg.top = slot + 1;
    if (keep_last) stack::set_result(slot);
    return true;
}

// The turns of loop and repeat whose statements may run code or raise, in
// one scope of the block as run_observed makes it for each turn: between
// two turns nothing runs but the counter's store in place, which nothing
// could see. Answered as count_turns answers; a turn whose statement falls
// back is finished by the general evaluator in that scope.
[[gnu::noinline]] QuickCount observed_turns(Program& p, const Cell* block, Cell* counter, int64_t* turns, int64_t count) {
    if (!may_start(p)) return COUNT_NONE;
    const uint64_t stamp = node::epoch;
    Cell* slot = stack::reg.base + 1;
    stack::reg.top = slot;
    Nesting nesting(block, code_buffer(block));
    Cell code = *block;
    CodeScope scope(&code);
    EffectsRun state;
    Active active(p);
    uint32_t start = uint32_t(cell::series_index(block));
    uint32_t room = p.callees.empty() ? 0 : calls_room(p);
    const Stmts st(p);
    for (; *turns < count; ++*turns) {
        if (node::epoch != stamp || !p.ok || !attention::quiet_but_stress()) return COUNT_NONE;
        if (counter) {
            context::note_store(counter);
            cell::make_integer(counter, int32_t(*turns + 1));
        }
        stack::reg.top = slot;
        regs.depth_max = room;
        regs.top = slot;
        if (!observed_statements(p, st, &code, start, slot, stamp, true)) {
            ++*turns;
            return COUNT_BODY;
        }
        *stack::reg.base = *slot;
    }
    stack::reg.top = slot;
    return COUNT_END;
}

}  // namespace

namespace internal {

bool quiet_turns(const Program& p) { return !p.observes; }

void quiet_depth(const Program& p, const Program* q) {
    regs.depth = 0;
    regs.depth_max = under_fallen_body() ? 0 : q ? std::min(depth_room(p), depth_room(*q)) : depth_room(p);
}

bool quiet_turn(Program& p, const Cell* block, Cell* slot, uint64_t stamp, Cell* v) {
    return quiet_statements(p, block, slot, stamp, true, v);
}

}  // namespace internal

bool run_turn(Program& p, const Cell* block, bool keep_last) { return turn(p, block, keep_last); }

namespace {

// What a loop's step before a turn did (program_turns' advance).
enum Advanced : uint8_t { ADVANCED, ENDED, MOVED };

// The turns of loop, repeat and foreach from the block's program, one
// runner for the three: advance gives the block its next turn (the counter
// stored, foreach's word given its value), answering ENDED at the loop's
// end and MOVED where its store moved the epoch (over a callable), which
// leaves the turn to the native (COUNT_BEGUN). Where the loop's word takes
// its values in place (in_place) and the turns run no code, the turn's
// state is set once and nothing but the statements runs; else each turn
// runs as run_turn runs it.
template <typename Advance>
[[gnu::always_inline]] inline QuickCount program_turns(Program& p, const Cell* block, bool in_place, uint64_t stamp,
                                                       Advance advance) {
    if (in_place && quiet_turns(p) && may_start(p)) {
        Cell* slot = start_quiet(p);
        for (;;) {
            if (node::epoch != stamp || !attention::quiet_but_stress() || !p.ok) return COUNT_NONE;
            if (Advanced a = advance(); a != ADVANCED) [[unlikely]] {
                if (a == MOVED) return COUNT_BEGUN;
                stack::reg.top = slot;
                return COUNT_END;
            }
            Cell v;
            if (!quiet_statements(p, block, slot, stamp, true, &v)) return COUNT_BODY;
            *stack::reg.base = v;
        }
    }
    for (;;) {
        if (node::epoch != stamp || p.epoch != stamp || !p.ok || !attention::quiet_but_stress()) return COUNT_NONE;
        if (Advanced a = advance(); a != ADVANCED) return a == MOVED ? COUNT_BEGUN : COUNT_END;
        stack::keep();
        if (!turn(p, block, true)) return COUNT_BEGUN;
        if (exits::pending()) return COUNT_BODY;
    }
}

// Whether a loop's word about to be stored in place held a callable or an
// op!: the epoch is counted then, and the turn left to the native.
[[gnu::always_inline]] inline bool held_code(const Cell* slot) {
    if (context::CODE_VALUES.of[cell::type(slot)]) [[unlikely]] {
        context::note_store(slot);
        return true;
    }
    return false;
}

}  // namespace

// The turns of loop and repeat while the block's program holds, the
// counter word (of a context whose values are a buffer) stored in place,
// else as word::set_value stores it. Turns that run no code run from the
// program's flat steps (flat_count).
QuickCount count_turns(const Cell* block, const Cell* word, int64_t* turns, int64_t count) {
    Program* p = programs.find(cell::series_node(block));
    const uint64_t stamp = node::epoch;
    Cell* counter = word ? loop_slot(word) : nullptr;
    const bool in_place = !word == !counter;
    if (p->flat && in_place && may_start(*p)) {
        steps_depth(*p);
        return flat_count(*p, block, counter, turns, count);
    }
    if (p->observes && in_place && p->ok) return observed_turns(*p, block, counter, turns, count);
    return program_turns(*p, block, in_place, stamp, [&] {
        if (*turns >= count) return ENDED;
        ++*turns;
        if (counter) {
            const bool moved = held_code(counter);
            cell::make_integer(counter, int32_t(*turns));
            return moved ? MOVED : ADVANCED;
        }
        if (word) [[unlikely]] {
            Cell n, w = *word;
            cell::make_integer(&n, int32_t(*turns));
            word::set_value(&w, &n);
            if (node::epoch != stamp) return MOVED;
        }
        return ADVANCED;
    });
}

// The loop's state lies below the loop frame (natives_control.cpp): the
// series copy two cells below its base, the word or words block one below.
// A single word of the global context or an object, over a block, is given
// each value in its slot, found once (a buffer's move counts the epoch),
// as word::set_value gives it; any other step is loop::each_step's. A step
// that replaced a callable leaves the turn's block to the general path.
// Turns of a single word whose statements run no code run from the
// program's flat steps (flat_each), unless the steps check the object the
// word holds once at a run's start: the statement runner takes those.
QuickCount each_turns(const Cell* block, bool one_word, uint32_t n) {
    Program* p = programs.find(cell::series_node(block));
    const uint64_t stamp = node::epoch;
    Cell* series = stack::reg.base - 2;
    const Cell* word = stack::reg.base - 1;
    Cell* to = one_word && cell::type(series) == T_BLOCK ? loop_slot(word) : nullptr;
    if (p->flat && to && !keeps_object(*p, to) && may_start(*p)) {
        steps_depth(*p);
        return flat_each(*p, block, series, to);
    }
    return program_turns(*p, block, true, stamp, [&] {
        if (!to) {
            if (!loop::each_step(one_word, n)) return ENDED;
            return node::epoch != stamp ? MOVED : ADVANCED;
        }
        SeriesBuffer* b = node::buffer(cell::series_node(series));
        uint32_t at = uint32_t(cell::series_index(series));
        if (at >= series::length(b)) return ENDED;
        const bool moved = held_code(to);
        *to = series::cells(b)[at];
        cell::set_series_index(series, at + 1);
        return moved ? MOVED : ADVANCED;
    });
}

// The turns of while while the programs of its condition and body hold and
// run no code.
QuickWhile while_turns(const Cell* cond, const Cell* body) {
    Program* pc = programs.find(cell::series_node(cond));
    Program* pb = programs.find(cell::series_node(body));
    const bool roomy = may_start(*pc) && may_start(*pb);
    if (pc->flat && pb->flat && roomy) {
        steps_depth(*pc, pb);
        return flat_while(*pc, *pb, cond, body);
    }
    if (!quiet_turns(*pc) || !quiet_turns(*pb) || !roomy) return WHILE_NONE;
    const uint64_t stamp = node::epoch;
    Cell* slot = start_quiet(*pc, pb);
    for (;;) {
        if (node::epoch != stamp || !attention::quiet_but_stress() || !pc->ok || !pb->ok) return WHILE_NONE;
        Cell v;
        if (!quiet_statements(*pc, cond, slot, stamp, false, &v)) return WHILE_COND;
        if (cell::type(&v) == T_UNSET) {  // the native raises
            *slot = v;
            stack::reg.top = slot + 1;
            return WHILE_COND;
        }
        if (!logic::is_truthy(&v)) return WHILE_END;
        if (!quiet_statements(*pb, body, slot, stamp, true, &v)) return WHILE_BODY;
        *stack::reg.base = v;
    }
}

// The program of a block run as a loop's turn or by name, found or made and
// checked at this epoch: null on the block's first run (it compiles at the
// second), for a block run from another position than its program's, and
// anew while a turn of its program that may run code is under way.
[[gnu::noinline]] Program* block_program(const Cell* block, uint8_t patience = 0) {
    Program* p = programs.find(cell::series_node(block));
    if (!p) {
        p = counted_program(cell::series_node(block), 2);
        if (!p) return nullptr;
        p->block = true;
        p->fn = *block;
    }
    if (!p->block || cell::series_index(&p->fn) != cell::series_index(block)) return nullptr;
    if (p->epoch != node::epoch) {
        if (p->active) return nullptr;
        if (!p->made && ++p->runs < 2) return nullptr;
        if (p->waits < patience || (p->remade >= REMADE_WAITS && p->waits < remade_patience(*p))) {
            p->waits++;
            return nullptr;
        }
        p->waits = 0;
        p->runs = 0;
        begin_session();
        visit_block(p);
        end_session();
    }
    return p;
}

// Runs of a block by do, a native or by name at a moved epoch before its
// program is checked again: library code runs many blocks a few times
// between two moves, whose sessions would cost more than their runs gain.
constexpr uint8_t RUN_BLOCK_PATIENCE = 4;

// The program of a block run by do, a native or by name, as block_program
// finds it, the one that holds at this epoch found in line.
[[gnu::always_inline]] inline Program* run_block_program(const Cell* block) {
    Program* p = programs.find(cell::series_node(block));
    if (p && p->epoch == node::epoch && p->block && cell::series_index(&p->fn) == cell::series_index(block))
        [[likely]]
        return p;
    return block_program(block, RUN_BLOCK_PATIENCE);
}

namespace {

// A block run by name, by do or a native from its program's flat steps,
// which hold no while (named_steps), its value at slot: STEPS_RAN when they all
// ran or an exit is pending, else the position from which the rest of the
// block takes the general path (the block's own when nothing ran, or the
// stacks lack room).
constexpr uint32_t STEPS_RAN = UINT32_MAX;
[[gnu::always_inline]] inline uint32_t steps_run(Program& p, const Cell* block, Cell* slot, bool keep_last) {
    uint32_t pos = uint32_t(cell::series_index(block));
    if (slot + 2 >= stack::reg.limit) return pos;
    if (named_steps(p, slot, &pos)) {
        if (keep_last && !exits::pending()) stack::set_result(slot);
        return STEPS_RAN;
    }
    stack::reg.top = slot;
    return pos;
}

// named_run's run of a program whose statements may run code, in the
// block's own frame.
[[gnu::noinline]] bool named_framed_run(Program& p, const Cell* name, const Cell* block, bool keep_last) {
    if (stack::reg.call_top + 2 * CALL_SPARE >= stack::reg.call_limit || !may_start(p)) return false;
    Cell code = *block;
    CodeScope scope(&code);
    stack::enter_frame(name, stack::KIND_BLOCK | interp_bit());
    Cell* slot = stack::reg.base;
    start_run(p);
    {
        EffectsRun state;
        Active active(p);
        if (observed_statements(p, Stmts(p), &code, uint32_t(cell::series_index(block)), slot, node::epoch, false))
            stack::reg.top = slot + 1;
    }
    if (exits::pending()) return true;
    if (keep_last) stack::leave_last();
    else stack::leave();
    return true;
}

}  // namespace

bool named_run(const Cell* name, const Cell* block, bool keep_last) {
    if (!attention::quiet_but_stress()) return false;
    Program* p = run_block_program(block);
    if (!p || !p->ok) return false;
    if (p->flat) {
        // Flat steps without a while alone; the frame from a statement
        // whose guard failed.
        if (p->whiles) return false;
        Cell* slot = stack::reg.top;
        const uint32_t pos = steps_run(*p, block, slot, keep_last);
        if (pos == STEPS_RAN || pos == uint32_t(cell::series_index(block))) return pos == STEPS_RAN;
        Cell rest = *block;
        cell::set_series_index(&rest, pos);
        eval_in_frame(name, &rest, keep_last);
        return true;
    }
    return frames_current(*p) && named_framed_run(*p, name, block, keep_last);
}

// A block run by do, a native or by name runs once or a few times an
// activation of the function it stands in: finding its words' slots for
// another activation (find_frames, which makes its flat steps again) costs
// more than such a run gains, so there it takes the general path
// (frames_current, not frames_hold).
bool run_block(const Cell* block, bool keep_last) {
    if (!attention::quiet_but_stress()) return false;
    Program* p = run_block_program(block);
    if (!p || !p->ok || !frames_current(*p)) return false;
    if (!p->flat || p->whiles) return run_turn(*p, block, keep_last);
    Cell* slot = stack::reg.top;
    const uint32_t pos = steps_run(*p, block, slot, keep_last);
    if (pos == STEPS_RAN || pos == uint32_t(cell::series_index(block))) return pos == STEPS_RAN;
    rest_scoped(block, pos, slot, keep_last);
    return true;
}

namespace {

// reduce's statements one by one from the program (its flat steps did not
// all run): each value into values; the count that ran, *next the
// position the general reduce goes on from where one fell back, or after
// the epoch moved or a store broke an argument.
[[gnu::noinline]] uint32_t reduce_statements(Program& p, Cell* values, int64_t* next) {
    const Ins& in = p.code[p.root];
    const uint32_t* exprs = p.lists.data() + in.a;
    const uint32_t* starts = p.lists.data() + in.b;
    start_run(p);
    regs.framed = false;
    regs.broken = false;
    const uint64_t stamp = node::epoch;
    for (uint32_t k = 0; k < in.count; k++) {
        if (k && (node::epoch != stamp || regs.broken)) [[unlikely]] {
            *next = starts[k];
            return k;
        }
        regs.depth = 0;
        stack::reg.top = values + in.count;
        Cell v = statement(p, exprs[k]);
        if (fell_back(v)) [[unlikely]] {
            if (!exits::pending()) {
                put_back_kept();
                missed(p, k);
                *next = starts[k];
            }
            kept_count = 0;
            return k;
        }
        kept_count = 0;  // what its calls stored stands (Program::keeps)
        values[k] = v;
    }
    return in.count;
}

}  // namespace

int64_t reduce_block(const Cell* block, Cell* out) {
    if (!attention::quiet_but_stress()) return -1;
    Program* p = run_block_program(block);
    if (!p || !p->ok || p->observes || p->fused || !frames_current(*p)) return -1;
    const Ins& in = p->code[p->root];
    Cell* values = stack::reg.top;
    if (values + in.count + 2 >= stack::reg.limit) return -1;
    stack::reg.top = values + in.count;
    if (!may_start(*p)) {
        stack::reg.top = values;
        return -1;
    }
    uint32_t k = 0;
    int64_t next = in.c;  // the block's tail: every statement ran
    if (reduce_steps(*p, values)) [[likely]] {
        k = in.count;
    } else if (exits::pending()) {
        stack::reg.top = values;
        return int64_t(in.c);
    } else {
        k = reduce_statements(*p, values, &next);
        if (exits::pending()) {
            stack::reg.top = values;
            return int64_t(in.c);
        }
    }
    stack::reg.top = values + k;  // held while out grows
    block::insert_run_unmarked(out, values, k);
    stack::reg.top = values;
    return next;
}

namespace internal {

// I_CASE: the block after the first truthy condition, or none. A block
// that is a literal or a word is read without exec's dispatch.
[[gnu::noinline]] Cell case_run(const Program& p, const Ins& in, Cell* frame) {
    return case_taken(p, in, frame, [&](const uint32_t* pair) { return direct_value(p, pair[1], frame); });
}

// I_SWITCH: the block after the first key equal to the value, none where
// no key is or no block follows it. The block read as case_run reads it.
[[gnu::noinline]] Cell switch_run(const Program& p, const Ins& in, Cell* frame) {
    Cell v;
    return switch_taken(p, in, frame, &v, [&](const uint32_t* pair) { return direct_value(p, pair[1], frame); });
}

}  // namespace internal

bool is_refused(const Cell* block) {
    const Program* p = programs.find(cell::series_node(block));
    return p && (!p->block || (p->made && p->epoch == node::epoch && !p->ok));
}

bool enter_turn(const Cell* block, bool keep_last) {
    if (attention::general()) return false;  // no turn would run from it: nothing compiles
    Program* p = block_program(block);
    return p && p->ok && run_turn(*p, block, keep_last);
}

}  // namespace compiled
}  // namespace interp
}  // namespace zel
