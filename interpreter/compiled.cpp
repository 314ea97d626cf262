// Compiled function bodies: the compiler from a body's cells, the checks of
// a program whose epoch moved, and the runner (see compiled.h for what a
// program assumes and how a run falls back).
#include "interpreter/compiled.h"

#include <algorithm>
#include <vector>

#include "interpreter/eval_forms_internal.h"
#include "kernel/stack_guard.h"

namespace zel {
namespace interp {
namespace compiled {

namespace {

enum Op : uint8_t { I_INT, I_LOCAL, I_ARITH, I_COMPARE, I_EITHER, I_IF, I_CALL, I_SEQ, I_NOT, I_ZERO };

// An operator's operands are read in place when they are leaves: `count`
// (the left operand's mode) and `rmode` say whether a and b name an
// instruction (O_EXPR), a frame slot (O_LOCAL) or hold the integer itself
// (O_INT). A call: count its arguments, a its callee (Program::callees), b
// the start of its arguments in lists, c its entries (4 a call). A branch:
// a its condition, b and c its blocks (`unless`: I_IF with count 1). `not`
// and `zero?`: a their argument. A sequence: count expressions from a
// in lists.
enum Operand : uint8_t { O_EXPR, O_LOCAL, O_INT };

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

    uint32_t emit(Ins i) {
        p.code.push_back(i);
        return uint32_t(p.code.size() - 1);
    }
    void fail() { failed = true; }

