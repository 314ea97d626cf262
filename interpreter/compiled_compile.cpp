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
// hold one). So is a block run without a frame of its own name by do or a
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
// predicate (none?, word?: the type tested in line, routine::tested_type);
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
// such a block (a loop's block takes no `return` or `exit`, which leave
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
// first makes the turn's scope too: scoped_branch). There, a statement may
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
// of no arguments that an object's field holds (`o/f`, o a word of the
// global context or an object: I_METHOD), the object and its field found
// at each run, the callee's program run without its frame where it holds
// and runs so, as the outermost entry runs one (its stores kept and put
// back where it falls back), else the statement falls back (not counted a
// miss while the callee has no program: its general calls compile it).
// A set-word's value may be such a call. Inside an operand, a set-word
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
// operator's cell, so that no guard follows the call. A program hangs on its
// function (programs, by the node of the function's extra block) or
// on its loop's block (by the block's node, for the position it was made
// at), and a call in it names its callee's program. Anything else refuses
// the body or block, which then runs through the general evaluator.
#include "interpreter/compiled_internal.h"

#include <algorithm>
#include <vector>

#include "core/routine.h"
#include "core/type_groups.h"
#include "interpreter/eval_blocks_internal.h"

namespace zel {
namespace interp {
namespace compiled {

namespace internal {

// Nesting of parens and branch blocks in one body that the compiler follows
// (its recursion and the runner's within a body).
constexpr uint32_t MAX_LEVELS = 32;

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

struct Compiler;

// What a construct holds on the general path while its operands run.
struct Pending {
    Compiler* c;
    uint32_t values, frames;
    bool on = true;
    Pending(Compiler* c, uint32_t values, uint32_t frames);
    void end();
    ~Pending() { end(); }
};

struct Compiler {
    Program& p;
    Node ctx;
    uint32_t level = 0;
    uint32_t statement_at = 0;  // the position of the body's or block's own statement being compiled
    uint32_t top_index = 0;     // the body's or block's own index
    Program::Cost pending{};  // what the general path holds here, the levels aside
    bool failed = false;
    // A statement of the body's own block is being started: the next
    // primary may be a set-word or a native's call (an effect).
    bool effect_ok = false;
    // The last primary had an effect: nothing may fail after it in its
    // statement (an operator after it refuses the body).
    bool effected = false;
    // A statement is being started where a return may stand.
    bool return_ok = false;
    uint32_t returns = 0;  // returns compiled
    // Stores into the function's words inside an operand in the statement
    // being compiled (local_store: one at most).
    uint32_t operand_stores = 0;
    const Cell* operand_store = nullptr;  // its set-word's cell
    uint32_t effect_count = 0;  // set-words and natives' calls compiled
    // Of those, stores into the function's own words at a frame slot below
    // 64 (Program::own_stores, Program::stored).
    uint32_t own_store_count = 0;
    // Of the others, statements' stores into a word of the global context
    // or an object (Program::quiet_sets).
    uint32_t quiet_store_count = 0;

    void own_store(uint32_t slot) {
        if (slot >= 64) return;
        own_store_count++;
        p.stored |= uint64_t(1) << slot;
    }

    uint32_t emit(Ins i) {
        ZEL_OP_STAT(i.op, made);
        p.code.push_back(i);
        return uint32_t(p.code.size() - 1);
    }
    void fail() { failed = true; }

    // The instruction is a native's call that set_native makes in line as a
    // set-word's value: no answer without its frame, its arguments leaves
    // (nothing computed while the set-word's frame would stand).
    bool native_in_line(uint32_t x) const {
        const Ins& v = p.code[x];
        if (v.op != I_NATIVE || v.int_op != FAST_NONE) return false;
        for (uint32_t k = 0; k < v.count; k++)
            if (p.lists[v.b + 3 * k] == O_EXPR) return false;
        return true;
    }

    // A block's cells from its index, marked and recorded.
    const Cell* cells_of(const Cell* block, uint32_t* count) {
        SeriesBuffer* b = mark_read(p, block);
        uint32_t index = uint32_t(cell::series_index(block));
        uint32_t n = cell_count(b);
        *count = index < n ? n - index : 0;
        p.peak.values = std::max(p.peak.values, pending.values);
        p.peak.frames = std::max(p.peak.frames, pending.frames);
        p.peak.levels = std::max(p.peak.levels, level);
        return series::cells(b) + index;
    }

    const Cell* named(const Cell* w) {
        const Cell* v = lookup(w, ctx);
        p.names.push_back(Program::Name{*w, v ? *v : Cell{}});
        return v;
    }

    // top: the body's own block; statements: a branch block where its
    // statements may have effects and returns (one of a branch that starts
    // such a statement). Such a block with effects, or with a call that may
    // be framed, is also made as statements (I_STMTS) into *stmts
    // (Program::Stmts), else NONE there. loop: a block of a while in a
    // loop's block, made as statements (I_BODY).
    static constexpr uint32_t NONE = UINT32_MAX;
    uint32_t block(const Cell* blk, bool top = false, bool statements = false, uint32_t* stmts = nullptr,
                   bool loop = false) {
        if (stmts) *stmts = NONE;
        if (++level > MAX_LEVELS) {
            fail();
            return 0;
        }
        uint32_t n;
        const Cell* c = cells_of(blk, &n);
        uint32_t index = uint32_t(cell::series_index(blk));
        if (level == 1) top_index = index;
        std::vector<uint32_t> exprs, starts;
        uint32_t pos = 0;
        uint32_t had = returns, effects_had = effect_count, calls_had = uint32_t(p.calls.size());
        const bool observes_had = p.observes;
        if (statements) p.observes = false;  // its own statements', below
        while (pos < n && !failed) {
            starts.push_back(index + pos);
            if (level == 1) statement_at = index + pos;
            // A loop's block takes no return (its function's, on the general
            // path), and framed calls at this level only (emit_call).
            effect_ok = top || statements;
            return_ok = effect_ok && !p.block;
            uint32_t outer_stores = operand_stores;
            const Cell* outer_store = operand_store;
            if (top || statements) operand_stores = 0;  // a statement of its own: it starts again alone
            uint32_t from = pos;
            exprs.push_back(expression(c, n, &pos));
            // A statement that falls back after its store starts again from
            // its start: no cell of it before the set-word (in the order
            // they are evaluated, the cells of blocks and parens in place)
            // may name the word stored, as a read of it there would find the
            // value stored.
            if ((top || statements) && operand_stores && names_before(c + from, c + pos, operand_store) != STORE_FIRST)
                fail();
            // A body's statement that is a put: kept and put back as a
            // quiet store is, unless its keys kept missing (I_PUT_QUIET).
            if ((top || statements) && !p.block && !failed && p.code[exprs.back()].op == I_NATIVE &&
                p.code[exprs.back()].int_op == FAST_PUT && p.put_misses < MAX_PUT_MISSES) {
                quiet_store_count++;
                p.quiet_sets.push_back(exprs.back());
            }
            if (top || statements) operand_stores = outer_stores, operand_store = outer_store;
            effect_ok = return_ok = false;
        }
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
        if (top || loop) {  // the statements for a framed run or a loop's turn (Program::body)
            uint32_t start = uint32_t(p.lists.size());
            p.lists.insert(p.lists.end(), exprs.begin(), exprs.end());
            p.lists.insert(p.lists.end(), starts.begin(), starts.end());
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
                *stmts = uint32_t(p.stmts.size());
                p.stmts.push_back(
                    Program::Stmts{uint32_t(p.code.size()), calls_had, uint32_t(p.calls.size()), own, own, observes});
                emit(Ins{I_STMTS, 0, uint8_t(exprs.size()), 0, start, uint32_t(start + exprs.size()), *stmts});
            }
        }
        if (exprs.size() == 1) return exprs[0];
        uint32_t start = uint32_t(p.lists.size());
        p.lists.insert(p.lists.end(), exprs.begin(), exprs.end());
        return emit(Ins{uint8_t(returns != had ? I_RSEQ : I_SEQ), 0, uint8_t(exprs.size()), 0, start, 0, 0});
    }

