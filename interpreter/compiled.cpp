// Compiled function bodies and loop blocks: the compiler from a block's cells,
// the checks of a program whose epoch moved, and the runner (see compiled.h
// for what a program assumes and how a run falls back).
#include "interpreter/compiled_internal.h"

#include <algorithm>
#include <vector>

#include "interpreter/eval_forms_internal.h"
#include "kernel/stack_guard.h"

namespace zel {
namespace interp {
namespace compiled {

namespace internal {

// Blocks marked SER_COMPILED by a compile that found them unmarked: a mark
// set again after a change looks like one never cleared, so a program made
// before it cannot trust its marks (Program::marks).
uint64_t marks = 1;

// A check or compile of programs: those it visited (to be stamped at its
// end) and those still to check.
uint32_t session_id = 0;
std::vector<Program*> session;
std::vector<Program*> worklist;

// Nesting of parens and branch blocks in one body that the compiler follows
// (its recursion and the runner's within a body).
constexpr uint32_t MAX_LEVELS = 32;

inline bool same_value(const Cell& a, const Cell& b) {
    return ((a.header ^ b.header) & ~HDR_NEW_LINE) == 0 && a.w1 == b.w1 && a.w2 == b.w2 && a.w3 == b.w3;
}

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

// The program of a function, visited by the session: queued to be checked
// unless it holds at this epoch already.
Program* visit(const Cell* fn) {
    Program*& entry = programs.entry(cell::callable_extra(fn));
    if (!entry) entry = new Program;
    Program* p = entry;
    if (p->session == session_id) return p;
    p->session = session_id;
    session.push_back(p);
    if (p->epoch != node::epoch) {
        p->fn = *fn;
        worklist.push_back(p);
    }
    return p;
}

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
    uint32_t effect_count = 0;  // set-words and natives' calls compiled

    uint32_t emit(Ins i) {
        p.code.push_back(i);
        return uint32_t(p.code.size() - 1);
    }
    void fail() { failed = true; }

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
        std::vector<uint32_t> exprs, starts;
        uint32_t pos = 0;
        uint32_t had = returns, effects_had = effect_count, calls_had = uint32_t(p.calls.size());
        while (pos < n && !failed) {
            starts.push_back(index + pos);
            // A loop's block takes no return (its function's, on the general
            // path), no statements in its branches and no framed call.
            effect_ok = top || statements;
            return_ok = effect_ok && !p.block;
            exprs.push_back(expression(c, n, &pos));
            effect_ok = return_ok = false;
        }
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
            if (loop || p.effects || p.block) return body;
        }
        if (statements && stmts) {
            bool own = effect_count != effects_had, calls = false;
            for (uint32_t k = calls_had; k < p.calls.size(); k++) calls |= p.calls[k].may_frame;
            if (own || calls) {
                uint32_t start = uint32_t(p.lists.size());
                p.lists.insert(p.lists.end(), exprs.begin(), exprs.end());
                p.lists.insert(p.lists.end(), starts.begin(), starts.end());
                *stmts = uint32_t(p.stmts.size());
                p.stmts.push_back(Program::Stmts{uint32_t(p.code.size()), calls_had, uint32_t(p.calls.size()), own, own});
                emit(Ins{I_STMTS, 0, uint8_t(exprs.size()), 0, start, uint32_t(start + exprs.size()), *stmts});
            }
        }
        if (exprs.size() == 1) return exprs[0];
        uint32_t start = uint32_t(p.lists.size());
        p.lists.insert(p.lists.end(), exprs.begin(), exprs.end());
        return emit(Ins{uint8_t(returns != had ? I_RSEQ : I_SEQ), 0, uint8_t(exprs.size()), 0, start, 0, 0});
    }