    // A block's cells from its index, marked and recorded.
    const Cell* cells_of(const Cell* block, uint32_t* count) {
        SeriesBuffer* b = code_buffer(block);
        if (!(b->flags & SER_COMPILED)) {
            b->flags |= SER_COMPILED;
            marks++;
        }
        p.blocks.push_back(Program::Block{cell::series_node(block), b->head, b->tail});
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

    uint32_t block(const Cell* blk) {
        if (++level > MAX_LEVELS) {
            fail();
            return 0;
        }
        uint32_t n;
        const Cell* c = cells_of(blk, &n);
        std::vector<uint32_t> exprs;
        uint32_t pos = 0;
        while (pos < n && !failed) exprs.push_back(expression(c, n, &pos));
        level--;
        if (failed || exprs.empty() || exprs.size() > 255) {
            fail();
            return 0;
        }
        if (exprs.size() == 1) return exprs[0];
        uint32_t start = uint32_t(p.lists.size());
        p.lists.insert(p.lists.end(), exprs.begin(), exprs.end());
        return emit(Ins{I_SEQ, 0, uint8_t(exprs.size()), 0, start, 0, 0});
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
            const Cell* v = named(c + *pos);
            if (!v || (cell::type(v) != T_OP && !context::CODE_VALUES.of[cell::type(v)])) {
                fail();
                return 0;
            }
            if (cell::type(v) != T_OP) break;
            prepared::IntOp op = int_op_of(memo_operator(v));
            // A branch's literal block is the operator's left operand on the
            // general path.
            if (block_last || op == prepared::INT_NONE || op == prepared::INT_REMAINDER) {
                fail();
                return 0;
            }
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

    // An operand that is an argument, or a right operand that is a
    // literal, is taken in place (the instruction made for it stays
    // unused). A left operand is read whole: an arithmetic result takes its
    // header (a new-line mark), as the general path's does.
    void leaf(uint8_t* mode, uint32_t* x, bool right) {
        const Ins& i = p.code[*x];
        if (i.op == I_INT && right) *mode = O_INT, *x = i.a;
        else if (i.op == I_LOCAL) *mode = O_LOCAL, *x = i.a;
    }

    uint32_t primary(const Cell* c, uint32_t n, uint32_t* pos, bool* block_last) {
        *block_last = false;
        if (*pos >= n) {
            fail();
            return 0;
        }
        const Cell* at = c + (*pos)++;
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
        default: fail(); return 0;
        }
        if (cell::word_context(at) == ctx) {
            uint32_t index = at->w3;
            if (index >= p.args) {
                fail();
                return 0;
            }
            return emit(Ins{I_LOCAL, 0, 0, 0, index, 0, 0});
        }
        const Cell* found = named(at);
        if (!found) {
            fail();
            return 0;
        }
        Cell v = *found;  // making an argument list (below) may move the slot
        uint32_t native = cell::type(&v) == T_NATIVE ? cell::callable_index(&v) : 0;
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
            uint32_t then_ = block(t);
            uint32_t else_ = 0;
            if (either) {
                const Cell* e = c + (*pos)++;
                if (cell::type(e) != T_BLOCK) {
                    fail();
                    return 0;
                }
                else_ = block(e);
            }
            *block_last = true;
            return emit(Ins{uint8_t(either ? I_EITHER : I_IF), 0, uint8_t(native == NAT_unless), 0, cond, then_, else_});
        }
        if (cell::type(&v) == T_FUNCTION) {
            const ListMemo& memo = list_memo_of(&v);
            int32_t args = memo.plain_args;
            if (args < 0 || args > 4) {
                fail();
                return 0;
            }
            Cell entries[4] = {};
            const Cell* e = series::cells(node::buffer(memo.list));
            for (int32_t k = 0; k < args; k++) {
                // What a word would not simply push sends the run back: an
                // argument is read as a plain value.
                entries[k] = e[k];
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

void compile(Program& p) {
    p.made = true;
    p.own_ok = false;
    p.code.clear();
    p.lists.clear();
    p.entries.clear();
    p.callees.clear();
    p.names.clear();
    p.blocks.clear();
    p.literals.clear();
    p.sites.clear();
    p.peak = Program::Cost{};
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
    p.root = c.block(&b);
    p.own_ok = !c.failed;
    p.marks = marks;
}

// What the program read is as it was: its blocks marked at their extent,
// its words holding the same values, its context of the same size.
bool holds(const Program& p) {
    Node ctx = cell::callable_context(&p.fn);
    if (cell::context_stack_count(context::cell_of(ctx)) != p.ctx_count) return false;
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
    compile(*p);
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
    if (++session_id == 0) session_id = 1;
    session.clear();
    worklist.clear();
    Program* top = visit(fn);
    while (!worklist.empty()) {
        Program* p = worklist.back();
        worklist.pop_back();
        settle(p);
    }
    for (Program* p : session)
        if (p->epoch != node::epoch) p->ok = p->own_ok;
    for (bool changed = true; changed;) {
        changed = false;
        for (Program* p : session) {
            if (!p->ok) continue;
            for (const Program* q : p->callees) {
                if (!q->ok) {
                    p->ok = false;
                    changed = true;
                    break;
                }
            }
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
    for (Program* p : session) p->epoch = node::epoch;
    session.clear();
    return top;
}

// ---- the runner ----------------------------------------------------------------------

// The calls entered, and how many the stacks and the nesting surely have
// room for on the general path: at most Program::unit a level below
// Program::reach, whatever the calls of the run.
uint32_t depth, depth_max;
Cell* run_top;
// The frame of the body that fell back last (see deep_limit).
stack::Frame deep_frame;

// A run's values are returned whole, in registers; a cell of type 0 (no
// type has it) says the run falls back.
constexpr Cell FELL_BACK{0, 0, 0, 0};
inline bool fell_back(const Cell& c) { return c.header == 0; }

Cell exec(const Program& p, uint32_t i, Cell* frame);

// An operand whole (a left one is never O_INT).
[[gnu::always_inline]] inline bool operand(const Program& p, uint8_t mode, uint32_t x, Cell* frame, Cell* c) {
    if (mode == O_INT) {
        *c = Cell{T_INTEGER, 0, x, 0};
        return true;
    }
    *c = mode == O_EXPR ? exec(p, x, frame) : frame[x];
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

Cell call(const Program& p, const Ins& in, Cell* frame) {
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
                                                          : __builtin_mul_overflow(l, r, &v);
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
            v = fell_back(c) ? -1 : int(logic::is_truthy(&c));
        }
        if (v < 0) return FELL_BACK;
        if (v != in.count) return exec(p, in.b, frame);
        if (in.op == I_EITHER) return exec(p, in.c, frame);
        return Cell{T_NONE, 0, 0, 0};
    }
    case I_CALL: return call(p, in, frame);
    case I_NOT: {
        Cell c = exec(p, in.a, frame);
        if (fell_back(c)) return FELL_BACK;
        return Cell{T_LOGIC, uint32_t(!logic::is_truthy(&c)), 0, 0};
    }
    case I_ZERO: {
        Cell c = exec(p, in.a, frame);
        if (cell::type(&c) != T_INTEGER) return FELL_BACK;  // a fall back too (type 0)
        return Cell{T_LOGIC, uint32_t(cell::get_int(&c) == 0), 0, 0};
    }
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

// The levels of `each` that fit in `left` besides `spare`.
uint32_t room(uint32_t left, uint32_t spare, uint32_t each) {
    return left <= spare ? 0 : (left - spare) / std::max(each, 1u);
}

}  // namespace

bool enter(const Cell* fn, uint32_t args) {
    if (stack::reg.call_top > deep_limit) [[unlikely]] {
        // Still below the body that fell back, while its frame stands.
        const stack::Frame* f = deep_limit - 1;
        if (f->function_context == deep_frame.function_context && f->saved_base == deep_frame.saved_base)
            return false;
        deep_limit = reinterpret_cast<stack::Frame*>(UINTPTR_MAX);
    }
    Program*& entry = programs.entry(cell::callable_extra(fn));
    if (!entry) {  // the first run: compiled at the second
        entry = new Program;
        entry->runs = 1;
        return false;
    }
    Program* p = entry;
    if (p->epoch != node::epoch) {
        if (!p->made && ++p->runs < 2) return false;
        session_for(fn);
    }
    return p->ok && run_body(*p, args);
}

bool run_body(const Program& p, uint32_t args) {
    Cell* base = stack::reg.base;
    if (args != p.args) return false;
    for (uint32_t k = 0; k < args; k++)
        if (word_class(base + k) != WORD_PUSH) return false;
    deep_limit = reinterpret_cast<stack::Frame*>(UINTPTR_MAX);
    run_top = stack::reg.top;
    depth = 0;
    depth_max = room(uint32_t(stack::reg.limit - run_top), 2 * VALUE_SPARE + p.reach.values, p.unit.values);
    depth_max = std::min(depth_max, room(uint32_t(stack::reg.call_limit - stack::reg.call_top),
                                         2 * CALL_SPARE + p.reach.frames, p.unit.frames));
    depth_max = std::min(depth_max, room(MAX_NESTING - eval_state.nesting, 1 + p.reach.levels, p.unit.levels));
    Cell result = exec(p, p.root, base);
    if (fell_back(result)) {
        stack::reg.top = run_top;
        deep_limit = stack::reg.call_top;
        deep_frame = deep_limit[-1];
        return false;
    }
    *base = result;
    return true;
}

void forget() {
    programs.forget();
    session.clear();
    worklist.clear();
}

}  // namespace compiled
}  // namespace interp
}  // namespace zel