    // The operand at pos of an operator in a loop block's own statement (or
    // in a set-word's value starting one) is a call of a native, action or
    // routine that the program makes in its frame, as a statement's: the
    // operator and what follows it are then the general path's (I_RIGHT_CALL).
    // Not a branch or a loop, which are made otherwise at a statement's start.
    bool framed_operand(const Cell* c, uint32_t n, uint32_t pos) {
        if (pos >= n || cell::type(c + pos) != T_WORD) return false;
        const Cell* v = lookup(c + pos, ctx);
        if (!v) return false;
        if (cell::type(v) == T_ACTION || cell::type(v) == T_ROUTINE) return true;
        if (cell::type(v) != T_NATIVE) return false;
        uint32_t native = cell::callable_index(v);
        return !is_in_place_native(native) && native != NAT_while && native != NAT_exit;
    }

    // An expression: a primary and the operators after it. A word after a
    // complete expression is an operator when it holds an op!; the next
    // expression's start when it holds a callable (a store over either
    // counts the epoch); anything else might become an op! uncounted.
    uint32_t expression(const Cell* c, uint32_t n, uint32_t* pos) {
        bool block_last = false;
        const bool starts = effect_ok;  // a statement's start, or a set-word's value there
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
            if (!block_last && op == INT_NONE && fast.kind != FAST_ARITH) {
                left = op_call(c, n, pos, left, v, &block_last);
                if (!left) {
                    fail();
                    return 0;
                }
                continue;
            }
            if (block_last) {
                fail();
                return 0;
            }
            if (p.code[left].op == I_CALL) p.calls[p.code[left].a].may_frame = false;
            const uint32_t op_at = *pos;
            ++*pos;
            Pending held(this, 3, 1);  // the left operand and the operator's frame
            effect_ok = starts && p.block && level == 1 && framed_operand(c, n, *pos);
            uint32_t right = primary(c, n, pos, &block_last);
            effect_ok = false;
            held.end();
            if (failed) return 0;
            if (p.code[right].op == I_NATIVE) {  // a native's call made in the operator's frame
                uint32_t at = uint32_t(p.lists.size());
                p.lists.push_back(top_index + op_at);
                p.lists.push_back(top_index + *pos);
                left = emit(Ins{I_RIGHT_CALL, 0, 0, 0, left, right, at});
                continue;  // nothing may follow it (effected)
            }
            uint8_t lmode = O_EXPR, rmode = O_EXPR;
            uint32_t l = left, r = right;
            leaf(&lmode, &l, false);
            leaf(&rmode, &r, true);
            uint8_t ins = op == INT_NONE ? I_OPERATE : op >= INT_EQUAL ? I_COMPARE : I_ARITH;
            left = emit(Ins{ins, op == INT_NONE ? fast.op : uint8_t(op), lmode, rmode, l, r, 0});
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
    const Cell* guarded_at = nullptr;
    uint32_t not_op(uint32_t x, const Cell* w, bool block_last) {
        if (guarded_at == w) return x;
        if ((effected && !block_last) || p.code[x].op == I_BRANCH) {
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
    void leaf(uint8_t* mode, uint32_t* x, bool right) {
        const Ins& i = p.code[*x];
        if (i.op == I_INT && right) *mode = O_INT, *x = i.a;
        else if (i.op == I_LOCAL) *mode = O_LOCAL, *x = i.a;
        else if (i.op == I_GLOBAL) *mode = O_GLOBAL, *x = i.a;
    }

    // A set-word starting a statement (or the value of one): its value is
    // the next expression, which may itself have an effect. An argument
    // given a value computed without effects is stored at its slot; any
    // other store runs as the general path's, in the set-word's frame.
    uint32_t assignment(const Cell* c, uint32_t n, uint32_t* pos, const Cell* sw) {
        p.effects = true;
        effect_count++;
        bool local = cell::word_context(sw) == ctx && sw->w3 < p.ctx_count;
        p.literals.push_back(*sw);
        uint32_t lit = uint32_t(p.literals.size() - 1);
        Pending held(this, 2, 1);  // the set-word's frame and cell
        effect_ok = true;
        uint32_t value = expression(c, n, pos);
        held.end();
        if (failed) return 0;
        bool inner = effected;
        effected = true;
        // A call that may be framed is patched with its store (patch).
        uint32_t call = p.code[value].op == I_CALL && p.calls[p.code[value].a].may_frame ? p.code[value].a : UINT32_MAX;
        if (call != UINT32_MAX) {
            p.calls[call].set = uint32_t(p.code.size());
            p.calls[call].set_local = local && !inner;
        }
        if (local && !inner) {
            own_store(sw->w3);
            return emit(Ins{I_SET_LOCAL, 0, 0, 0, sw->w3, value, lit});
        }
        if (inner) p.observes = true;
        if (!inner && !p.block && lookup(sw, ctx)) {
            quiet_store_count++;
            p.quiet_sets.push_back(uint32_t(p.code.size()));
        }
        return emit(Ins{I_SET, uint8_t(inner && native_in_line(value)), uint8_t(inner), 0, lit, value, 0});
    }

    // Whether a word of the cells from first to end (the blocks, parens and
    // paths among them too) is bound where w is.
    static bool names_word(const Cell* first, const Cell* end, const Cell* w, uint32_t depth = 0) {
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
    enum Before { NEITHER, STORE_FIRST, NAMED_FIRST };
    static Before names_before(const Cell* first, const Cell* end, const Cell* sw, uint32_t depth = 0) {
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
    // stores it again, and what follows it reads what it read.
    uint32_t local_store(const Cell* c, uint32_t n, uint32_t* pos, const Cell* sw) {
        if (p.block || cell::word_context(sw) != ctx || sw->w3 >= p.ctx_count || operand_stores) {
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
        own_store(sw->w3);
        p.literals.push_back(*sw);
        return emit(Ins{I_SET_LOCAL, 0, 0, 0, sw->w3, value, uint32_t(p.literals.size() - 1)});
    }

    // A set-path starting a statement (or the value of a set-word): an
    // object's field (o/x:, see path_record) given the next expression's
    // value, which has no effect. It cannot run code or raise: where the
    // field is not found, the statement falls back before its store.
    uint32_t field_store(const Cell* c, uint32_t n, uint32_t* pos, const Cell* sp) {
        int32_t path = path_record(p, sp, ctx, true);
        if (path < 0) {
            fail();
            return 0;
        }
        p.effects = true;
        effect_count++;
        Pending held(this, 2, 1);  // the set-path's frame and the value
        uint32_t value = expression(c, n, pos);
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
        return emit(Ins{I_SET_FIELD, 0, 0, 0, uint32_t(path), value, 0});
    }

    // A statement calling the function of no arguments that a field of the
    // object a word holds now (o/f): found again at each run (I_METHOD).
    uint32_t method(const Cell* path) {
        FieldRef fr;
        Cell bound;
        if (!field_by_symbol(path, false, &bound, &fr) || cell::type(fr.slot) != T_FUNCTION) return NONE;
        Cell fn = *fr.slot;
        if (list_memo_of(&fn).plain_args != 0) return NONE;
        mark_read(p, path);
        p.effects = true;
        effect_count++;
        effected = true;
        p.literals.push_back(*path);
        return emit(Ins{I_METHOD, 0, 0, 0, uint32_t(p.literals.size() - 1), 0, 0});
    }

    // A native or action whose arguments are all evaluated, called as a
    // statement: its arguments have no effect.
    // The typesets of a callable's arguments, when they are all evaluated
    // and four at most: their count, or -1 (the compile fails).
    int32_t plain_entries(const Cell* v, Cell entries[4]) {
        const ListMemo& memo = list_memo_of(v);
        int32_t args = memo.plain_args;
        if (args < 0 || args > 4) {
            fail();
            return -1;
        }
        const Cell* e = series::cells(node::buffer(memo.list));
        for (int32_t k = 0; k < args; k++) entries[k] = e[k];
        return args;
    }

    // A native's or action's arguments, evaluated or taken as written
    // (quoted: their bits), four at most, first in its list and followed by
    // nothing but return: entries or its refinements and their count, as
    // plain_arguments takes a list whose arguments are all evaluated: their
    // count, or -1 (the compile fails).
    int32_t quoted_entries(const Cell* v, Cell entries[4], uint32_t* quoted) {
        if (cell::type(v) != T_NATIVE && cell::type(v) != T_ACTION) {
            fail();
            return -1;
        }
        SeriesBuffer* b = node::buffer(list_memo_of(v).list);
        const Cell* e = series::cells(b);
        uint32_t n = cell_count(b), k = 0;
        *quoted = 0;
        for (; k < n && cell::type(e + k) == T_TYPESET && fetch_mode(e + k) != FETCH_RETURN; k++) {
            if (k == 4 || fetch_mode(e + k) == FETCH_AS_IS) {
                fail();
                return -1;
            }
            if (fetch_mode(e + k) == FETCH_QUOTED) *quoted |= 1u << k;
            entries[k] = e[k];
        }
        uint32_t args = k;
        while (k < n && cell::type(e + k) == T_TYPESET && fetch_mode(e + k) == FETCH_RETURN) k++;
        bool counted = k == n || (cell::type(e + k) == T_REFINEMENT && cell::type(e + n - 1) == T_INTEGER &&
                                  uint32_t(cell::get_int(e + n - 1)) <= actions::MAX_REFINEMENTS);
        if (!counted) {
            fail();
            return -1;
        }
        return int32_t(args);
    }

    // I_NATIVE: an action whose call may be answered without its frame
    // takes its fast path's kind and op (answers_in_place), tried first.
    // I_ANSWER (an operand, without effects): an action's call answered
    // without its frame, the pending cells and frames the general path
    // would hold there after its list.
    uint32_t native_call(const Cell* c, uint32_t n, uint32_t* pos, const Cell* w, Cell v, uint8_t op = I_NATIVE,
                         uint8_t kind = 0, uint8_t fast = 0) {
        Cell entries[4] = {};
        uint32_t quoted = 0;  // the arguments taken as written (by bit)
        int32_t args = list_memo_of(&v).plain_args < 0 && op == I_NATIVE ? quoted_entries(&v, entries, &quoted)
                                                                         : plain_entries(&v, entries);
        if (args < 0) return 0;
        if (op == I_NATIVE) {
            p.effects = true;
            effect_count++;
            answers_in_place(&v, args, &kind, &fast);
        }
        Pending held(this, uint32_t(args) + 2, 1);  // the callable's cell, its arguments and frame
        Program::Cost site{pending.values, pending.frames, level};
        uint32_t arg[4];
        for (int32_t k = 0; k < args && !failed; k++) {
            if (!(quoted >> k & 1)) {
                arg[k] = expression(c, n, pos);
                continue;
            }
            // As written, as the argument's fetch takes it: a paren or a
            // get-word or get-path, which it evaluates, is the general path's.
            uint32_t t = *pos < n ? cell::type(c + *pos) : T_PAREN;
            if (t == T_PAREN || t == T_GET_WORD || t == T_GET_PATH) {
                fail();
                break;
            }
            p.literals.push_back(c[(*pos)++]);
            arg[k] = emit(Ins{I_LIT, 0, 0, 0, uint32_t(p.literals.size() - 1), 0, 0});
        }
        held.end();
        if (op == I_NATIVE && *pos < n && guarded_at == c + *pos) fail();  // see not_op
        if (failed) return 0;
        p.literals.push_back(v);
        p.literals.push_back(*w);
        uint32_t start = uint32_t(p.lists.size());
        for (int32_t k = 0; k < args; k++) add_arg(p, arg[k]);
        uint32_t entry = uint32_t(p.entries.size());
        p.entries.insert(p.entries.end(), entries, entries + 4);
        if (op == I_ANSWER || kind == FAST_PUT) {  // a put may be quiet (I_PUT_QUIET)
            p.lists.push_back(site.values);
            p.lists.push_back(site.frames);
            p.peak.values = std::max(p.peak.values, site.values);
            p.peak.frames = std::max(p.peak.frames, site.frames);
        }
        if (op != I_ANSWER) {
            effected = true;
            p.observes = true;
        }
        return emit(Ins{op, kind, uint8_t(args), fast, uint32_t(p.literals.size() - 2), start, entry});
    }

    // A native or action called through a path of refinements (copy/part),
    // as a statement: I_NATIVE with no answer without its frame, its
    // arguments those before its first refinement and then each
    // refinement's in the path's order, all evaluated, as the general
    // path's gather takes them; rmode set and, after the arguments' records
    // in lists, the native's count of refinements and the frame position
    // of each one's arguments (-1 unused), as gather gives the routine. The
    // path is read as code (its cells and extent guarded as a block's).
    // Refinements that are not the callable's, or named twice, leave the
    // call to the general path, which raises.
    static constexpr uint32_t MAX_REFINED_ARGS = 8;
    uint32_t refined_call(const Cell* c, uint32_t n, uint32_t* pos, const Cell* path, const Cell* head, Cell v) {
        Cell entries[MAX_REFINED_ARGS] = {};
        int32_t plain = plain_entries(&v, entries);
        if (plain < 0) return 0;
        Node list = list_memo_of(&v).list;
        SeriesBuffer* lb = node::buffer(list);
        const Cell* e = series::cells(lb);
        uint32_t len = cell_count(lb);
        uint32_t refinements = uint32_t(cell::get_int(e + len - 1));  // plain_arguments checked it is there
        int32_t refs[actions::MAX_REFINEMENTS];
        for (uint32_t k = 0; k < refinements; k++) refs[k] = -1;
        uint32_t total = uint32_t(plain);
        uint32_t at;
        const Cell* pc = cells_of(path, &at);
        for (uint32_t i = 1; i < at; i++) {
            if (cell::type(pc + i) != T_WORD) {
                fail();
                return 0;
            }
            int32_t k = find_refinement(list, cell::word_symbol(pc + i));
            if (k < 0 || entry_ordinal(e + k) == 0 || entry_ordinal(e + k) > refinements ||
                refs[entry_ordinal(e + k) - 1] != -1) {
                fail();
                return 0;
            }
            refs[entry_ordinal(e + k) - 1] = int32_t(total);
            for (uint32_t m = uint32_t(k) + 1; m < len && is_argument(e[m]); m++) {
                if (fetch_mode(e + m) != FETCH_EVAL || total == MAX_REFINED_ARGS) {
                    fail();
                    return 0;
                }
                entries[total++] = e[m];
            }
        }
        p.effects = true;
        effect_count++;
        Pending held(this, total + 2, 1);  // the callable's cell, its arguments and frame
        uint32_t arg[MAX_REFINED_ARGS];
        for (uint32_t k = 0; k < total && !failed; k++) arg[k] = expression(c, n, pos);
        held.end();
        if (*pos < n && guarded_at == c + *pos) fail();  // see not_op
        if (failed) return 0;
        p.literals.push_back(v);
        p.literals.push_back(*head);
        uint32_t start = uint32_t(p.lists.size());
        for (uint32_t k = 0; k < total; k++) add_arg(p, arg[k]);
        p.lists.push_back(refinements);
        for (uint32_t k = 0; k < refinements; k++) p.lists.push_back(uint32_t(refs[k]));
        uint32_t entry = uint32_t(p.entries.size());
        p.entries.insert(p.entries.end(), entries, entries + total);
        effected = true;
        p.observes = true;
        // append/only (its refinements /part, /only and /dup, the second
        // alone used) is answered without its frame where a block has room,
        // take/last (/part, /deep and /last, the third alone) where it takes
        // a block's last cell off.
        uint8_t answer = FAST_NONE;
        if (cell::type(&v) == T_ACTION && refinements == 3) {
            uint32_t id = cell::callable_index(&v);
            if (id == ACT_append && total == 2 && refs[0] < 0 && refs[1] >= 0 && refs[2] < 0) answer = FAST_APPEND_ONLY;
            if (id == ACT_take && total == 1 && refs[0] < 0 && refs[1] < 0 && refs[2] >= 0) answer = FAST_TAKE_LAST;
        }
        return emit(Ins{I_NATIVE, answer, uint8_t(total), 1, uint32_t(p.literals.size() - 2), start, entry});
    }

    // reduce or compose of a literal block (I_BUILD, no effect): each of
    // reduce's expressions, each of compose's parens (one expression), made
    // as an operand without a function's call; compose's other values
    // taken as they stand. Anything else leaves the program as it was
    // (NONE), for the native's call.
    uint32_t build(const Cell* blk, bool compose) {
        // Everything the values may add is taken back when the build is
        // given up; a path record left behind would name a literal slot
        // that a later literal takes.
        struct Sizes {
            size_t code, literals, lists, entries, calls, callees, sites, stmts, branches, paths;
        } was{p.code.size(),   p.literals.size(), p.lists.size(),  p.entries.size(),  p.calls.size(),
              p.callees.size(), p.sites.size(),    p.stmts.size(), p.branches.size(), p.paths.size()};
        const Cell* guarded = guarded_at;
        // A store into the function's words among the values (local_store)
        // counts as an effect: none stays once the build is given up.
        const bool effects = p.effects;
        const uint32_t effects_counted = effect_count, stores = operand_stores, own_counted = own_store_count,
                       quiet_counted = quiet_store_count;
        const size_t quiet_sets = p.quiet_sets.size();
        const uint64_t stored = p.stored;
        Program::Cost outer = p.peak;
        // The native's cell and block, its frame and the one reduce opens:
        // the most the general path holds while the values are computed is
        // the site's (the stacks' room a run tests there).
        Pending held(this, 2, 2);
        level++;
        p.peak = Program::Cost{pending.values, pending.frames, level};
        uint32_t n;
        const Cell* bc = cells_of(blk, &n);
        std::vector<uint32_t> parts;  // an Arg each (add_arg)
        uint32_t parens = 0;  // compose's parts that are parens, by bit: their values splice
        for (uint32_t pos = 0; pos < n && !failed;) {
            uint32_t x;
            if (!compose) {
                x = expression(bc, n, &pos);
            } else if (cell::type(bc + pos) == T_PAREN) {
                bool last;
                parens |= 1u << parts.size();
                x = primary(bc, n, &pos, &last);
            } else {
                p.literals.push_back(bc[pos++]);
                x = emit(Ins{I_LIT, 0, 0, 0, uint32_t(p.literals.size() - 1), 0, 0});
            }
            parts.push_back(x);
            if (parts.size() > MAX_BUILT) fail();
        }
        level--;
        held.end();
        Program::Cost site = p.peak;
        p.peak = Program::Cost{std::max(outer.values, site.values), std::max(outer.frames, site.frames),
                               std::max(outer.levels, site.levels)};
        // A function's call among them is left to the native's: one whose
        // body turns out framed would refuse the whole program here (a
        // framed call cannot stand in an operand), not only the build.
        if (failed || parts.empty() || p.calls.size() != was.calls || p.stmts.size() != was.stmts) {
            failed = false;
            effected = false;
            guarded_at = guarded;
            p.effects = effects;
            effect_count = effects_counted;
            own_store_count = own_counted;
            quiet_store_count = quiet_counted;
            p.quiet_sets.resize(quiet_sets);
            p.stored = stored;
            operand_stores = stores;
            p.code.resize(was.code);
            p.literals.resize(was.literals);
            p.lists.resize(was.lists);
            p.entries.resize(was.entries);
            p.calls.resize(was.calls);
            p.callees.resize(was.callees);
            p.sites.resize(was.sites);
            p.stmts.resize(was.stmts);
            p.branches.resize(was.branches);
            p.paths.resize(was.paths);
            return NONE;
        }
        uint32_t start = uint32_t(p.lists.size());
        for (uint32_t x : parts) add_arg(p, x);
        p.lists.push_back(site.values);
        p.lists.push_back(site.frames);
        return emit(Ins{I_BUILD, uint8_t(compose), uint8_t(parts.size()), 0, parens, start, 0});
    }

    // A field path through objects (a/b/c, I_FIELDS), read: its head a word
    // the compiled subset reads (an argument, or a word holding a plain
    // value), each later element a word; the path read as code.
    uint32_t fields(const Cell* path) {
        uint32_t n;
        const Cell* pc = cells_of(path, &n);
        // Two words where the head holds a map now (m/x: its value under
        // x, as the map's path step finds it); three or more through
        // objects (and maps).
        const Cell* hv = n == 2 && cell::type(pc) == T_WORD ? lookup(pc, ctx) : nullptr;
        if (n < (hv && cell::type(hv) == T_MAP ? 2 : 3) || n > 255 || cell::type(pc) != T_WORD) {
            fail();
            return 0;
        }
        for (uint32_t k = 1; k < n; k++)
            if (cell::type(pc + k) != T_WORD) {
                fail();
                return 0;
            }
        uint32_t at = 0;
        bool last;
        const Cell one[1] = {*pc};  // the head alone: a word read, never a call
        uint32_t head = primary(one, 1, &at, &last);
        if (failed || (p.code[head].op != I_LOCAL && p.code[head].op != I_GLOBAL)) {
            fail();
            return 0;
        }
        p.literals.push_back(*path);
        return emit(Ins{I_FIELDS, 0, uint8_t(n), 0, head, uint32_t(p.literals.size() - 1), 0});
    }

    // any or all of a literal block (I_ANY_ALL, no effect): its expressions
    // made as operands, run in turn as the native runs them.
    uint32_t any_all(const Cell* blk, bool any) {
        Pending held(this, 3, 1);  // the native's cell, its block and frame, the value kept
        if (++level > MAX_LEVELS) {
            fail();
            return 0;
        }
        Program::Cost site{pending.values, pending.frames, level};
        uint32_t n;
        const Cell* bc = cells_of(blk, &n);
        std::vector<uint32_t> parts;
        for (uint32_t pos = 0; pos < n && !failed;) parts.push_back(expression(bc, n, &pos));
        level--;
        held.end();
        if (failed || parts.size() > 255) {
            fail();
            return 0;
        }
        uint32_t start = uint32_t(p.lists.size());
        p.lists.insert(p.lists.end(), parts.begin(), parts.end());
        p.lists.push_back(site.values);
        p.lists.push_back(site.frames);
        return emit(Ins{I_ANY_ALL, uint8_t(any), uint8_t(parts.size()), 0, start, 0, 0});
    }

    // A while of two literal blocks starting a statement of a loop's block
    // (I_WHILE): its blocks made as statements, as a loop's block is.
    uint32_t whiles = 0;
    uint32_t loop_while(const Cell* c, uint32_t* pos, const Cell* at, const Cell& v, bool* block_last) {
        for (const Cell& k : {v, *at, c[*pos], c[*pos + 1]}) p.literals.push_back(k);
        uint32_t lit = uint32_t(p.literals.size() - 4);
        Pending held(this, 5, 2);  // the native's cell, frame and blocks, its loop frame and result
        uint32_t cond = block(c + *pos, false, true, nullptr, true);
        uint32_t body = failed ? 0 : block(c + *pos + 1, false, true, nullptr, true);
        *pos += 2;
        *block_last = effected = true;  // nothing after it in its statement
        p.effects = true;
        whiles++;
        return emit(Ins{I_WHILE, 0, 0, 0, lit, cond, body});
    }

    uint32_t primary(const Cell* c, uint32_t n, uint32_t* pos, bool* block_last) {
        *block_last = false;
        bool may = effect_ok, may_return = return_ok;
        effect_ok = return_ok = false;
        effected = false;
        if (*pos >= n) {
            fail();
            return 0;
        }
        const Cell* at = c + (*pos)++;
        if (may && cell::type(at) == T_SET_WORD) return assignment(c, n, pos, at);
        if (cell::type(at) == T_SET_WORD) return local_store(c, n, pos, at);
        if (may && cell::type(at) == T_SET_PATH) return field_store(c, n, pos, at);
        switch (cell::type(at)) {
        case T_INTEGER:  // pushed whole, its new-line mark with it
            p.literals.push_back(*at);
            return emit(Ins{I_INT, 0, 0, 0, at->w2, uint32_t(p.literals.size() - 1), 0});
        case T_PAREN: {
            if (++level > MAX_LEVELS) {
                fail();
                return 0;
            }
            uint32_t m;
            const Cell* pc = cells_of(at, &m);
            uint32_t ppos = 0;
            uint32_t e = expression(pc, m, &ppos);
            if (ppos != m) fail();
            level--;
            return e;
        }
        case T_WORD: break;
        case T_PATH: {
            uint32_t start = uint32_t(cell::series_index(at));
            const Cell* head = series::cells(code_buffer(at)) + start;
            if (may && start + 1 < cell_count(code_buffer(at)) && cell::type(head) == T_WORD &&
                cell::word_context(head) != ctx) {
                const Cell* hv = lookup(head, ctx);
                if (hv && (cell::type(hv) == T_ACTION ||
                           (cell::type(hv) == T_NATIVE && !is_in_place_native(cell::callable_index(hv))))) {
                    Cell h = *head;
                    Cell v = *named(&h);  // making an argument list (below) may move the slot
                    return refined_call(c, n, pos, at, &h, v);
                }
            }
            if (may && start + 2 == cell_count(code_buffer(at)) && cell::type(head) == T_WORD &&
                cell::type(head + 1) == T_WORD && lookup(head, ctx)) {
                uint32_t m = method(at);
                if (m != NONE) return m;
            }
            if (start + 2 == cell_count(code_buffer(at)) && cell::type(head) == T_WORD && cell::word_context(head) == ctx) {
                // A field of an argument's object (arg/x): whichever object
                // it holds at each run.
                if (head->w3 >= p.ctx_count) {
                    fail();
                    return 0;
                }
                p.literals.push_back(*at);
                return emit(Ins{I_ARG_FIELD, 0, 0, 0, head->w3, uint32_t(p.literals.size() - 1), 0});
            }
            int32_t path = path_record(p, at, ctx, false);  // an object's field (o/x)
            if (path >= 0) return emit(Ins{I_FIELD, 0, 0, 0, uint32_t(path), 0, 0});
            return fields(at);
        }
        case T_GET_WORD: {
            // The value of the word it spells, read as a word's is (an
            // argument at its slot, a plain value checked at each run);
            // a function's or an op! is the general path's.
            Cell w = *at;
            cell::set_type(&w, T_WORD);
            if (cell::word_context(&w) == ctx) {
                if (w.w3 >= p.ctx_count) {
                    fail();
                    return 0;
                }
                return emit(Ins{I_LOCAL, 0, 0, 0, w.w3, 0, 0});
            }
            const Cell* read = lookup(&w, ctx);
            if (!read && p.block) read = frame_slot(&w);
            if (!read || word_class(read) != WORD_PUSH) {
                fail();
                return 0;
            }
            p.literals.push_back(w);
            return emit(Ins{I_GLOBAL, 0, 0, 0, uint32_t(p.literals.size() - 1), 0, 0});
        }
        case T_LIT_WORD: {  // the word it spells, as the general path gives it
            Cell w = *at;
            cell::set_type(&w, T_WORD);
            p.literals.push_back(w);
            return emit(Ins{I_LIT, 0, 0, 0, uint32_t(p.literals.size() - 1), 0, 0});
        }
        default:
            if (!SELF_EVALUATING.of[cell::type(at)]) {
                fail();
                return 0;
            }
            // A value written in the code pushes itself (a block or a
            // string the same series each run).
            p.literals.push_back(*at);
            return emit(Ins{I_LIT, 0, 0, 0, uint32_t(p.literals.size() - 1), 0, 0});
        }
        if (cell::word_context(at) == ctx) {
            uint32_t index = at->w3;
            if (index >= p.ctx_count) {
                fail();
                return 0;
            }
            return emit(Ins{I_LOCAL, 0, 0, 0, index, 0, 0});
        }
        const Cell* read = lookup(at, ctx);
        if (!read && p.block && frame_word(at)) {
            // A word of the running function a loop's block stands in:
            // only a plain value, whatever it holds at a run (its stores
            // count nothing), never a call through it.
            read = frame_slot(at);
            if (!read || word_class(read) != WORD_PUSH) {
                fail();
                return 0;
            }
        }
        if (read && word_class(read) == WORD_PUSH) {
            // A word of the global context, an object or the running
            // function holding a plain value: read at each run, which
            // checks it still pushes it.
            p.literals.push_back(*at);
            return emit(Ins{I_GLOBAL, 0, 0, 0, uint32_t(p.literals.size() - 1), 0, 0});
        }
        const Cell* found = named(at);
        if (!found) {
            fail();
            return 0;
        }
        Cell v = *found;  // making an argument list (below) may move the slot
        if (cell::type(&v) == T_NATIVE &&
            (cell::callable_index(&v) == NAT_reduce || cell::callable_index(&v) == NAT_compose) && *pos < n &&
            cell::type(c + *pos) == T_BLOCK) {
            uint32_t made = build(c + *pos, cell::callable_index(&v) == NAT_compose);
            if (made != NONE) {
                ++*pos;
                *block_last = true;  // an operator after it is the block's on the general path
                return made;
            }
        }
        if (cell::type(&v) == T_NATIVE && cell::callable_index(&v) == NAT_while && may && p.block && *pos + 2 <= n &&
            cell::type(c + *pos) == T_BLOCK && cell::type(c + *pos + 1) == T_BLOCK)
            return loop_while(c, pos, at, v, block_last);
        if (cell::type(&v) == T_ROUTINE) {
            // A datatype predicate (none?, word?): the type tested in line,
            // as the routine tests it; it takes any value, so it can
            // neither raise nor run code.
            const Cell* index = function::extra(&v) + function::EXTRA_ENTRY;
            const routine::Entry* e =
                cell::type(index) == T_INTEGER ? routine::entry(uint32_t(cell::get_int(index))) : nullptr;
            int32_t type = e ? routine::tested_type(e->fn) : -1;
            if (type < 0 || list_memo_of(&v).plain_args != 1) {
                // Any other routine whose arguments are all evaluated is
                // called as a native is, in its frame (call_routine).
                if (may && list_memo_of(&v).plain_args >= 0) return native_call(c, n, pos, at, v);
                fail();
                return 0;
            }
            Pending held(this, 2, 1);  // the routine's cell and frame, its argument
            uint32_t arg = expression(c, n, pos);
            if (failed) return 0;
            return emit(Ins{I_IS_TYPE, 0, 0, 0, arg, uint32_t(type), 0});
        }
        if (cell::type(&v) == T_NATIVE && (cell::callable_index(&v) == NAT_any || cell::callable_index(&v) == NAT_all) &&
            *pos < n && cell::type(c + *pos) == T_BLOCK) {
            uint32_t made = any_all(c + *pos, cell::callable_index(&v) == NAT_any);
            ++*pos;
            *block_last = true;  // an operator after it is the block's on the general path
            return made;
        }
        uint8_t kind, op;
        // (A put or an append changes its series: an operand never.)
        // Answered so at a statement's start too, which leaves the body
        // without an effect: a call whose answer misses costs the general
        // path's run of its statement or body about a sixth more than a
        // framed call of the native would; one that answers, less than
        // half; where it kept missing in a body (answer_misses), a call
        // that may be made in its frame is made so. In an if's condition,
        // the call is answered so rather than made in the if's frame
        // (control).
        if (cell::type(&v) == T_ACTION && answers_in_place(&v, list_memo_of(&v).plain_args, &kind, &op) &&
            !changing_arity(Fast{FastKind(kind), op}) && !(may && p.answer_misses > MAX_ANSWER_MISSES))
            return native_call(c, n, pos, at, v, I_ANSWER, kind, op);
        // A return in a block that is no body (a paren, a block run by do)
        // is the native's call, as exit is there: its exit travels from
        // its frame as on the general path.
        // not, zero?, same? and type? are made in line (below) at a
        // statement's start too: they neither raise, allocate nor run code.
        uint32_t native = cell::type(&v) == T_NATIVE ? cell::callable_index(&v) : 0;
        bool in_line = native == NAT_not_ || native == NAT_is_zero || native == NAT_is_same || native == NAT_is_type;
        if (may && !in_line &&
            (cell::type(&v) == T_ACTION ||
             (cell::type(&v) == T_NATIVE && (!is_in_place_native(native) || (native == NAT_return && !may_return)))))
            return native_call(c, n, pos, at, v);
        if ((native == NAT_break || native == NAT_continue) && p.block)
            return emit(Ins{I_EXIT, 0, 0, 0, uint32_t(native == NAT_continue), 0, 0});
        if (may_return && (native == NAT_return || native == NAT_exit)) {
            int32_t args = list_memo_of(&v).plain_args;
            if (args != (native == NAT_return ? 1 : 0)) {
                fail();
                return 0;
            }
            uint32_t value = 0;
            if (args) {
                Pending held(this, 2, 1);  // the native's cell and frame, its argument
                value = expression(c, n, pos);
                if (failed) return 0;
            }
            returns++;
            effected = true;  // nothing after it in its statement
            return emit(Ins{I_RETURN, 0, uint8_t(args), 0, value, 0, 0});
        }
        if (native == NAT_is_same) {  // neither raises nor allocates (natives::is_same)
            Pending held(this, 3, 1);  // the native's cell and frame, its arguments
            uint32_t first = expression(c, n, pos);
            uint32_t second = failed ? 0 : expression(c, n, pos);
            if (failed) return 0;
            return emit(Ins{I_SAME, 0, 0, 0, first, second, 0});
        }
        if (native == NAT_is_type) {  // type? without /word: the value's datatype
            Pending held(this, 2, 1);  // the native's cell and frame, its argument
            uint32_t arg = expression(c, n, pos);
            if (failed) return 0;
            return emit(Ins{I_TYPE_OF, 0, 0, 0, arg, 0, 0});
        }
        if (native == NAT_not_ || native == NAT_is_zero) {
            Pending held(this, 2, 1);  // the native's cell and frame, its argument
            uint32_t arg = expression(c, n, pos);
            if (failed) return 0;
            return emit(Ins{uint8_t(native == NAT_not_ ? I_NOT : I_ZERO), 0, 0, 0, arg, 0, 0});
        }
        if (native == NAT_either || native == NAT_if || native == NAT_unless) {
            bool either = native == NAT_either;
            Pending held(this, 4, 1);  // the native's cell, its arguments and frame
            // A statement's condition may be a native's or action's call
            // with its frame (control); one answered without it stays so.
            const Cell* first = may && *pos < n && cell::type(c + *pos) == T_WORD ? lookup(c + *pos, ctx) : nullptr;
            effect_ok = first && (cell::type(first) == T_NATIVE || cell::type(first) == T_ACTION);
            uint32_t cond = expression(c, n, pos);
            effect_ok = false;
            if (failed || *pos + (either ? 2 : 1) > n) {
                fail();
                return 0;
            }
            if (effected) return control(c, pos, cond, at, v, either, block_last);
            const Cell* t = c + (*pos)++;
            if (cell::type(t) != T_BLOCK) {
                fail();
                return 0;
            }
            uint32_t then_stmts, else_stmts = NONE;
            // A branch that starts a statement takes statements: a body's
            // with returns, a loop's block's without.
            const bool statements = may_return || (may && p.block);
            uint32_t then_ = block(t, false, statements, &then_stmts);
            uint32_t else_ = 0;
            const Cell* e = t;
            if (either) {
                e = c + (*pos)++;
                if (cell::type(e) != T_BLOCK) {
                    fail();
                    return 0;
                }
                else_ = block(e, false, statements, &else_stmts);
            }
            *block_last = true;
            uint32_t plain = emit(Ins{uint8_t(either ? I_EITHER : I_IF), 0, uint8_t(native == NAT_unless), 0, cond, then_, else_});
            if (then_stmts == NONE && else_stmts == NONE) return plain;
            // A branch whose block has effects: made in the native's frame
            // when that block is framed (see patch). A statement of a loop's
            // block whose branches neither run code nor raise leaves the
            // turn quiet: such a branch runs without its frame, which is
            // made, with the turn's scope, where one of its statements falls
            // back (quiet_branch); in a branch, it takes the frame of the
            // branch it stands in.
            effected = true;
            const bool quiet = p.block && level == 1;
            for (uint32_t k : {then_stmts, else_stmts})
                if (k != NONE && p.stmts[k].effects && (!quiet || p.stmts[k].observes)) p.observes = true;
            p.branches.push_back(Program::Branch{*at, v, *t, *e, uint32_t(p.code.size()), plain, then_stmts,
                                                 else_stmts, statement_at});
            return emit(Ins{I_BRANCH, 0, 0, 0, uint32_t(p.branches.size() - 1), 0, 0});
        }
        if (cell::type(&v) == T_FUNCTION) {
            Callee f;
            if (!callee_of(v, &f)) return 0;
            Program::Cost site{pending.values + f.slots + 2, pending.frames + 1, level};
            Pending held(this, f.args + 2, 1);  // the callee's cell, its arguments and frame
            uint32_t arg[4];
            for (uint32_t k = 0; k < f.args && !failed; k++) arg[k] = expression(c, n, pos);
            held.end();
            if (failed) return 0;
            bool looked_after = *pos < n && guarded_at == c + *pos;  // see not_op
            return emit_call(f, arg, site, may && (!p.block || level == 1) && !looked_after, *at);
        }
        fail();
        return 0;
    }

    // An if, unless or either starting a statement whose condition (cond)
    // is a native's or action's call with its frame: I_CONTROL, its blocks
    // taken by the native's routine as on the general path (an effect, as
    // the condition's call is).
    uint32_t control(const Cell* c, uint32_t* pos, uint32_t cond, const Cell* at, const Cell& v, bool either,
                     bool* block_last) {
        if (p.code[cond].op != I_NATIVE) {  // a set-word's store, a framed call
            fail();
            return 0;
        }
        uint32_t lit = uint32_t(p.literals.size());
        p.literals.push_back(v);
        p.literals.push_back(*at);
        for (uint32_t k = 0; k < (either ? 2u : 1u); k++) {
            const Cell* b = c + (*pos)++;
            if (cell::type(b) != T_BLOCK) {
                fail();
                return 0;
            }
            p.literals.push_back(*b);
        }
        *block_last = effected = true;  // nothing after it in its statement
        p.observes = true;
        return emit(Ins{I_CONTROL, 0, uint8_t(either ? 2 : 1), 0, cond, lit, 0});
    }

    // A function called by a program: its program, the entries of its
    // arguments (all evaluated, four at most) and the slots of its frame.
    struct Callee {
        Program* program;
        uint32_t args, slots;
        Cell entries[4];
    };

    bool callee_of(const Cell& v, Callee* f) {
        *f = Callee{};
        int32_t args = plain_entries(&v, f->entries);
        if (args < 0) return false;
        for (int32_t k = 0; k < args; k++) {
            // What a word would not simply push sends the run back: an
            // argument is read as a plain value.
            for (uint32_t t : {T_UNSET, T_OP, T_NATIVE, T_ACTION, T_FUNCTION, T_ROUTINE})
                typeset::words(&f->entries[k])[TYPE_BITS.of[t].word] &= ~TYPE_BITS.of[t].mask;
        }
        f->program = visit(&v);
        f->args = uint32_t(args);
        // The callee's frame: its arguments and the slots past them.
        f->slots = std::max(f->args, cell::context_stack_count(context::cell_of(cell::callable_context(&v))));
        return true;
    }

    // The call (I_CALL) of f with its arguments' instructions, the cells
    // and frames the general path holds at its site; may_frame: it may be
    // patched into a framed call (a statement's own call).
    uint32_t emit_call(const Callee& f, const uint32_t* arg, const Program::Cost& site, bool may_frame,
                       const Cell& word) {
        p.sites.push_back(site);
        uint32_t start = uint32_t(p.lists.size());
        p.lists.insert(p.lists.end(), arg, arg + f.args);
        p.callees.push_back(f.program);
        p.calls.push_back(Program::Site{uint32_t(p.code.size()), Program::NO_SET, may_frame, false, word});
        uint32_t entry = uint32_t(p.entries.size());
        p.entries.insert(p.entries.end(), f.entries, f.entries + 4);
        // int_op: the callee's frame has slots past its arguments.
        return emit(Ins{I_CALL, uint8_t(f.slots > f.args), uint8_t(f.args), 0, uint32_t(p.callees.size() - 1), start,
                        entry});
    }

    // An op! whose callable is a function of two evaluated arguments
    // (`a // b`): its call of the left operand's instruction and the right
    // operand, which the general path takes as one value without operators
    // after it; never framed (an operand's call). 0 when it is no such op!.
    uint32_t op_call(const Cell* c, uint32_t n, uint32_t* pos, uint32_t left, const Cell* op, bool* block_last) {
        Cell v = interp::unwrap(op);
        Callee f;
        if (cell::type(&v) != T_FUNCTION || !callee_of(v, &f) || f.args != 2) return 0;
        const Cell word = c[*pos];
        if (p.code[left].op == I_CALL) p.calls[p.code[left].a].may_frame = false;
        ++*pos;
        Program::Cost site{pending.values + f.slots + 2, pending.frames + 1, level};
        Pending held(this, 3, 1);  // the left operand, the op's cell and its frame
        uint32_t arg[2] = {left, primary(c, n, pos, block_last)};
        held.end();
        if (failed) return 0;
        return emit_call(f, arg, site, false, word);
    }
};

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
    p.names.clear();
    p.blocks.clear();
    p.literals.clear();
    p.paths.clear();
    p.sites.clear();
    p.peak = Program::Cost{};
    p.effects = false;
    p.own_stores = false;
    p.stored = 0;
    p.quiet_sets.clear();
    p.observes = false;
    p.returns = false;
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
    Cell b = *body;
    Compiler c{p, ctx};
    p.root = c.block(&b, true);
    p.own_ok = !c.failed;
    p.own_stores = p.effects && c.effect_count == c.own_store_count + c.quiet_store_count;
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