    // An expression: a primary and the operators after it. A word after a
    // complete expression is an operator when it holds an op!; the next
    // expression's start when it holds a callable (a store over either
    // counts the epoch); anything else might become an op! uncounted.
    uint32_t expression(const Cell* c, uint32_t n, uint32_t* pos) {
        bool block_last = false;
        uint32_t left = primary(c, n, pos, &block_last);
        while (!failed && *pos < n && cell::type(c + *pos) == T_WORD) {
            if (cell::word_context(c + *pos) == ctx) break;  // an argument: never an op! (checked on entry)
            const Cell* v = lookup(c + *pos, ctx);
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
            prepared::IntOp op = int_op_of(memo_operator(v));
            if (effected) {  // an operator's guards would fail after the effect
                fail();
                return 0;
            }
            // A branch's literal block is the operator's left operand on the
            // general path.
            if (block_last || op == prepared::INT_NONE) {
                fail();
                return 0;
            }
            if (p.code[left].op == I_CALL) p.calls[p.code[left].a].may_frame = false;
            ++*pos;
            Pending held(this, 3, 1);  // the left operand and the operator's frame
            uint32_t right = primary(c, n, pos, &block_last);
            held.end();
            if (failed) return 0;
            bool compare = op >= prepared::INT_EQUAL;
            uint8_t lmode = O_EXPR, rmode = O_EXPR;
            uint32_t l = left, r = right;
            leaf(&lmode, &l, false);
            leaf(&rmode, &r, true);
            left = emit(Ins{uint8_t(compare ? I_COMPARE : I_ARITH), uint8_t(op), lmode, rmode, l, r, 0});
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
        bool local = cell::word_context(sw) == ctx && sw->w3 < p.args;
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
        if (local && !inner) return emit(Ins{I_SET_LOCAL, 0, 0, 0, sw->w3, value, lit});
        if (inner) p.observes = true;
        return emit(Ins{I_SET, 0, uint8_t(inner), 0, lit, value, 0});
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
        return emit(Ins{I_SET_FIELD, 0, 0, 0, uint32_t(path), value, 0});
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

    // I_NATIVE: an action whose call may be answered without its frame
    // takes its fast path's kind and op (answers_in_place), tried first.
    // I_ANSWER (an operand, without effects): an action's call answered
    // without its frame, the pending cells and frames the general path
    // would hold there after its list.
    uint32_t native_call(const Cell* c, uint32_t n, uint32_t* pos, const Cell* w, Cell v, uint8_t op = I_NATIVE,
                         uint8_t kind = 0, uint8_t fast = 0) {
        Cell entries[4] = {};
        int32_t args = plain_entries(&v, entries);
        if (args < 0) return 0;
        if (op == I_NATIVE) {
            p.effects = true;
            effect_count++;
            answers_in_place(&v, args, &kind, &fast);
        }
        Pending held(this, uint32_t(args) + 2, 1);  // the callable's cell, its arguments and frame
        Program::Cost site{pending.values, pending.frames, level};
        uint32_t arg[4];
        for (int32_t k = 0; k < args && !failed; k++) arg[k] = expression(c, n, pos);
        held.end();
        if (op == I_NATIVE && *pos < n && guarded_at == c + *pos) fail();  // see not_op
        if (failed) return 0;
        p.literals.push_back(v);
        p.literals.push_back(*w);
        uint32_t start = uint32_t(p.lists.size());
        for (int32_t k = 0; k < args; k++) add_arg(p, arg[k]);
        uint32_t entry = uint32_t(p.entries.size());
        p.entries.insert(p.entries.end(), entries, entries + 4);
        if (op == I_ANSWER) {
            p.lists.push_back(site.values);
            p.lists.push_back(site.frames);
            p.peak.values = std::max(p.peak.values, site.values);
            p.peak.frames = std::max(p.peak.frames, site.frames);
        } else {
            effected = true;
            p.observes = true;
        }
        return emit(Ins{op, kind, uint8_t(args), fast, uint32_t(p.literals.size() - 2), start, entry});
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
            if (start + 2 == cell_count(code_buffer(at)) && cell::type(head) == T_WORD && cell::word_context(head) == ctx) {
                // A field of an argument's object (arg/x): whichever object
                // it holds at each run.
                if (head->w3 >= p.args) {
                    fail();
                    return 0;
                }
                p.literals.push_back(*at);
                return emit(Ins{I_ARG_FIELD, 0, 0, 0, head->w3, uint32_t(p.literals.size() - 1), 0});
            }
            int32_t path = path_record(p, at, ctx, false);  // an object's field (o/x)
            if (path < 0) {
                fail();
                return 0;
            }
            return emit(Ins{I_FIELD, 0, 0, 0, uint32_t(path), 0, 0});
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
            if (index >= p.args) {
                fail();
                return 0;
            }
            return emit(Ins{I_LOCAL, 0, 0, 0, index, 0, 0});
        }
        const Cell* read = lookup(at, ctx);
        if (read && word_class(read) == WORD_PUSH) {
            // A word of the global context or an object holding a plain
            // value: read at each run, which checks it still pushes it.
            p.literals.push_back(*at);
            return emit(Ins{I_GLOBAL, 0, 0, 0, uint32_t(p.literals.size() - 1), 0, 0});
        }
        const Cell* found = named(at);
        if (!found) {
            fail();
            return 0;
        }
        Cell v = *found;  // making an argument list (below) may move the slot
        if (cell::type(&v) == T_NATIVE && cell::callable_index(&v) == NAT_while && may && p.block && *pos + 2 <= n &&
            cell::type(c + *pos) == T_BLOCK && cell::type(c + *pos + 1) == T_BLOCK)
            return loop_while(c, pos, at, v, block_last);
        uint8_t kind, op;
        // (A put changes its map: an operand never.)
        if (!may && cell::type(&v) == T_ACTION && answers_in_place(&v, list_memo_of(&v).plain_args, &kind, &op) &&
            kind != FAST_PUT)
            return native_call(c, n, pos, at, v, I_ANSWER, kind, op);
        if (may && (cell::type(&v) == T_ACTION ||
                    (cell::type(&v) == T_NATIVE && !is_in_place_native(cell::callable_index(&v)))))
            return native_call(c, n, pos, at, v);
        uint32_t native = cell::type(&v) == T_NATIVE ? cell::callable_index(&v) : 0;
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
        if (native == NAT_not_ || native == NAT_is_zero) {
            Pending held(this, 2, 1);  // the native's cell and frame, its argument
            uint32_t arg = expression(c, n, pos);
            if (failed) return 0;
            return emit(Ins{uint8_t(native == NAT_not_ ? I_NOT : I_ZERO), 0, 0, 0, arg, 0, 0});
        }
        if (native == NAT_either || native == NAT_if || native == NAT_unless) {
            bool either = native == NAT_either;
            Pending held(this, 4, 1);  // the native's cell, its arguments and frame
            uint32_t cond = expression(c, n, pos);
            if (failed || *pos + (either ? 2 : 1) > n) {
                fail();
                return 0;
            }
            const Cell* t = c + (*pos)++;
            if (cell::type(t) != T_BLOCK) {
                fail();
                return 0;
            }
            uint32_t then_stmts, else_stmts = NONE;
            uint32_t then_ = block(t, false, may_return, &then_stmts);
            uint32_t else_ = 0;
            const Cell* e = t;
            if (either) {
                e = c + (*pos)++;
                if (cell::type(e) != T_BLOCK) {
                    fail();
                    return 0;
                }
                else_ = block(e, false, may_return, &else_stmts);
            }
            *block_last = true;
            uint32_t plain = emit(Ins{uint8_t(either ? I_EITHER : I_IF), 0, uint8_t(native == NAT_unless), 0, cond, then_, else_});
            if (then_stmts == NONE && else_stmts == NONE) return plain;
            // A branch whose block has effects: made in the native's frame
            // when that block is framed (see patch).
            effected = true;
            for (uint32_t k : {then_stmts, else_stmts})
                if (k != NONE && p.stmts[k].effects) p.observes = true;
            p.branches.push_back(
                Program::Branch{*at, v, *t, *e, uint32_t(p.code.size()), plain, then_stmts, else_stmts});
            return emit(Ins{I_BRANCH, 0, 0, 0, uint32_t(p.branches.size() - 1), 0, 0});
        }
        if (cell::type(&v) == T_FUNCTION) {
            Cell entries[4] = {};
            int32_t args = plain_entries(&v, entries);
            if (args < 0) return 0;
            for (int32_t k = 0; k < args; k++) {
                // What a word would not simply push sends the run back: an
                // argument is read as a plain value.
                for (uint32_t t : {T_UNSET, T_OP, T_NATIVE, T_ACTION, T_FUNCTION, T_ROUTINE})
                    typeset::words(&entries[k])[TYPE_BITS.of[t].word] &= ~TYPE_BITS.of[t].mask;
            }
            Program* callee = visit(&v);
            Program::Cost site{pending.values + uint32_t(args) + 2, pending.frames + 1, level};
            Pending held(this, uint32_t(args) + 2, 1);  // the callee's cell, its arguments and frame
            uint32_t arg[4];
            for (int32_t k = 0; k < args && !failed; k++) arg[k] = expression(c, n, pos);
            held.end();
            if (failed) return 0;
            p.sites.push_back(site);
            uint32_t start = uint32_t(p.lists.size());
            p.lists.insert(p.lists.end(), arg, arg + args);
            p.callees.push_back(callee);
            bool looked_after = *pos < n && guarded_at == c + *pos;  // see not_op
            p.calls.push_back(Program::Site{uint32_t(p.code.size()), Program::NO_SET, may && !p.block && !looked_after,
                                            false, *at});
            uint32_t entry = uint32_t(p.entries.size());
            p.entries.insert(p.entries.end(), entries, entries + 4);
            return emit(Ins{I_CALL, 0, uint8_t(args), 0, uint32_t(p.callees.size() - 1), start, entry});
        }
        fail();
        return 0;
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
    if (cell::type(body) != T_BLOCK || args < 0 || p.ctx_count != uint32_t(args) ||
        (fn->header & (HDR_TRACE_OFF | HDR_TRACE_ON)) || (context::cell_of(ctx)->header & LIBRARY_CONTEXT)) {
        p.marks = marks;
        return;
    }
    Cell b = *body;
    Compiler c{p, ctx};
    p.root = c.block(&b, true);
    p.own_ok = !c.failed;
    p.returns = c.returns != 0;
    if (p.own_ok && p.returns && p.root != p.body) p.root = c.emit(Ins{I_RETURNS, 0, 0, 0, p.root, 0, 0});
    p.marks = marks;
}

// A loop's block: its statements as a function body's, its words never
// a function's own (none has a frame slot).
void compile_block(Program& p) {
    p.args = 0;
    p.ctx_count = 0;
    Cell b = p.fn;
    if (code_buffer(&b)->flags & SER_LIBRARY) {
        p.marks = marks;
        return;
    }
    Compiler c{p, 0};
    p.root = c.block(&b, true);
    // A while's turns run only as flat steps, which take no code that runs.
    p.own_ok = !c.failed && !(c.whiles && (p.observes || !p.callees.empty()));
    p.marks = marks;
}

// What the program read is as it was: its blocks marked at their extent,
// its words holding the same values, its context of the same size.
bool holds(const Program& p) {
    Node ctx = p.block ? 0 : cell::callable_context(&p.fn);
    if (!p.block && cell::context_stack_count(context::cell_of(ctx)) != p.ctx_count) return false;
    for (const Program::Block& k : p.blocks) {
        const SeriesBuffer* b = node::buffer(k.node);
        if (!(b->flags & SER_COMPILED) || b->head != k.head || b->tail != k.tail) return false;
    }
    for (const Program::Name& n : p.names) {
        const Cell* v = lookup(&n.word, ctx);
        if (v ? !same_value(*v, n.value) : n.value.header != 0) return false;
    }
    return true;
}

void settle(Program* p) {
    if (p->made && p->marks == marks && holds(*p)) {
        for (Program* q : p->callees) visit(&q->fn);
        return;
    }
    if (p->active) {  // its code runs: refused at this epoch, compiled at its next check
        p->own_ok = false;
        p->made = false;
        return;
    }
    compile(*p);
}

// A call's instruction and its store as its callee runs: a framed callee's
// call makes its frame (I_FRAMED_CALL), the store of its value takes the
// set-word's frame as the general path's does.
void patch(Program& p) {
    for (Program::Stmts& b : p.stmts) {
        b.framed = b.effects;
        for (uint32_t k = b.first; k < b.end; k++) b.framed |= p.callees[k]->framed;
    }
    for (size_t k = 0; k < p.branches.size(); k++) {
        const Program::Branch& br = p.branches[k];
        bool framed = false;
        for (uint32_t s : {br.then_stmts, br.else_stmts}) framed |= s != Program::NO_SET && p.stmts[s].framed;
        p.code[br.ins] = framed ? Ins{I_BRANCH, 0, 0, 0, uint32_t(k), 0, 0} : p.code[br.plain];
    }
    for (size_t k = 0; k < p.calls.size(); k++) {
        const Program::Site& site = p.calls[k];
        bool framed = p.callees[k]->framed;
        p.code[site.ins].op = framed ? I_FRAMED_CALL : I_CALL;
        if (site.set == Program::NO_SET) continue;
        Ins& set = p.code[site.set];
        if (!site.set_local) set.count = framed;
        else if (framed && set.op == I_SET_LOCAL) set = Ins{I_SET, 0, 1, 0, set.c, set.b, set.a};
        else if (!framed && set.op == I_SET) set = Ins{I_SET_LOCAL, 0, 0, 0, set.c, set.b, set.a};
    }
}

bool grow(Program::Cost* to, const Program::Cost& c) {
    Program::Cost was = *to;
    to->values = std::max(to->values, c.values);
    to->frames = std::max(to->frames, c.frames);
    to->levels = std::max(to->levels, c.levels);
    return was.values != to->values || was.frames != to->frames || was.levels != to->levels;
}

// Checks, compiles and stamps the program of fn and every program its calls
// reach. A program runs when its own body compiled and every callee runs:
// the largest such set (a recursion holds unless some member fails).
Program* session_for(const Cell* fn) {
    begin_session();
    Program* top = visit(fn);
    end_session();
    return top;
}

SeriesBuffer* mark_read(Program& p, const Cell* block) {
    SeriesBuffer* b = code_buffer(block);
    if (!(b->flags & SER_COMPILED)) {
        b->flags |= SER_COMPILED;
        marks++;
    }
    p.blocks.push_back(Program::Block{cell::series_node(block), b->head, b->tail});
    return b;
}

// Program::slots at this epoch.
void find_slots(Program& p) {
    p.slots.assign(p.literals.size(), nullptr);
    for (size_t k = 0; k < p.literals.size(); k++) {
        const Cell* w = &p.literals[k];
        uint32_t t = cell::type(w);
        if ((t != T_WORD && t != T_SET_WORD) || !lookup(w, 0)) continue;
        p.slots[k] = t == T_WORD ? context::bound_slot(w) : context::bound_slot<true>(w);
    }
    find_paths(p);
}

void begin_session() {
    if (++session_id == 0) session_id = 1;
    session.clear();
    worklist.clear();
}

void visit_block(Program* p) {
    p->session = session_id;
    session.push_back(p);
    if (p->epoch != node::epoch) worklist.push_back(p);
}

void end_session() {
    while (!worklist.empty()) {
        Program* p = worklist.back();
        worklist.pop_back();
        settle(p);
    }
    for (Program* p : session) {
        if (p->epoch == node::epoch) continue;
        p->ok = p->own_ok && !p->active;  // one whose code runs is not patched (see settle)
        p->framed = p->effects;
    }
    // Framed: effects of its own, or a call of a framed body.
    for (bool changed = true; changed;) {
        changed = false;
        for (Program* p : session) {
            if (p->framed) continue;
            for (const Program* q : p->callees) {
                if (q->framed) {
                    p->framed = changed = true;
                    break;
                }
            }
        }
    }
    // Runs: compiled, and every callee runs, a framed one called where a
    // framed call may stand.
    for (bool changed = true; changed;) {
        changed = false;
        for (Program* p : session) {
            if (!p->ok) continue;
            for (size_t k = 0; k < p->callees.size(); k++) {
                const Program* q = p->callees[k];
                if (!q->ok || (q->framed && !p->calls[k].may_frame)) {
                    p->ok = false;
                    changed = true;
                    break;
                }
            }
        }
    }
    for (Program* p : session) {
        if (p->epoch == node::epoch || !p->ok) continue;
        patch(*p);
        p->opens = p->observes;
        p->plain_calls = false;
        for (const Program* q : p->callees) {
            p->opens |= q->framed;
            p->plain_calls |= !q->framed;
        }
    }
    for (Program* p : session) {
        if (p->epoch == node::epoch) continue;
        p->unit = Program::Cost{};
        for (const Program::Cost& c : p->sites) grow(&p->unit, c);
        p->reach = p->peak;
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (Program* p : session)
            for (const Program* q : p->callees) changed |= grow(&p->unit, q->unit) | grow(&p->reach, q->reach);
    }
    for (Program* p : session) {
        p->epoch = node::epoch;
        find_slots(*p);
        if (p->block && p->ok) make_steps(*p);
    }
    session.clear();
}

// ---- the runner ----------------------------------------------------------------------

// The calls entered, and how many the stacks and the nesting surely have
// room for on the general path: at most Program::unit a level below
// Program::reach, whatever the calls of the run.
uint32_t depth, depth_max;
Cell* run_top;
// The frame of the body that fell back last (see deep_limit).
stack::Frame deep_frame;
// A return was taken: the value on its way out is the body's.
bool returning;

Cell* run_code;
bool run_broken;
bool run_framed;
uint32_t running;
std::vector<Program*> retired;

// The frame on top made as the general path makes a function's: its
// context's values at the frame, the frame taking returns; answers the
// body's block.
const Cell* open_frame() {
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

[[gnu::noinline]] Cell global(const Program& p, const Ins& in);

// An operand whole (a left one is never O_INT).
[[gnu::always_inline]] inline bool operand(const Program& p, uint8_t mode, uint32_t x, Cell* frame, Cell* c) {
    if (mode == O_INT) {
        *c = Cell{T_INTEGER, 0, x, 0};
        return true;
    }
    if (mode == O_EXPR)
        *c = exec(p, x, frame);
    else if (mode == O_LOCAL) [[likely]]
        *c = frame[x];
    else  // O_GLOBAL, in a loop's block
        *c = global(p, Ins{I_GLOBAL, 0, 0, 0, x, 0, 0});
    return cell::type(c) == T_INTEGER;  // false for a fall back too (type 0)
}

[[gnu::always_inline]] inline bool int_pair(const Program& p, const Ins& in, Cell* frame, Cell* l, int32_t* r) {
    Cell rc;
    if (!operand(p, in.count, in.a, frame, l) || !operand(p, in.rmode, in.b, frame, &rc)) return false;
    *r = cell::get_int(&rc);
    return true;
}

// A comparison as a branch's condition, without its logic! cell: 1 true, 0
// false, -1 a run that fell back.
[[gnu::always_inline]] inline int compare(const Program& p, const Ins& in, Cell* frame) {
    Cell lc;
    int32_t r;
    if (!int_pair(p, in, frame, &lc, &r)) return -1;
    int32_t l = cell::get_int(&lc);
    switch (in.int_op) {
    case prepared::INT_EQUAL: return l == r;
    case prepared::INT_NOT_EQUAL: return l != r;
    case prepared::INT_LESSER: return l < r;
    case prepared::INT_LESSER_OR_EQUAL: return l <= r;
    case prepared::INT_GREATER: return l > r;
    default: return l >= r;
    }
}

static Cell call(const Program& p, const Ins& in, Cell* frame) {
    const Program& q = *p.callees[in.a];
    if (++depth > depth_max || !attention::quiet() || stack_guard::stack_point() < stack_guard::evaluator_floor)
        [[unlikely]]
        return FELL_BACK;
    Cell* slots = stack::reg.top;
    const uint32_t* arg = p.lists.data() + in.b;
    for (uint32_t k = 0; k < in.count; k++) {
        Cell v = exec(p, arg[k], frame);
        TypeBit bit = TYPE_BITS.of[cell::type(&v)];
        if (fell_back(v) || !(typeset::words(&p.entries[in.c + k])[bit.word] & bit.mask)) [[unlikely]] {
            stack::reg.top = slots;
            return FELL_BACK;
        }
        slots[k] = v;
        stack::reg.top = slots + k + 1;
    }
    Cell out = exec(q, q.root, slots);
    stack::reg.top = slots;
    depth--;
    return out;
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
    if (!caught([&] { store_from_frame(run_code, uint32_t(cell::series_index(run_code))); }))
        return FELL_BACK;
    if (word_class(slot) != WORD_PUSH) run_broken = true;
    stack::reg.top = slot;
    return *slot;
}

// A set-word's store of a value without effects: computed first, and given
// to a word whose slot is found as the framed store would find it, where
// nothing could see the frame; anything else takes the frame.
[[gnu::noinline]] Cell set_word(const Program& p, const Ins& in, Cell* frame) {
    if (in.count) return set_framed(p, in, frame, nullptr);
    Cell v = exec(p, in.b, frame);
    if (fell_back(v)) return FELL_BACK;
    Cell* to = cell::type(&v) == T_UNSET ? nullptr
               : p.slots[in.a]        ? p.slots[in.a]
                                      : context::bound_slot<true>(&p.literals[in.a]);
    if (!to) return run_framed ? set_framed(p, in, frame, &v) : FELL_BACK;  // nothing done yet
    context::note_store(to);
    *to = v;
    if (word_class(&v) != WORD_PUSH) run_broken = true;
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

// A call of a framed body, as function_call makes it: its arguments,
// computed before (nothing done yet when one is refused), pushed in the
// callee's frame over its callable's cell, and function_body run, which
// runs the callee's program in that frame (or the general evaluator) and
// closes it; its value in the callable's cell. An error or an exit other
// than the callee's return travels from there as on the general path.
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
            function_body(fn, &name, f, in.count);
        });
    }
    if (!done) return FELL_BACK;
    stack::reg.top = slot;
    return *slot;
}

// The branch block of an if, either or unless that starts a statement, its
// block framed: made as take_block makes it, in the native's frame filled
// as the call fills it, the block run with its nesting level and as the
// current code, each statement compiled while what the program assumes
// holds (as run_effects runs a body's), the rest of the block through the
// general evaluator from the statement whose guard fails or that follows a
// moved epoch, a broken argument or a due safe point; the frame closed,
// the value in place of the call. An exit pending travels from there.
[[gnu::noinline]] Cell framed_branch(const Program& p, const Program::Branch& br, const Cell& condition, bool either,
                                     bool truth, const Ins& st, Cell* frame) {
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
    Cell* outer = run_code;
    const uint64_t stamp = node::epoch;
    const uint32_t* exprs = p.lists.data() + st.a;
    const uint32_t* starts = p.lists.data() + st.b;
    bool done = caught([&] {
        Nesting nesting(blk, code_buffer(blk));
        Cell code = *blk;
        CodeScope scope(&code);
        run_code = &code;
        for (uint32_t k = 0; k < st.count; k++) {
            uint32_t pos = starts[k];
            if (k && (node::epoch != stamp || run_broken || !attention::quiet())) {
                run(&code, pos, code_buffer(&code), slot);
                return;
            }
            cell::set_series_index(&code, pos);
            Cell v = exec(p, exprs[k], frame);
            if (fell_back(v)) {
                if (exits::pending()) return;
                stack::reg.top = slot;
                run(&code, pos, code_buffer(&code), slot);
                return;
            }
            *slot = v;
            stack::reg.top = slot;
            if (returning) break;
        }
    });
    run_code = outer;
    if (!done) return FELL_BACK;  // the exit travels
    stack::set_result(slot);
    stack::leave();
    stack::drop_below();
    Cell v = stack::reg.top[-1];
    stack::reg.top = at;
    return v;
}

// An if, either or unless with a block that has statements (I_BRANCH):
// its condition, then the block taken, framed or not (Program::Stmts).
[[gnu::noinline]] Cell branch(const Program& p, const Ins& in, Cell* frame) {
    const Program::Branch& br = p.branches[in.a];
    const Ins& plain = p.code[br.plain];
    Cell c = exec(p, plain.a, frame);
    if (fell_back(c) || cell::type(&c) == T_UNSET) return FELL_BACK;
    bool truth = logic::is_truthy(&c), either = plain.op == I_EITHER;
    if (!either && truth == bool(plain.count)) return Cell{T_NONE, 0, 0, 0};
    uint32_t stmts = either && !truth ? br.else_stmts : br.then_stmts;
    uint32_t block = either && !truth ? plain.c : plain.b;
    if (stmts == Program::NO_SET || !p.stmts[stmts].framed) return exec(p, block, frame);
    return framed_branch(p, br, c, either, truth, p.code[p.stmts[stmts].ins], frame);
}

// Kept out of exec, whose size the calls of the subset without effects pay
// for at every level.
[[gnu::noinline]] Cell set_local(const Program& p, const Ins& in, Cell* frame) {
    Cell v = exec(p, in.b, frame);
    if (cell::type(&v) == T_UNSET) return FELL_BACK;  // an exit's: the general path raises
    if (!fell_back(v)) frame[in.a] = v;
    return v;
}

[[gnu::noinline]] Cell global(const Program& p, const Ins& in) {
    const Cell* v = word_value(p, in.a);
    return v ? *v : FELL_BACK;
}

// break or continue: the turn ends with the exit pending (with no loop
// frame to take it, nothing is done: the general path raises).
[[gnu::noinline]] Cell exit_loop(const Ins& in) {
    stack::break_in_place(in.a != 0);
    return FELL_BACK;
}

// A field of the object an argument holds (arg/x), found as the object's
// path step finds it, from the path's cells as they are at each run: a
// value a word would simply push; anything else falls back.
[[gnu::noinline]] Cell arg_field(const Program& p, const Ins& in, const Cell* frame) {
    const Cell* path = &p.literals[in.b];
    SeriesBuffer* b = code_buffer(path);
    uint32_t start = uint32_t(cell::series_index(path));
    const Cell* object = frame + in.a;
    if (cell_count(b) != start + 2 || cell::type(object) != T_OBJECT) return FELL_BACK;
    const Cell* head = series::cells(b) + start;
    const Cell* element = head + 1;
    if (cell::type(head) != T_WORD || cell::word_context(head) != cell::callable_context(&p.fn) ||
        head->w3 != in.a || cell::type(element) != T_WORD)
        return FELL_BACK;
    Node ctx = cell::object_context(object);
    const Cell* cc = context::cell_of(ctx);
    if (context::is_on_stack(cc) || !context::has_values(cc)) return FELL_BACK;
    int32_t i = cell::word_context(element) == ctx ? int32_t(cell::word_index(element))
                                                    : context::lookup_word(ctx, cell::word_symbol(element), true);
    if (i < 0) return FELL_BACK;
    const Cell* v = context::value_at(ctx, i);
    return word_class(v) == WORD_PUSH ? *v : FELL_BACK;
}

Cell exec(const Program& p, uint32_t i, Cell* frame) {
    const Ins& in = p.code[i];
    switch (in.op) {
    case I_INT: return p.literals[in.b];
    case I_LOCAL: return frame[in.a];
    case I_ARITH: {
        Cell lc;
        int32_t r, v;
        if (!int_pair(p, in, frame, &lc, &r)) return FELL_BACK;
        int32_t l = cell::get_int(&lc);
        bool over = in.int_op == prepared::INT_ADD        ? __builtin_add_overflow(l, r, &v)
                    : in.int_op == prepared::INT_SUBTRACT ? __builtin_sub_overflow(l, r, &v)
                    : in.int_op == prepared::INT_MULTIPLY ? __builtin_mul_overflow(l, r, &v)
                                                          : !int_arith(prepared::INT_REMAINDER, l, r, &v);
        if (over) return FELL_BACK;
        return Cell{lc.header, lc.w1, uint32_t(v), lc.w3};
    }
    case I_COMPARE: {
        int v = compare(p, in, frame);
        if (v < 0) return FELL_BACK;
        return Cell{T_LOGIC, uint32_t(v), 0, 0};
    }
    case I_EITHER:
    case I_IF: {
        const Ins& ci = p.code[in.a];
        int v;
        if (ci.op == I_COMPARE) {
            v = compare(p, ci, frame);
        } else {
            Cell c = exec(p, in.a, frame);
            v = fell_back(c) || cell::type(&c) == T_UNSET ? -1 : int(logic::is_truthy(&c));
        }
        if (v < 0) return FELL_BACK;
        if (v != in.count) return exec(p, in.b, frame);
        if (in.op == I_EITHER) return exec(p, in.c, frame);
        return Cell{T_NONE, 0, 0, 0};
    }
    case I_CALL: return call(p, in, frame);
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
        Cell c = exec(p, in.a, frame);
        if (fell_back(c) || cell::type(&c) == T_UNSET) return FELL_BACK;
        return Cell{T_LOGIC, uint32_t(!logic::is_truthy(&c)), 0, 0};
    }
    case I_ZERO: {
        Cell c = exec(p, in.a, frame);
        if (cell::type(&c) != T_INTEGER) return FELL_BACK;  // a fall back too (type 0)
        return Cell{T_LOGIC, uint32_t(cell::get_int(&c) == 0), 0, 0};
    }
    case I_SET_LOCAL: return set_local(p, in, frame);
    case I_SET: return set_word(p, in, frame);
    case I_NATIVE: return native(p, in, frame);
    case I_BODY:
    case I_WHILE: return FELL_BACK;  // run by flat steps
    case I_GLOBAL: return global(p, in);
    case I_FIELD: return read_field(p, in.a);
    case I_SET_FIELD: return store_field(p, in, frame);
    case I_EXIT: return exit_loop(in);
    case I_ARG_FIELD: return arg_field(p, in, frame);
    case I_LIT: return p.literals[in.a];
    case I_ANSWER: return answer(p, in, frame);
    case I_NOT_OP: return guarded(p, in, frame);
    case I_SEQ: {
        const uint32_t* e = p.lists.data() + in.a;
        Cell out = FELL_BACK;
        for (uint32_t k = 0; k < in.count; k++) {
            out = exec(p, e[k], frame);
            if (fell_back(out)) break;
        }
        return out;
    }
    }
    return FELL_BACK;
}

