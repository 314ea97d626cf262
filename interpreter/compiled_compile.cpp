// Compiled function bodies and loop blocks: the compiler, which decodes a
// function's body or a loop's block into a program's instructions and the
// records they read (see compiled.h for what a program assumes).
//
// What is compiled. A function body (a library function's too, run in the
// library's scope, BodyScope, as call_function runs it) is compiled on its
// second run into a program, which runs from its third: a tree of instructions kept in a
// vector, each naming its operands by index (its second run, which
// compiles it, is still the general path's). It runs so however it is
// called: by a call in one step (function_body), or in a frame the general
// call filled whole (a refinement used, apply, a handler the runtime
// calls: try_frame, whose body is compiled at its eighth run, every slot
// of the frame checked as the arguments are below). So is
// the block a loop runs each turn (the body of loop, repeat and foreach, the
// condition and body of while), as a body without arguments whose
// statements may have effects, whose branch blocks may hold a lone
// `break` or `continue` (it leaves the exit pending for the loop frame, as
// the native does in place), and whose statements may be a `while` of two
// literal blocks, compiled as a loop's blocks are (no while in them, no
// exit in its condition's; only a block whose statements run no code may
// hold one). In a body, a while, until, loop or repeat (of one of its own
// words), or a foreach of one word over a block, of literal blocks starting a statement, whose blocks' statements
// only store into the function's own words or quietly outside its frame,
// is a site of the body's program (I_LOOP, body_loop): its blocks compiled
// there, its break and continue taken by it, its turns run where the body
// runs without its frame (a framed run leaves it to the native, and after
// MAX_LOOP_MISSES such runs the body compiles with the native's call, as
// it does at once where its own effects frame it). So is a block run
// without a frame of its own name by do or a
// native (a branch the general path takes, switch's) from its second run,
// as a loop's turn (run_block), and a block reduce runs from its second
// (reduce_block, while its statements run no code): its program is checked at a moved epoch
// only after a few runs there (RUN_BLOCK_PATIENCE), as library code runs
// many blocks a few times between two moves. So is a block run in a frame
// of its own name (a parse rule's paren): without the frame while its
// statements run no code, else in the frame made as the general path
// makes it (named_run). The subset: integer literals, and any other value written in
// the code that pushes itself (a string or block literal the same series
// at each run; a lit-word, the word it spells; a get-word, read as its
// word is when that holds a plain value); the function's own arguments and its other words (its
// refinements and their arguments, /local's words), all at their frame
// slot, those past the arguments filled at a call as the general call
// without refinements fills them (Program::pads, interp::each_pad); words of
// the global context or an object holding a plain value, in a loop's
// block the words of a running function it stands in holding a plain
// value (a loop in a function's body), a field of the
// object such a word holds (o/x) as field_ref finds it, and a field of the
// object an argument holds (arg/x) as the path's object step finds it, a
// path through objects from either (a/b/c: I_FIELDS, each field found as
// the object step finds it, the path read as code; a map's value on the
// way found as the map's path step finds it, m/x too where m holds a map
// when the program is made) (all read at each run);
// parens of one expression, in line; the integer case
// of + - * % (each operand computed once whatever its type, int_pair;
// other operands, and an integer overflow, as the operator's
// fast path applies it, actions::arith_inline: floats, logic!; so too
// divide, and, or, xor: I_OPERATE) and the comparisons (and = and <> of two words of any kind,
// through the compare action, which for them neither raises nor
// allocates), leaves (arguments, literals, a global's
// or an object's word) read in place; `either`, `if`, `unless` on literal
// blocks; `any` and `all` of a literal block (its expressions run in turn
// as the native runs them); `not`; `zero?` of an integer; a datatype
// predicate (none?, word?: the type tested in line, routine::tested_type;
// series?, number?: the typeset its word holds, routine::tested_set);
// same? (natives::is_same); type? without /word; calls of functions whose arguments
// are all evaluated, by their word or as the callable of an op! of two
// arguments (`a // b`: the left operand and the one value after the op!,
// as the general path's op! call takes them; never framed); calls of the actions whose fast path answers without
// a frame (pick, select, find of a word or a number in a block or of a
// datatype in a typeset, length? and the other queries; add, subtract and
// the other arithmetic actions of numbers, negate and absolute of a
// number, odd? and even? of an integer), their arguments evaluated,
// answered so: such an answer can neither raise, allocate nor run code,
// so nothing could see the frame it does without, and it changes nothing
// (where the fast path has no answer for the values at hand, the run
// falls back with nothing done), at a statement's start too; `reduce` and `compose` of a
// literal block whose expressions (compose's parens) are all of this
// subset without a function's call, the new block made as the native
// makes it from the values computed first, from the memory at hand only
// (such an allocation takes no pages, so it can neither fail nor collect,
// and nothing could see the native's frame it does without; else the run
// falls back with nothing done). An expression followed by a
// word that holds a plain value is taken while that word holds no op!
// (checked at each run before the expression: a store of an op! over a
// plain value counts nothing, nor does any store into a function's
// words). Statements: a block where
// statements may have effects is the body's own, a loop's block, or a
// branch block of an `if`, `either` or `unless` that starts a statement of
// such a block (or of a `case`, `switch` or `switch/default` of literal
// blocks starting one, its conditions and value without effects and no
// function called in it: branch_of) (a loop's block takes no `return` or `exit`, which leave
// its function through the general path, and a framed call only at its
// own statement's start or as a set-word's value there: a call of a body
// that is framed or refused, made in the callee's frame as the general
// call makes it, which makes the block's turns observed; in a block
// run by do or by name, where calls are framed, a `return` is the native's
// call, as `exit` is, its exit travelling from its frame; a branch of
// it with effects runs framed, as a body's does, but one whose statements
// neither run code nor raise runs without the native's frame until one of
// them falls back: quiet_branch; such a branch leaves the turn's statements
// running no code, and one of its statements that falls back after the
// first makes the turn's scope too: TurnScope). There, a statement may
// start with an effect: a set-word
// (`x: expr`, chained or not) storing into one of the arguments or into any
// other word as the general path stores; a set-path (`o/x: expr`) storing
// a value without effects into a field of the object that a word of the
// global context or an object holds, as the general path's field_ref
// finds the field and set_field stores it (the statement falls back
// before its store where field_ref finds none: change handlers, another
// binding); a call of a native, action or routine (call_routine, in its
// frame) whose arguments are all evaluated (or, by its word, taken as written where its list quotes them:
// foreach's and repeat's word; a paren or get-word there, which the
// argument's fetch evaluates, is the general path's), by its word or
// through a path of its refinements (copy/part:
// the path read as code, the refinements' frame positions given to the
// routine as the general path's gather gives them); a call of a function,
// the call framed when its callee's body is (compiled_run.cpp); an `if`, `unless` or
// `either` whose condition is such a native's call with its frame
// (I_CONTROL: the control native's cell and frame made first, the
// condition's call made in that frame as the general path's argument
// gathering makes it, then the control native's routine run there, which
// takes its block as on the general path; an action answered without its
// frame stays so there); `return expr` or `exit`; a call of the function
// that an object's field holds (`o/f`, `o/f 3`: its arguments evaluated and
// without effects: I_METHOD; compiled_methods.cpp's head says which heads
// it takes and how the callee runs).
// A set-word's value may be such a call; in a body, so may the right
// operand of an operator in a statement (or such a value) whose left
// operand makes no call (v: 1 + o/f) and the condition of an if, either or
// unless starting one (if o/f [...]), run only where the body runs without
// its frame: a fall back after it then sends the body's whole run back,
// the method's stores with it; the store of a value whose one effect is
// such a call is one of the body's quiet stores. `get in o 'x` and, starting a
// statement, `set in o 'x v` are a field's read and store (compiled_paths.cpp).
// Inside an operand, a set-word
// may store into one of the function's words (one in a statement) a value
// computed without effects that reads no cell naming that word
// (names_word), in a statement where no cell before the set-word names it
// (names_before): the general path that takes the statement again from its
// start after a fall back computes and stores the same value, and what
// follows reads what the run read. An effect's arguments have none,
// and nothing follows it in its statement: a statement cannot start again
// once it took place. A call elsewhere (an operand, an argument, a
// condition) must reach no framed body, and a native's or action's call
// there must be one answered without its frame (above), which a later
// guard of its statement may run again, except the right operand of an
// operator in a loop's block's own statement or in a set-word's value
// starting one: a native's, action's or routine's call made in the
// operator's frame (I_RIGHT_CALL), the left operand computed first (its
// guards tested before the call) and the operator, and any after the
// call, applied by the general path's infix continuation from the
// operator's cell, so that no guard follows the call; the operands of an
// operator of a statement's own expression (of a body, of a branch block
// that runs as statements, of a loop's block), the first whose operands
// are calls of functions or parens holding calls (or, in a body, an
// either, if or unless on its right whose blocks run as statements), with
// the operators around it (operand_site, grow_site), made plain where no such call is
// framed, else as that I_RIGHT_CALL with the left operand's call made
// first and the guards tested after it; and, in a function's
// body, an argument of a call made in its frame (one starting a statement,
// a set-word's value or an if's condition there, or such an argument
// itself): a native's, action's, routine's or function's call, a
// set-word's store of one, an either, if or unless whose condition is one
// or whose blocks have statements (a return there the native's call), the
// call around it then made in its frame opened first, its arguments
// computed in turn and, from one that falls back after an effect, gathered
// by the general path from that argument's cell (I_NESTED); a call
// starting a statement (a body's, or a loop block's own) whose argument is
// a function's call, made so where a session finds that call framed
// (nest_site). A program hangs on its
// function (programs, by the node of the function's extra block) or
// on its loop's block (by the block's node, for the position it was made
// at), and a call in it names its callee's program. Anything else refuses
// the body or block, which then runs through the general evaluator.
#include "interpreter/compiled_compile.h"