// An integer operand of a loop block's statement read in line: a word's
// slot, a literal, a field's slot (where Fields: I_FIELD); else exec's.
// False when it falls back.
template <bool Fields>
[[gnu::always_inline]] inline bool int_leaf(const Program& p, uint8_t mode, uint32_t x, Cell* c) {
    if (mode == O_INT) {
        *c = Cell{T_INTEGER, 0, x, 0};
        return true;
    }
    if (Fields && mode == O_EXPR && p.code[x].op == I_FIELD) {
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
template <bool Fields>
[[gnu::always_inline]] inline bool int_operand(const Program& p, uint8_t mode, uint32_t x, Cell* c) {
    if (mode == O_EXPR) {
        const Ins& i = p.code[x];
        if (i.op == I_ARITH) return int_tree(p, i, c);
        if (i.op == I_ANSWER) {
            *c = answer(p, i, nullptr);
            return cell::type(c) == T_INTEGER;  // false for a fall back too (type 0)
        }
    }
    return int_leaf<Fields>(p, mode, x, c);
}

[[gnu::noinline]] bool int_tree(const Program& p, const Ins& in, Cell* c) {
    Cell rc;
    int32_t v;
    if (!int_operand<true>(p, in.count, in.a, c) || !int_operand<true>(p, in.rmode, in.b, &rc) ||
        !int_arith(prepared::IntOp(in.int_op), cell::get_int(c), cell::get_int(&rc), &v))
        return false;
    c->w2 = uint32_t(v);
    return true;
}

// An integer operand of a statement's operation: an operation of leaves
// read in line, a deeper one or an action's answer as int_tree reads them,
// or a leaf.
template <bool Fields>
[[gnu::always_inline]] inline bool int_value(const Program& p, uint8_t mode, uint32_t x, Cell* c) {
    if (mode == O_EXPR) {
        const Ins& in = p.code[x];
        if (in.op == I_ARITH && in.count != O_EXPR && in.rmode != O_EXPR) {
            Cell rc;
            int32_t v;
            if (!int_leaf<Fields>(p, in.count, in.a, c) || !int_leaf<Fields>(p, in.rmode, in.b, &rc) ||
                !int_arith(prepared::IntOp(in.int_op), cell::get_int(c), cell::get_int(&rc), &v))
                return false;
            c->w2 = uint32_t(v);
            return true;
        }
        if (in.op == I_ARITH || in.op == I_ANSWER) return int_operand<Fields>(p, mode, x, c);
    }
    return int_leaf<Fields>(p, mode, x, c);
}

// An integer operation whose operands int_value reads, in line: false
// when it falls back.
template <bool Fields>
[[gnu::always_inline]] inline bool int_operation(const Program& p, const Ins& v, Cell* c) {
    Cell rc;
    int32_t r;
    if (!int_value<Fields>(p, v.count, v.a, c) || !int_value<Fields>(p, v.rmode, v.b, &rc) ||
        !int_arith(prepared::IntOp(v.int_op), cell::get_int(c), cell::get_int(&rc), &r))
        return false;
    c->w2 = uint32_t(r);
    return true;
}

// A store of an integer operation on fields, words and literals into a
// field, in line; anything else through exec.
[[gnu::noinline]] Cell field_statement(const Program& p, const Ins& in, uint32_t i) {
    const Ins& v = p.code[in.b];
    if (v.op != I_ARITH) return exec(p, i, nullptr);
    Cell c;
    if (!int_operation<true>(p, v, &c)) return FELL_BACK;
    const Program::Path& f = p.paths[in.a];
    Cell* to = field_slot(p, f);
    if (!to) return FELL_BACK;
    set_field(to, f.mark, &c);
    return c;
}

// A statement of a loop's block: a store of an integer operation into a
// word found in place, or into a field, taken in line, anything else
// through exec.
Cell statement(const Program& p, uint32_t i) {
    const Ins& in = p.code[i];
    Cell* to;
    if (in.op == I_SET && !in.count && (to = p.slots[in.a]) != nullptr) [[likely]] {
        const Ins& v = p.code[in.b];
        if (v.op == I_ARITH) {
            Cell c;
            if (!int_operation<false>(p, v, &c)) return FELL_BACK;
            context::note_store(to);
            *to = c;
            return c;
        }
    }
    if (in.op == I_SET_FIELD) return field_statement(p, in, i);
    return exec(p, i, nullptr);
}

// The levels of `each` that fit in `left` besides `spare`.
uint32_t room(uint32_t left, uint32_t spare, uint32_t each) {
    return left <= spare ? 0 : (left - spare) / std::max(each, 1u);
}

// The calls a run may enter from the stacks' room now (see depth_max).
uint32_t depth_room(const Program& p) {
    uint32_t d = room(uint32_t(stack::reg.limit - stack::reg.top), 2 * VALUE_SPARE + p.reach.values, p.unit.values);
    d = std::min(d, room(uint32_t(stack::reg.call_limit - stack::reg.call_top), 2 * CALL_SPARE + p.reach.frames,
                         p.unit.frames));
    return std::min(d, room(MAX_NESTING - eval_state.nesting, 1 + p.reach.levels, p.unit.levels));
}

EffectsRun::~EffectsRun() {
    if (--running == 0 && !retired.empty()) {
        for (Program* q : retired) delete q;
        retired.clear();
    }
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
[[gnu::noinline]] bool run_effects(const Program& p) {
    if (attention::now() & ~(attention::GC_STRESS | attention::COLLECT_REQUESTED)) return false;
    if (nesting_full()) return false;  // the general path raises at the body's entry
    Cell* base = stack::reg.base;
    const Ins& in = p.code[p.body];
    const uint32_t* exprs = p.lists.data() + in.a;
    const uint32_t* starts = p.lists.data() + in.b;
    Cell* slot = stack::reg.top;
    deep_limit = reinterpret_cast<stack::Frame*>(UINTPTR_MAX);
    depth_max = p.plain_calls ? depth_room(p) : 0;
    run_top = slot;
    const uint64_t stamp = node::epoch;
    if (!p.opens) {
        run_framed = false;
        for (uint32_t k = 0; k < in.count; k++) {
            if (node::epoch != stamp) return rest_in_frame(starts[k], slot);  // a store replaced a callable
            depth = 0;
            Cell v = exec(p, exprs[k], base);
            if (fell_back(v)) {
                stack::reg.top = slot;
                deep_limit = stack::reg.call_top;
                deep_frame = deep_limit[-1];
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
    run_code = &code;
    run_broken = false;
    run_framed = true;
    for (uint32_t k = 0; k < in.count; k++) {
        uint32_t pos = starts[k];
        if (k && (node::epoch != stamp || run_broken || !attention::quiet())) return rest(&code, pos, slot);
        cell::set_series_index(&code, pos);
        depth = 0;
        Cell v = exec(p, exprs[k], base);
        if (fell_back(v)) {
            if (exits::pending()) return true;
            stack::reg.top = slot;
            deep_limit = stack::reg.call_top;
            deep_frame = deep_limit[-1];
            return rest(&code, pos, slot);
        }
        *slot = v;
        stack::reg.top = slot;
        if (returning) break;
    }
    returning = false;
    stack::set_result(slot);
    if (is_tracing())  // the body started a trace
        emit_event(EV_EPILOG, function::extra(fn) + function::EXTRA_BODY, 0, fn, stack::reg.base);
    return true;
}

}  // namespace internal

using namespace internal;

uint32_t enter(const Cell* fn, uint32_t args) {
    if (stack::reg.call_top > deep_limit) [[unlikely]] {
        // Still below the body that fell back, while its frame stands.
        const stack::Frame* f = deep_limit - 1;
        if (f->function_context == deep_frame.function_context && f->saved_base == deep_frame.saved_base)
            return NOT_RUN;
        deep_limit = reinterpret_cast<stack::Frame*>(UINTPTR_MAX);
    }
    Program*& entry = programs.entry(cell::callable_extra(fn));
    if (!entry) {  // the first run: compiled at the second
        entry = new Program;
        entry->runs = 1;
        return NOT_RUN;
    }
    Program* p = entry;
    if (p->epoch != node::epoch) {
        if (!p->made && ++p->runs < 2) return NOT_RUN;
        bool first = !p->made;
        session_for(fn);
        // A body with effects or a return takes its second run the general
        // way, which prepares its block: the forms answer a call of a body
        // they can take without its frame before the call reaches its
        // program.
        if (first) return NOT_RUN;
    }
    return p->ok ? run_body(*p, args) : NOT_RUN;
}

uint32_t run_body(const Program& p, uint32_t args) {
    Cell* base = stack::reg.base;
    if (args != p.args) return NOT_RUN;
    for (uint32_t k = 0; k < args; k++)
        if (word_class(base + k) != WORD_PUSH) return NOT_RUN;
    if (p.framed) return run_effects(p) ? RAN_IN_FRAME : NOT_RUN;
    deep_limit = reinterpret_cast<stack::Frame*>(UINTPTR_MAX);
    run_top = stack::reg.top;
    depth = 0;
    depth_max = depth_room(p);
    Cell result = exec(p, p.root, base);
    if (fell_back(result)) {
        stack::reg.top = run_top;
        deep_limit = stack::reg.call_top;
        deep_frame = deep_limit[-1];
        return NOT_RUN;
    }
    *base = result;
    return RAN;
}

void forget() {
    if (running) {  // programs still running are freed when the outermost ends
        for (Node n : programs.made) {
            if (programs.by_node[n]) retired.push_back(programs.by_node[n]);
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