#include <algorithm>
#include <vector>

#include "core/type_groups.h"

namespace zel {
namespace interp {
namespace compiled {

namespace internal {

// The value of a word that is not one of the function's own, where a store
// over a callable or op! counts the epoch: not in a context whose values
// are on the value stack (another function's), which its calls swap whole.
// Null for those and for a word bound to nothing.
const Cell* lookup(const Cell* w, Node own) {
    Node ctx = cell::word_context(w);
    if (ctx == own || ctx == 0) return nullptr;
    const Cell* cc = context::cell_of(ctx);
    if (ctx != context::global_values.context && (cell::context_values(cc) == 0 || context::is_on_stack(cc)))
        return nullptr;
    return context::bound_slot(w);
}

bool frame_word(const Cell* w) {
    Node ctx = cell::word_context(w);
    if (ctx == 0 || ctx == context::global_values.context || cell::word_index(w) < 0) return false;
    const Cell* cc = context::cell_of(ctx);
    return context::is_on_stack(cc) && context::kind_of(cc) == context::KIND_FUNCTION;
}

Cell* frame_slot(const Cell* w) { return frame_word(w) ? context::stack_slot(w) : nullptr; }

Cell* loop_slot(const Cell* word) { return lookup(word, 0) || frame_word(word) ? context::bound_slot<true>(word) : nullptr; }

// top: the body's own block; statements: a branch block where its
// statements may have effects and returns (one of a branch that starts
// such a statement). Such a block with effects, or with a call that may
// be framed, is also made as statements (I_STMTS) into *stmts
// (Program::Stmts), else NONE there. loop: a block of a while in a
// loop's block, made as statements (I_BODY).
uint32_t Compiler::block(const Cell* blk, bool top, bool statements, uint32_t* stmts,
                         bool loop) {
    if (stmts) *stmts = NONE;
    if (++level > MAX_LEVELS) {
        fail();
        return 0;
    }
    uint32_t n;
    const Cell* c = cells_of(blk, &n);
    uint32_t index = uint32_t(cell::series_index(blk));
    if (level == 1) top_index = index;
    const uint32_t index_had = block_index;
    block_index = index;
    std::vector<uint32_t> exprs, starts;
    uint32_t pos = 0;
    uint32_t had = returns, effects_had = effect_count, calls_had = uint32_t(p.calls.size());
    const size_t quiet_had = p.quiet_sets.size();
    const bool observes_had = p.observes;
    if (statements) p.observes = false;  // its own statements', below
    while (pos < n && !failed) {
        starts.push_back(index + pos);
        if (level == 1) statement_at = index + pos;
        // A loop's block takes no return (its function's, on the general
        // path), and framed calls at this level only (emit_call).
        effect_ok = top || statements;
        return_ok = effect_ok && !p.block && !nest_depth;
        uint32_t outer_stores = operand_stores;
        const Cell* outer_store = operand_store;
        if (top || statements) operand_stores = 0;  // a statement of its own: it starts again alone
        uint32_t from = pos;
        statement_expr = top || statements;
        nest_ok = (top || statements) && (!p.block || level == 1);
        const size_t sites_had = p.nestsites.size();
        const bool observed_before = p.observes;
        exprs.push_back(expression(c, n, &pos));
        nest_ok = false;
        drop_nest_sites(sites_had, failed ? NONE : exprs.back());
        // A statement that falls back after its store starts again from
        // its start: no cell of it before the set-word (in the order
        // they are evaluated, the cells of blocks and parens in place)
        // may name the word stored, as a read of it there would find the
        // value stored.
        if ((top || statements) && operand_stores && names_before(c + from, c + pos, operand_store) != STORE_FIRST)
            fail();
        // A body's statement that is a put, a clear or an append: kept and
        // put back as a quiet store is, unless its changes kept missing
        // (I_PUT_QUIET). So is a loop block's own statement whose
        // arguments are computed without calls: the turn's statement is
        // the run that keeps and puts back (the block observes nothing
        // for it).
        if ((top || statements) && (!p.block || top) && !failed && p.code[exprs.back()].op == I_NATIVE &&
            quiet_change(p.code[exprs.back()]) && (!p.block || quiet_arguments(p, p.code[exprs.back()])) &&
            p.put_misses < MAX_PUT_MISSES && may_change_quietly(p.code[exprs.back()], c, n, from)) {
            quiet_store_count++;
            p.quiet_sets.push_back(exprs.back());
            if (p.block) p.observes = observed_before;
        }
        if (top || statements) operand_stores = outer_stores, operand_store = outer_store;
        effect_ok = return_ok = false;
    }
    block_index = index_had;
    const bool observes = p.observes;
    p.observes = observes || observes_had;
    // A body's last statement `return expr` gives what expr gives.
    if (top && !failed && !exprs.empty() && p.code[exprs.back()].op == I_RETURN && p.code[exprs.back()].count) {
        exprs.back() = p.code[exprs.back()].a;
        returns--;
    }
    level--;
    if (failed || exprs.empty() || exprs.size() > 255) {
        fail();
        return 0;
    }
    // A loop block's turn runs its statements from I_BODY alone: its
    // changes in a row are fused there. In a turn that observes anyway
    // (another statement's native call), a lone clear is the native's
    // call, which answers it there for less than a kept clear costs.
    if (top && p.block) {
        const size_t had_count = exprs.size();
        fuse_changes(exprs, quiet_had, &starts);
        p.fused = exprs.size() != had_count;
        if (p.observes)
            p.quiet_sets.erase(std::remove_if(p.quiet_sets.begin() + quiet_had, p.quiet_sets.end(),
                                              [&](uint32_t x) {
                                                  return p.code[x].int_op == detail::FAST_CLEAR &&
                                                         std::find(exprs.begin(), exprs.end(), x) != exprs.end();
                                              }),
                               p.quiet_sets.end());
    }
    if (top || loop) {  // the statements for a framed run or a loop's turn (Program::body)
        uint32_t start = uint32_t(p.lists.size());
        p.lists.insert(p.lists.end(), exprs.begin(), exprs.end());
        p.lists.insert(p.lists.end(), starts.begin(), starts.end());
        p.lists.push_back(index + n);  // the last statement's end (compiled_end)
        uint32_t body = emit(Ins{I_BODY, 0, uint8_t(exprs.size()), 0, start, uint32_t(start + exprs.size()), index + n});
        if (top) p.body = body;
        // A body whose only effects are stores into its own words (and
        // quiet stores outside its frame) runs
        // as one without effects, from the same instructions as a
        // sequence (its framed run, when a callee makes it framed,
        // takes the statements).
        if (loop || p.block || (p.effects && effect_count != own_store_count + quiet_store_count)) return body;
    }
    if (statements && stmts) {
        bool own = effect_count != effects_had, calls = false;
        for (uint32_t k = calls_had; k < p.calls.size(); k++) calls |= p.calls[k].may_frame;
        if (own || calls) {
            uint32_t start = uint32_t(p.lists.size());
            p.lists.insert(p.lists.end(), exprs.begin(), exprs.end());
            p.lists.insert(p.lists.end(), starts.begin(), starts.end());
            p.lists.push_back(index + n);
            *stmts = uint32_t(p.stmts.size());
            p.stmts.push_back(
                Program::Stmts{uint32_t(p.code.size()), calls_had, uint32_t(p.calls.size()), own, own, observes});
            emit(Ins{I_STMTS, 0, uint8_t(exprs.size()), 0, start, uint32_t(start + exprs.size()), *stmts});
        }
    }
    if (exprs.size() == 1) return exprs[0];
    if (!p.block) fuse_changes(exprs, quiet_had);
    if (exprs.size() == 1) return exprs[0];
    uint32_t start = uint32_t(p.lists.size());
    p.lists.insert(p.lists.end(), exprs.begin(), exprs.end());
    return emit(Ins{uint8_t(returns != had ? I_RSEQ : I_SEQ), 0, uint8_t(exprs.size()), 0, start, exprs[0], exprs.back()});
}

// The statement x, a quiet clear, append or insert (p.quiet_sets from
// quiet_had) of a string a local or a word read in place holds (its entry
// takes one), whose value (an append's or insert's) is a leaf: its series' record, else
// null.
const uint32_t* Compiler::leaf_change(uint32_t x, size_t quiet_had) const {
    const Ins& in = p.code[x];
    if (in.op != I_NATIVE ||
        (in.int_op != detail::FAST_CLEAR && in.int_op != detail::FAST_APPEND && in.int_op != detail::FAST_INSERT) ||
        std::find(p.quiet_sets.begin() + quiet_had, p.quiet_sets.end(), x) == p.quiet_sets.end())
        return nullptr;
    const uint32_t* a = p.lists.data() + in.b;
    if ((a[0] != O_LOCAL && a[0] != O_GLOBAL) || a[2] != Arg::NO_GUARD || !entry_takes(&p.entries[in.c], T_STRING))
        return nullptr;
    if (in.count == 2 && a[3] == O_EXPR) return nullptr;
    return a;
}

// A sequence's statements in a row that are quiet clears, appends and
// inserts of one local's or word's string (leaf_change) become one I_CHANGES in
// exprs (a body's statements stay the framed run's); starts, where given,
// keeps the first's position alone.
void Compiler::fuse_changes(std::vector<uint32_t>& exprs, size_t quiet_had, std::vector<uint32_t>* starts) {
    std::vector<uint32_t> out, out_starts;
    for (size_t k = 0; k < exprs.size();) {
        const uint32_t* a = leaf_change(exprs[k], quiet_had);
        size_t end = k + 1;
        while (a && end < exprs.size()) {
            const uint32_t* b = leaf_change(exprs[end], quiet_had);
            if (!b || b[0] != a[0] ||
                (a[0] == O_LOCAL ? b[1] != a[1] : !same_bits(&p.literals[a[1]], &p.literals[b[1]])))
                break;
            end++;
        }
        if (starts) out_starts.push_back((*starts)[k]);
        if (end - k < 2) {
            out.push_back(exprs[k++]);
            continue;
        }
        std::vector<uint32_t> list(exprs.begin() + k, exprs.begin() + end), steps{a[0], a[1]};
        uint32_t values = 0, frames = 0;
        uint8_t kinds = 0;
        for (size_t j = k; j < end; j++) {
            const Ins& c = p.code[exprs[j]];
            const uint32_t* r = p.lists.data() + c.b;
            values = std::max(values, r[3 * c.count]);
            frames = std::max(frames, r[3 * c.count + 1]);
            kinds |= c.int_op == detail::FAST_CLEAR ? CHANGES_CLEAR : c.int_op == detail::FAST_INSERT ? CHANGES_INSERT : 0;
            if (c.int_op == detail::FAST_CLEAR) steps.insert(steps.end(), {CLEAR_STEP, 0, 0, 0});
            else
                steps.insert(steps.end(),
                             {r[3], r[4], r[5], (c.c + 1) | (c.int_op == detail::FAST_INSERT ? INSERT_STEP : 0)});
        }
        list.insert(list.end(), {values, frames});
        uint32_t start = uint32_t(p.lists.size());
        p.lists.insert(p.lists.end(), list.begin(), list.end());
        p.lists.insert(p.lists.end(), steps.begin(), steps.end());
        const uint8_t last = p.code[exprs[end - 1]].int_op;
        const uint8_t answer = last == detail::FAST_APPEND ? 1 : last == detail::FAST_INSERT ? 2 : 0;
        out.push_back(emit(Ins{I_CHANGES, kinds, uint8_t(end - k), answer, start, uint32_t(start + list.size()), 0}));
        k = end;
    }
    exprs.swap(out);
    if (starts) starts->swap(out_starts);
}

// The operand at pos of an operator in a loop block's own statement (or
// in a set-word's value starting one) is a call of a native, action or
// routine that the program makes in its frame, as a statement's: the
// operator and what follows it are then the general path's (I_RIGHT_CALL).
// Not a branch or a loop, which are made otherwise at a statement's start.
bool Compiler::framed_operand(const Cell* c, uint32_t n, uint32_t pos) {
    if (pos >= n || cell::type(c + pos) != T_WORD) return false;
    const Cell* v = lookup(c + pos, ctx);
    if (!v) return false;
    if (cell::type(v) == T_ACTION || cell::type(v) == T_ROUTINE) return true;
    if (cell::type(v) != T_NATIVE) return false;
    uint32_t native = cell::callable_index(v);
    return !is_in_place_native(native) && native != NAT_while && native != NAT_exit;
}

// An operand site: an operator of a statement's own expression (in the
// code the run holds as its current code), the first whose operands hold
// calls of functions that may be framed, each operand a call itself (the
// calls among its arguments made before it, never framed), a paren holding calls, or one without calls
// (the operators before it, as its left operand); the operators after it
// grow it (grow_site). Made twice: as the
// operator applied to its operands (plain, where no call of it is framed)
// and as I_RIGHT_CALL (framed), where the operator and what follows are
// the general path's infix continuation with the left value in hand; a
// session chooses (patch). 0 where the operands take no such form.
uint32_t Compiler::operand_site(const Cell* c, uint8_t op, uint8_t fast_op, uint32_t left_at, uint32_t left,
                                uint32_t left_calls, uint32_t left_end, uint32_t op_at, uint32_t right_to, uint32_t right,
                                uint32_t right_end) {
    const uint32_t right_at = op_at + 1;
    if (p.code[right].op == I_NATIVE ||
        (left_end == left_calls && right_end == left_end && p.code[right].op != I_BRANCH))
        return 0;
    // How an operand is taken: 1 run (a call, or no call), 2 a paren the
    // general path evaluates, 3 a paren of one call, run in the paren's
    // nesting and scope as the general path runs it; 0 no such form.
    // (A right operand's call is made so even where a word after it holds
    // a plain value, which its argument's guard reads first: the
    // continuation looks past the call again.)
    // A call's arguments may hold calls (made before it, never framed).
    auto kind = [&](uint32_t at, uint32_t to, uint32_t x, uint32_t first, uint32_t end) -> uint8_t {
        const bool call = end > first && p.code[x].op == I_CALL && p.code[x].a == end - 1;
        if (end == first || p.code[x].op == I_BRANCH) return 1;  // a branch runs whole (framed_branch)
        if (call && (p.calls[end - 1].may_frame || at == right_at)) return 1;
        if (cell::type(c + at) != T_PAREN || to != at + 1) return 0;
        return call ? 3 : 2;
    };
    const uint8_t lk = kind(left_at, op_at, left, left_calls, left_end);
    const uint8_t rk = kind(right_at, right_to, right, left_end, right_end);
    if (!lk || !rk) return 0;
    // The operands' calls may be framed: a call's own (not those of its
    // arguments), or every call of a paren the general path evaluates.
    auto may_frame = [&](uint8_t k, uint32_t x, uint32_t first, uint32_t end) {
        if (k != 2 && end > first && p.code[x].op == I_CALL) p.calls[end - 1].may_frame = true;
        else if (k == 2) for (uint32_t j = first; j < end; j++) p.calls[j].may_frame = true;
    };
    may_frame(lk, left, left_calls, left_end);
    may_frame(rk, right, left_end, right_end);
    uint32_t at = uint32_t(p.lists.size());
    p.lists.push_back(block_index + op_at);
    p.lists.push_back(block_index + right_to);
    p.literals.push_back(c[left_at]);
    p.literals.push_back(c[right_at]);
    p.lists.push_back(uint32_t(p.literals.size() - 2));  // the operands' cells (a paren's)
    p.lists.push_back(block_index + right_to);            // the end of the operators it takes (grow_site)
    uint8_t lmode = O_EXPR, rmode = O_EXPR;
    uint32_t l = left, r = right;
    leaf(&lmode, &l, false);
    leaf(&rmode, &r, true);
    const IntOp int_op = IntOp(op);
    uint8_t ins = int_op == INT_NONE ? I_OPERATE : int_op >= INT_EQUAL ? I_COMPARE : I_ARITH;
    Ins plain{ins, int_op == INT_NONE ? fast_op : op, lmode, rmode, l, r, ins == I_COMPARE ? fast_op : 0u};
    Ins framed{I_RIGHT_CALL, 0, uint8_t(lk - 1), rk, left, right, at};
    uint32_t x = emit(plain);
    p.opsites.push_back(Program::OpSite{x, left_calls, right_end, Program::NO_SET, false, plain, framed});
    return x;
}

// An operator applied to the site last made, the instruction x made for
// it, its right operand ending at pos: x is the site's plain form now (the
// one before it its left operand), the calls of its right operand the
// site's (never made by its framed form, whose continuation applies the
// operator from its cell), and the site ends at pos.
void Compiler::grow_site(uint32_t x, uint32_t pos) {
    Program::OpSite& s = p.opsites.back();
    for (uint32_t k = s.end; k < p.calls.size(); k++) p.calls[k].may_frame = true;
    s.end = uint32_t(p.calls.size());
    s.ins = x;
    s.plain = p.code[x];
    p.lists[s.framed.c + 3] = block_index + pos;
}

// An expression: a primary and the operators after it. A word after a
// complete expression is an operator when it holds an op!; the next
// expression's start when it holds a callable (a store over either
// counts the epoch); anything else might become an op! uncounted.
uint32_t Compiler::expression(const Cell* c, uint32_t n, uint32_t* pos) {
    bool block_last = false;
    const bool starts = effect_ok;  // a statement's start, or a set-word's value there
    // A statement's own expression (or a set-word's value starting one) in
    // the code the run holds as its current code: its first operator's
    // operands may be calls of framed bodies (an operand site, below).
    const bool sited = statement_expr && !nest_depth && (!p.block || level == 1);
    statement_expr = false;
    const uint32_t left_at = *pos, left_calls = uint32_t(p.calls.size());
    bool first_op = true;
    uint32_t left = primary(c, n, pos, &block_last);
    while (!failed && *pos < n && cell::type(c + *pos) == T_WORD) {
        if (cell::word_context(c + *pos) == ctx) break;  // an argument: never an op! (checked on entry)
        const Cell* v = lookup(c + *pos, ctx);
        if (!v && p.block) v = frame_slot(c + *pos);
        if (v && cell::type(v) != T_OP && !context::CODE_VALUES.of[cell::type(v)]) {
            left = not_op(left, c + *pos, block_last);
            break;
        }
        v = named(c + *pos);
        if (!v) {
            fail();
            return 0;
        }
        if (cell::type(v) != T_OP) break;
        IntOp op = int_op_of(memo_operator(v));
        const uint8_t compare_op = memo_operator(v).fast.op;  // a comparison's action op (= and == share INT_EQUAL)
        // A method's call as the left operand of a statement's (or its
        // set-word's value's) first operator is an operand's, as a right
        // operand's is (METHOD_OPERAND).
        if (effected && first_op && starts && !p.block && !nest_depth && p.code[left].op == I_METHOD &&
            !(p.code[left].rmode & METHOD_OPERAND) && p.calls.size() == left_calls)
            p.code[left].rmode |= METHOD_OPERAND, effected = false;
        if (effected) {  // an operator's guards would fail after the effect
            fail();
            return 0;
        }
        // A branch's literal block is the operator's left operand on the
        // general path.
        // An operator of the arithmetic family without an integer case
        // here (divide, and, or, xor) is I_OPERATE, its op code the
        // action's; an op! of a function, that function's call.
        const Fast fast = op == INT_NONE ? memo_operator(v).fast : Fast{FAST_NONE, 0};
        // An operator after a site: the site grows to take it (its framed
        // form's continuation applies it). A site starts at the first
        // operator whose operands hold calls.
        const bool grows = !p.opsites.empty() && p.opsites.back().ins == left;
        const bool site_here = sited && !grows && (first_op || p.calls.size() == left_calls);
        first_op = false;
        if (!block_last && op == INT_NONE && fast.kind != FAST_ARITH) {
            left = op_call(c, n, pos, left, v, &block_last);
            if (!left) {
                fail();
                return 0;
            }
            if (grows) grow_site(left, *pos);
            continue;
        }
        if (block_last) {
            fail();
            return 0;
        }
        const uint32_t left_end = uint32_t(p.calls.size());
        if (!site_here && p.code[left].op == I_CALL) p.calls[p.code[left].a].may_frame = false;
        const uint32_t op_at = *pos;
        ++*pos;
        Pending held(this, 3, 1);  // the left operand and the operator's frame
        effect_ok = starts && p.block && level == 1 && framed_operand(c, n, *pos);
        // A function's call as the right operand of a site may be framed.
        const Cell* rv = site_here && *pos < n && cell::type(c + *pos) == T_WORD ? lookup(c + *pos, ctx) : nullptr;
        const bool right_fn = rv && cell::type(rv) == T_FUNCTION;
        // So may a body's if, either or unless whose blocks have effects or
        // such calls: its blocks run as statements (a return there the
        // native's call, as in an argument's branch), the operator then
        // made as that I_RIGHT_CALL where the branch is framed.
        const bool right_branch = rv && !p.block && cell::type(rv) == T_NATIVE &&
                                  (cell::callable_index(rv) == NAT_either || cell::callable_index(rv) == NAT_if ||
                                   cell::callable_index(rv) == NAT_unless);
        if (right_fn) effect_ok = true;
        method_operand = starts && !p.block && !nest_depth && left_end == left_calls && *pos < n &&
                         cell::type(c + *pos) == T_PATH;
        operand_branch = right_branch;
        nest_depth += right_branch;
        uint32_t right = primary(c, n, pos, &block_last);
        nest_depth -= right_branch;
        effect_ok = operand_branch = method_operand = false;
        held.end();
        if (failed) return 0;
        if (right_fn && p.code[right].op != I_CALL) {  // its arguments had effects
            fail();
            return 0;
        }
        const bool branch = p.code[right].op == I_BRANCH;
        if (site_here) {
            uint32_t site = block_last && !branch
                                ? 0
                                : operand_site(c, uint8_t(op), op == INT_NONE ? fast.op : compare_op, left_at, left, left_calls,
                                               left_end, op_at, *pos, right, uint32_t(p.calls.size()));
            if (failed) return 0;
            if (site) {
                left = site;
                // The branch's run ends the statement's own part: the
                // operators after it are the site's (framed, the general
                // path's continuation; plain, nothing with an effect ran).
                if (branch) p.opsites.back().branch = right, effected = false;
                continue;
            }
            for (uint32_t k = left_calls; k < p.calls.size(); k++) p.calls[k].may_frame = false;
        }
        if (branch) {  // a branch with statements is an operand site's only
            fail();
            return 0;
        }
        if (p.code[right].op == I_NATIVE) {  // a native's call made in the operator's frame
            uint32_t at = uint32_t(p.lists.size());
            p.lists.push_back(top_index + op_at);
            p.lists.push_back(top_index + *pos);
            left = emit(Ins{I_RIGHT_CALL, 0, 0, 0, left, right, at});
            if (grows) grow_site(left, *pos);
            continue;  // nothing may follow it (effected)
        }
        uint8_t lmode = O_EXPR, rmode = O_EXPR;
        uint32_t l = left, r = right;
        leaf(&lmode, &l, false);
        leaf(&rmode, &r, true);
        uint8_t ins = op == INT_NONE ? I_OPERATE : op >= INT_EQUAL ? I_COMPARE : I_ARITH;
        left = emit(Ins{ins, op == INT_NONE ? fast.op : uint8_t(op), lmode, rmode, l, r,
                        ins == I_COMPARE ? uint32_t(compare_op) : 0u});
        if (grows) grow_site(left, *pos);
    }
    return left;
}

// The expression x followed by the word w, which holds a plain
// value now: the next expression's start while that word holds no op!,
// checked at each run before x runs, as the general path looks for an
// operator there before it goes on (a store of an op! over a plain
// value does not count the epoch). The innermost expression ending
// there takes the check. The general path looks again after a call
// that ends there: a call that may run code (a native's with effects,
// a branch's blocks with effects, a framed body) cannot end before
// such a word, nor can an effect.
uint32_t Compiler::not_op(uint32_t x, const Cell* w, bool block_last) {
    if (guarded_at == w) return x;
    if ((effected && !block_last) || p.code[x].op == I_BRANCH || (nest_depth && has_effect(p.code[x].op))) {
        fail();
        return 0;
    }
    if (p.code[x].op == I_CALL) p.calls[p.code[x].a].may_frame = false;
    guarded_at = w;
    p.literals.push_back(*w);
    return emit(Ins{I_NOT_OP, 0, 0, 0, x, uint32_t(p.literals.size() - 1), 0});
}

// An operand that is an argument, or a right operand that is a
// literal, is taken in place (the instruction made for it stays
// unused). A left operand is read whole: an arithmetic result takes its
// header (a new-line mark), as the general path's does.
void Compiler::leaf(uint8_t* mode, uint32_t* x, bool right) {
    const Ins& i = p.code[*x];
    if (i.op == I_INT && right) *mode = O_INT, *x = i.a;
    else if (i.op == I_LOCAL) *mode = O_LOCAL, *x = i.a;
    else if (i.op == I_GLOBAL) *mode = O_GLOBAL, *x = i.a;
}

// A set-word's store begun: the store is an effect, the set-word kept
// among the literals (*lit), its value compiled in the set-word's frame,
// as a statement's value or as an argument of a call made in its frame
// (nested). *local: the word is one of the function's own.
uint32_t Compiler::stored_value(const Cell* c, uint32_t n, uint32_t* pos, const Cell* sw, bool argument, uint32_t* lit,
                                bool* local) {
    p.effects = true;
    effect_count++;
    *local = cell::word_context(sw) == ctx && sw->w3 < p.ctx_count;
    p.literals.push_back(*sw);
    *lit = uint32_t(p.literals.size() - 1);
    Pending held(this, 2, 1);  // the set-word's frame and cell
    if (argument) nested = true;
    else effect_ok = statement_expr = true, nest_ok = !p.block || level == 1;
    uint32_t value = expression(c, n, pos);
    if (argument) nested = false;
    held.end();
    return value;
}

// A set-word starting a statement (or the value of one): its value is
// the next expression, which may itself have an effect. An argument
// given a value computed without effects is stored at its slot; any
// other store runs as the general path's, in the set-word's frame.
uint32_t Compiler::assignment(const Cell* c, uint32_t n, uint32_t* pos, const Cell* sw) {
    uint32_t lit;
    bool local;
    const uint32_t effects_before = effect_count, methods_before = method_count;
    uint32_t value = stored_value(c, n, pos, sw, false, &lit, &local);
    if (failed) return 0;
    bool inner = effected;
    // The value's one effect a method's call (v: o/f, v: 1 + o/f): in a
    // body run without its frame, the method's stores and this one are
    // kept alike and put back where anything after falls back.
    const bool method_value = inner && effect_count - effects_before == 2 && method_count - methods_before == 1;
    effected = true;
    // A call that may be framed is patched with its store (patch).
    uint32_t call = p.code[value].op == I_CALL && p.calls[p.code[value].a].may_frame ? p.code[value].a : UINT32_MAX;
    if (call != UINT32_MAX) {
        p.calls[call].set = uint32_t(p.code.size());
        p.calls[call].set_local = local && !inner;
    }
    // So is a nest site's (nest_site).
    if (!p.nestsites.empty() && p.nestsites.back().ins == value) {
        Program::NestSite& s = p.nestsites.back();
        s.set = uint32_t(p.code.size());
        s.set_local = local && !inner;
        s.inner = inner;
    }
    // So is an operand site's (operand_site).
    const uint32_t sited = p.code[value].op == I_NOT_OP ? p.code[value].a : value;
    if (!p.opsites.empty() && p.opsites.back().ins == sited) {
        p.opsites.back().set = uint32_t(p.code.size());
        p.opsites.back().set_local = local && !inner;
    }
    // rmode 1: the statement ends before one of the function's own words,
    // which a call in the value may give an op! that no epoch counts (the
    // store looks there first: store_held).
    // Where its quiet stores kept meeting values a word does not simply
    // push (store_misses), each is made in the set-word's frame.
    const uint8_t own_after = own_word_at(c, n, *pos);
    const bool quiet = p.store_misses < MAX_STORE_MISSES;
    if (local && !inner && quiet) {
        own_store(sw->w3);
        return emit(Ins{I_SET_LOCAL, 0, 0, own_after, sw->w3, value, lit});
    }
    if (inner) p.observes = true;
    if ((!inner || method_value) && !p.block && quiet && lookup(sw, ctx)) {
        quiet_store_count++;
        p.quiet_sets.push_back(uint32_t(p.code.size()));
    }
    return emit(Ins{I_SET, uint8_t(inner && native_in_line(value)), uint8_t(inner), own_after, lit, value, 0});
}

// Whether a word of the cells from first to end (the blocks, parens and
// paths among them too) is bound where w is.
bool Compiler::names_word(const Cell* first, const Cell* end, const Cell* w, uint32_t depth) {
    for (const Cell* c = first; c < end; c++) {
        uint32_t t = cell::type(c);
        if (types::is_any_word(t) && cell::word_context(c) == cell::word_context(w) && c->w3 == w->w3)
            return true;
        if (types::is_any_block(t)) {
            if (depth > 8) return true;
            SeriesBuffer* b = code_buffer(c);
            const Cell* cells = series::cells(b);
            if (names_word(cells, cells + cell_count(b), w, depth + 1)) return true;
        }
    }
    return false;
}

// Whether the set-word sw is met in the cells from first to end (the
// blocks and parens among them entered in place) before any other word
// bound where it is: STORE_FIRST; NAMED_FIRST where such a word comes
// first (or the blocks nest too deep to tell); NEITHER.
Compiler::Before Compiler::names_before(const Cell* first, const Cell* end, const Cell* sw, uint32_t depth) {
    for (const Cell* c = first; c < end; c++) {
        if (c == sw) return STORE_FIRST;
        uint32_t t = cell::type(c);
        if (types::is_any_word(t) && cell::word_context(c) == cell::word_context(sw) && c->w3 == sw->w3)
            return NAMED_FIRST;
        if (types::is_any_block(t)) {
            if (depth > 8) return NAMED_FIRST;
            SeriesBuffer* b = code_buffer(c);
            const Cell* cells = series::cells(b) + cell::series_index(c);
            if (Before in = names_before(cells, series::cells(b) + cell_count(b), sw, depth + 1)) return in;
        }
    }
    return NEITHER;
}

// A set-word inside an operand (`either block? state: face/state`): a
// store into one of the function's own words, of a value computed
// without effects that reads no cell naming that word, one at most in
// its statement, which reads the word nowhere before it (checked as the
// statement ends, in block). The general path that takes the statement
// again from its start after a fall back finds the same value and
// stores it again, and what follows it reads what it read. So does a loop
// block's own statement (`either n: select m k [...] [...]`), whose store
// may then be into any word (I_SET, as a set-word starting it stores).
uint32_t Compiler::local_store(const Cell* c, uint32_t n, uint32_t* pos, const Cell* sw) {
    const bool own = cell::word_context(sw) == ctx && sw->w3 < p.ctx_count;
    if (!(own || (p.block && level == 1)) || operand_stores || (own && p.store_misses >= MAX_STORE_MISSES)) {
        fail();
        return 0;
    }
    operand_stores++;
    operand_store = sw;
    uint32_t from = *pos;
    Pending held(this, 2, 1);  // the set-word's frame and cell
    uint32_t value = expression(c, n, pos);
    held.end();
    if (failed || effected || names_word(c + from, c + *pos, sw)) {
        fail();
        return 0;
    }
    p.effects = true;
    effect_count++;
    if (!own) {
        p.literals.push_back(*sw);
        return emit(Ins{I_SET, 0, 0, 0, uint32_t(p.literals.size() - 1), value, 0});
    }
    own_store(sw->w3);
    p.literals.push_back(*sw);
    return emit(Ins{I_SET_LOCAL, 0, 0, 0, sw->w3, value, uint32_t(p.literals.size() - 1)});
}

// The cell at pos is a word holding a native, action or routine that
// is called in its frame.
bool Compiler::calls_first(const Cell* c, uint32_t n, uint32_t pos) {
    const Cell* v = pos < n && cell::type(c + pos) == T_WORD ? lookup(c + pos, ctx) : nullptr;
    if (!v) return false;
    return cell::type(v) == T_ACTION || cell::type(v) == T_ROUTINE ||
           (cell::type(v) == T_NATIVE && !is_in_place_native(cell::callable_index(v)));
}

// A set-word as an argument of a call made in its frame, its value a
// call (calls_first; any other is local_store's): stored as a
// statement's set-word stores it, in the set-word's frame where the
// value has an effect.
uint32_t Compiler::nested_store(const Cell* c, uint32_t n, uint32_t* pos, const Cell* sw) {
    uint32_t lit;
    bool local;
    uint32_t value = stored_value(c, n, pos, sw, true, &lit, &local);
    if (failed) return 0;
    bool inner = effected;
    effected = true;
    p.observes = true;
    if (local && !inner && p.store_misses < MAX_STORE_MISSES) {
        own_store(sw->w3);
        return emit(Ins{I_SET_LOCAL, 0, 0, 0, sw->w3, value, lit});
    }
    // rmode 2: its value's end in c, where the store looks for an operator
    // first (store_held), with 1 where one of the function's own words
    // stands there.
    return emit(Ins{I_SET, 0, uint8_t(inner), uint8_t(2 | own_word_at(c, n, *pos)), lit, value, block_index + *pos});
}

// A set-path starting a statement (or the value of a set-word): an
// object's field (o/x:, see path_record) given the next expression's
// value, which has no effect. It cannot run code or raise: where the
// field is not found, the statement falls back before its store.
uint32_t Compiler::field_store(const Cell* c, uint32_t n, uint32_t* pos, const Cell* sp) {
    int32_t path = path_record(p, sp, ctx, true);
    if (path < 0) {
        fail();
        return 0;
    }
    return field_value_store(c, n, pos, 2, Ins{I_SET_FIELD, 0, 0, 0, uint32_t(path), 0, 0});  // the set-path's frame and the value
}

// A field store (I_SET_FIELD, I_IN_SET): the next expression's value, made
// with `values` cells held for the store's own frame, into store.b; the
// store is the statement's effect, kept as a quiet store in a body run
// without its frame.
uint32_t Compiler::field_value_store(const Cell* c, uint32_t n, uint32_t* pos, uint32_t values, Ins store) {
    p.effects = true;
    effect_count++;
    Pending held(this, values, 1);
    store.b = expression(c, n, pos);
    held.end();
    if (failed || effected) {
        fail();
        return 0;
    }
    effected = true;
    if (!p.block) {
        quiet_store_count++;
        p.quiet_sets.push_back(uint32_t(p.code.size()));
    }
    return emit(store);
}

// A statement calling the function that a field of the object a word
// holds now (o/f, o/f 3, o/f/r 3 4), its arguments (all evaluated, four at
// most, then those of the path's refinements, words each once, in the
// path's order) computed without effects: found again at each run
// (I_METHOD).
uint32_t Compiler::method(const Cell* c, uint32_t n, uint32_t* pos, const Cell* path) {
    if (p.method_misses >= MAX_METHOD_MISSES) return NONE;  // its sites kept missing
    // The field as the path's object step finds it now (its symbol, any spelling).
    const Cell* head = series::cells(code_buffer(path)) + cell::series_index(path);
    const uint32_t length = cell_count(code_buffer(path)) - uint32_t(cell::series_index(path));
    // One of the body's own words (an argument, a local) is read at its
    // frame slot; a running function's word in a loop's block at the slot
    // a stamp finds.
    const bool local = !p.block && cell::word_context(head) == ctx;
    if (local && head->w3 >= p.ctx_count) return NONE;
    const Cell* object = frame_word(head) ? frame_slot(head) : context::bound_slot(head);
    if (!object || cell::type(object) != T_OBJECT) return NONE;
    const Cell* cc = context::cell_of(cell::object_context(object));
    if (context::is_on_stack(cc) || !context::has_values(cc)) return NONE;
    int32_t field = context::lookup_word(cell::object_context(object), cell::word_symbol(head + 1), true);
    if (field < 0 || cell::type(context::value_at(cell::object_context(object), field)) != T_FUNCTION) return NONE;
    Cell fn = *context::value_at(cell::object_context(object), field);
    const ListMemo memo = list_memo_of(&fn);  // by value: the memo may be made again below
    int32_t args = memo.plain_args;
    if (args < 0 || args > 4) return NONE;
    // The refinements: each its symbol and its arguments' count.
    uint32_t refined[MAX_REFINED_ARGS][2], refinements = length - 2, total = uint32_t(args);
    if (refinements > MAX_REFINED_ARGS) return NONE;
    for (uint32_t r = 0; r < refinements; r++) {
        const Cell* w = head + 2 + r;
        if (cell::type(w) != T_WORD) return NONE;
        for (uint32_t j = 0; j < r; j++)
            if (same_symbol(refined[j][0], cell::word_symbol(w))) return NONE;
        int32_t k = find_refinement(memo.list, cell::word_symbol(w));
        if (k < 0) return NONE;
        const SeriesBuffer* list = node::buffer(memo.list);
        uint32_t m = uint32_t(k) + 1;
        while (m < series::length(list) && is_argument(series::cells(list)[m])) m++;
        refined[r][0] = cell::word_symbol(w);
        refined[r][1] = m - uint32_t(k) - 1;
        total += refined[r][1];
    }
    if (total > MAX_REFINED_ARGS) return NONE;
    mark_read(p, path);
    p.effects = true;
    effect_count++;
    // The site's cost as a call's, the frame of the function seen now:
    // another callee whose frame has more slots is not run from it.
    const uint32_t slots =
        std::max(total, cell::context_stack_count(context::cell_of(cell::callable_context(&fn))));
    const Program::Cost site{pending.values + slots + 2, pending.frames + 1, level};
    // Its arguments, as a call's without effects (no call among them, whose
    // callee might turn out framed).
    Pending held(this, total + 2, 1);  // the function's cell, its arguments and frame
    const size_t calls = p.calls.size();
    uint32_t arg[MAX_REFINED_ARGS];
    for (uint32_t k = 0; k < total && !failed; k++) arg[k] = expression(c, n, pos);
    held.end();
    if (failed || effected || p.calls.size() != calls || nests_calls(p, arg, total)) {
        fail();
        return 0;
    }
    effected = true;
    p.sites.push_back(site);
    // In lists: the frame's slots, the plain arguments, then each
    // refinement's symbol, its arguments' count and its arguments.
    const uint32_t list = uint32_t(p.lists.size());
    p.lists.push_back(slots);
    p.lists.insert(p.lists.end(), arg, arg + args);
    for (uint32_t r = 0, k = uint32_t(args); r < refinements; k += refined[r][1], r++) {
        p.lists.push_back(refined[r][0]);
        p.lists.push_back(refined[r][1]);
        p.lists.insert(p.lists.end(), arg + k, arg + k + refined[r][1]);
    }
    // Its head word, whose slot a stamp finds (Program::slots), and its
    // field word.
    p.literals.push_back(head[0]);
    p.literals.push_back(head[1]);
    const uint32_t lit = uint32_t(p.literals.size());
    // A body's: its callee's stores kept as its quiet stores are, where it
    // runs without its frame (patch).
    if (!p.block) {
        quiet_store_count++;
        p.quiet_sets.push_back(uint32_t(p.code.size()));
    }
    method_count++;
    return emit(Ins{I_METHOD, uint8_t(refinements), uint8_t(args), uint8_t(local ? METHOD_LOCAL : 0), list, lit - 2,
                    lit - 1});
}

Pending::Pending(Compiler* c, uint32_t values, uint32_t frames) : c(c), values(values), frames(frames) {
    c->pending.values += values;
    c->pending.frames += frames;
}

void Pending::end() {
    if (!on) return;
    on = false;
    c->pending.values -= values;
    c->pending.frames -= frames;
}

void compile_block(Program& p);

void compile(Program& p) {
    p.made = true;
    p.own_ok = false;
    p.code.clear();
    p.lists.clear();
    p.entries.clear();
    p.callees.clear();
    p.calls.clear();
    p.stmts.clear();
    p.branches.clear();
    p.opsites.clear();
    p.nestsites.clear();
    p.names.clear();
    p.blocks.clear();
    p.literals.clear();
    p.paths.clear();
    p.in_fields.clear();
    p.loops.clear();
    p.sites.clear();
    p.peak = Program::Cost{};
    p.effects = false;
    p.own_stores = false;
    p.stored = 0;
    p.quiet_sets.clear();
    p.observes = false;
    p.returns = false;
    p.fused = false;
    if (p.block) {
        compile_block(p);
        return;
    }
    const Cell* fn = &p.fn;
    Node ctx = cell::callable_context(fn);
    p.ctx_count = cell::context_stack_count(context::cell_of(ctx));
    int32_t args = list_memo_of(fn).plain_args;  // may allocate: the context's cell is read before
    p.args = uint32_t(args);
    const Cell* body = function::extra(fn) + function::EXTRA_BODY;
    if (cell::type(body) != T_BLOCK || args < 0 || p.ctx_count < uint32_t(args) ||
        (fn->header & (HDR_TRACE_OFF | HDR_TRACE_ON))) {
        p.marks = node::compiled_changes;
        return;
    }
    p.pads.clear();
    interp::each_pad(fn, p.args, p.ctx_count, [&](const Cell* v) { p.pads.push_back(*v); });
    const SeriesBuffer* list = node::buffer(list_memo_of(fn).list);
    p.arg_list.assign(series::cells(list), series::cells(list) + series::length(list));
    Cell b = *body;
    Compiler c{p, ctx};
    p.root = c.block(&b, true);
    plain_pure_calls(p);
    p.own_ok = !c.failed;
    p.own_stores = p.effects && c.effect_count == c.own_store_count + c.quiet_store_count;
    // A body its own effects frame runs its loops through their natives
    // (a loop site runs only where the body runs without its frame), but
    // for those that may run in the frame (LOOP_IN_FRAME).
    const bool in_frame = std::all_of(p.loops.begin(), p.loops.end(),
                                      [&](uint32_t x) { return p.code[x].rmode & LOOP_IN_FRAME; });
    if (!p.loops.empty() && !in_frame && ((p.effects && !p.own_stores) || p.observes)) {
        p.loop_misses = MAX_LOOP_MISSES;
        compile(p);
        return;
    }
    p.returns = c.returns != 0;
    if (p.own_ok && p.returns && p.root != p.body) p.root = c.emit(Ins{I_RETURNS, 0, 0, 0, p.root, 0, 0});
    p.marks = node::compiled_changes;
}

// A loop's block: its statements as a function body's, its words never
// a function's own (none has a frame slot).
void compile_block(Program& p) {
    p.args = 0;
    p.ctx_count = 0;
    Cell b = p.fn;
    Compiler c{p, 0};
    p.root = c.block(&b, true);
    // A while's turns run only as flat steps, which take no code that runs.
    p.own_ok = !c.failed && !(c.whiles && (p.observes || !p.callees.empty()));
    p.own_observes = p.observes;
    p.marks = node::compiled_changes;
}

SeriesBuffer* mark_read(Program& p, const Cell* block) {
    SeriesBuffer* b = code_buffer(block);
    b->flags |= SER_COMPILED;
    p.blocks.push_back(Program::Block{cell::series_node(block), b->head, b->tail});
#ifdef ZEL_CHECK_FORMS
    // A path's field words are bound in place by a walk, without its marks
    // cleared (series::binding_cells): its cells are not compared.
    if (!types::is_any_path(cell::type(block)))
        p.blocks.back().snapshot.assign(series::cells(b), series::cells(b) + cell_count(b));
#endif
    return b;
}

}  // namespace internal

}  // namespace compiled
}  // namespace interp
}  // namespace zel
