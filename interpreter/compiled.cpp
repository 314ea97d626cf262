// Compiled function bodies: the compiler from a body's cells and the runner
// (see compiled.h for what a program assumes and how a run falls back).
#include "interpreter/compiled.h"

#include <cstdlib>
#include <vector>

#include "interpreter/eval_forms_internal.h"
#include "kernel/stack_guard.h"

namespace zel {
namespace interp {
namespace compiled {

namespace {

enum Op : uint8_t { I_INT, I_LOCAL, I_ARITH, I_COMPARE, I_EITHER, I_IF, I_CALL, I_SEQ };

// One instruction; its operands are other instructions named by index, or
// a run of such indexes in Program::lists (a call's arguments, a block's
// expressions).
// An operator's operands are read in place when they are leaves: `lmode`
// and `rmode` say whether a and b name an instruction (O_EXPR), a frame slot
// (O_LOCAL) or hold the integer itself (O_INT).
enum Operand : uint8_t { O_EXPR, O_LOCAL, O_INT };

struct Ins {
    uint8_t op, int_op, count, rmode;
    uint32_t a, b, c;
};

struct Program {
    std::vector<Ins> code;
    std::vector<uint32_t> lists;
    std::vector<Cell> names;  // the words calls are made by (a frame records one)
    std::vector<Cell> entries;  // each call's argument entries, 4 a call: its types are checked
    uint32_t root = 0;
    Node extra = 0;           // the function's extra node: which function this is
    Node ctx = 0;
    uint32_t args = 0;
    uint64_t epoch = 0;       // node::epoch when made; 0: none made
    uint32_t runs = 0;
    bool ok = false;
    bool compiling = false;
};

// Programs by function, direct mapped. Callers name their callees' programs
// by slot; a slot given to another function counts the epoch, so that no
// caller runs a stale slot.
Program programs[SLOTS];

// Measurement modes (ZEL_COMPILED): 0 off, 1 no check per call (wrong: the
// bound), 2 the checks a call needs (depth, room, attention), 3 those and a
// call frame pushed and popped per call, 4 those and the context's values
// set and put back per call (eager frames).
int mode() {
    static int m = [] {
        const char* s = std::getenv("ZEL_COMPILED");
        return s ? std::atoi(s) : 2;
    }();
    return m;
}


struct Compiler {
    Program& p;
    int depth;
    bool failed = false;

    uint32_t emit(Ins i) {
        p.code.push_back(i);
        return uint32_t(p.code.size() - 1);
    }
    void fail() { failed = true; }

    // A block's cells from its index, marked run so that a writer counts the
    // epoch.
    const Cell* cells_of(const Cell* block, uint32_t* count) {
        SeriesBuffer* b = code_buffer(block);
        b->flags |= SER_RAN;
        uint32_t index = uint32_t(cell::series_index(block));
        uint32_t n = cell_count(b);
        *count = index < n ? n - index : 0;
        return series::cells(b) + index;
    }

    uint32_t block(const Cell* blk) {
        uint32_t n;
        const Cell* c = cells_of(blk, &n);
        if (n == 0) { fail(); return 0; }
        std::vector<uint32_t> exprs;
        uint32_t pos = 0;
        while (pos < n && !failed) exprs.push_back(expression(c, n, &pos));
        if (failed) return 0;
        if (exprs.size() == 1) return exprs[0];
        if (exprs.size() > 255) { fail(); return 0; }
        uint32_t start = uint32_t(p.lists.size());
        p.lists.insert(p.lists.end(), exprs.begin(), exprs.end());
        return emit(Ins{I_SEQ, 0, uint8_t(exprs.size()), 0, start, 0, 0});
    }

    uint32_t expression(const Cell* c, uint32_t n, uint32_t* pos) {
        uint32_t left = primary(c, n, pos);
        while (!failed && *pos < n && cell::type(c + *pos) == T_WORD) {
            const Cell* v = lookup(c + *pos);
            if (!v || cell::type(v) != T_OP) break;
            prepared::IntOp op = int_op_of(memo_operator(v));
            if (op == prepared::INT_NONE || op == prepared::INT_REMAINDER) { fail(); return 0; }
            ++*pos;
            uint32_t right = primary(c, n, pos);
            if (failed) return 0;
            bool compare = op >= prepared::INT_EQUAL;
            uint8_t lmode = O_EXPR, rmode = O_EXPR;
            uint32_t l = left, r = right;
            leaf(&lmode, &l);
            leaf(&rmode, &r);
            left = emit(Ins{uint8_t(compare ? I_COMPARE : I_ARITH), uint8_t(op), lmode, rmode, l, r, 0});
        }
        return left;
    }

    // The value of a word that is not a local, where one that counts the
    // epoch when it is stored over can hold it: a context whose values are
    // on the value stack (another function's) is swapped whole by its calls,
    // which count nothing. Null for a local and for those.
    const Cell* lookup(const Cell* w) {
        Node ctx = cell::word_context(w);
        if (ctx == p.ctx || ctx == 0) return nullptr;
        const Cell* cc = context::cell_of(ctx);
        if (ctx != context::global_values.context && (cell::context_values(cc) == 0 || context::is_on_stack(cc)))
            return nullptr;
        return context::bound_slot(w);
    }

    // An operand that is a literal or a local is taken in place (the
    // instruction made for it stays unused).
    void leaf(uint8_t* mode, uint32_t* x) {
        const Ins& i = p.code[*x];
        if (i.op == I_INT) *mode = O_INT, *x = i.a;
        else if (i.op == I_LOCAL) *mode = O_LOCAL, *x = i.a;
    }

    uint32_t primary(const Cell* c, uint32_t n, uint32_t* pos) {
        if (*pos >= n) { fail(); return 0; }
        const Cell* at = c + (*pos)++;
        switch (cell::type(at)) {
        case T_INTEGER: return emit(Ins{I_INT, 0, 0, 0, at->w2, 0, 0});
        case T_PAREN: {
            uint32_t m;
            const Cell* pc = cells_of(at, &m);
            uint32_t ppos = 0;
            uint32_t e = expression(pc, m, &ppos);
            if (ppos != m) fail();
            return e;
        }
        case T_WORD: break;
        default: fail(); return 0;
        }
        if (cell::word_context(at) == p.ctx) {
            uint32_t index = at->w3;
            if (index >= p.args) { fail(); return 0; }
            return emit(Ins{I_LOCAL, 0, 0, 0, index, 0, 0});
        }
        const Cell* v = lookup(at);
        if (!v) { fail(); return 0; }
        if (cell::type(v) == T_NATIVE &&
            (cell::callable_index(v) == NAT_either || cell::callable_index(v) == NAT_if)) {
            bool either = cell::callable_index(v) == NAT_either;
            uint32_t cond = expression(c, n, pos);
            if (failed || *pos + (either ? 2 : 1) > n) { fail(); return 0; }
            const Cell* t = c + (*pos)++;
            if (cell::type(t) != T_BLOCK) { fail(); return 0; }
            uint32_t then_ = block(t);
            uint32_t else_ = 0;
            if (either) {
                const Cell* e = c + (*pos)++;
                if (cell::type(e) != T_BLOCK) { fail(); return 0; }
                else_ = block(e);
            }
            return emit(Ins{uint8_t(either ? I_EITHER : I_IF), 0, 0, 0, cond, then_, else_});
        }
        if (cell::type(v) == T_FUNCTION) {
            int32_t args = list_memo_of(v).plain_args;
            if (args < 0 || args > 4) { fail(); return 0; }
            uint32_t callee = program_for(v, depth + 1);
            if (callee == SLOTS) { fail(); return 0; }
            uint32_t arg[4];
            for (int32_t k = 0; k < args && !failed; k++) arg[k] = expression(c, n, pos);
            if (failed) return 0;
            uint32_t start = uint32_t(p.lists.size());
            p.lists.insert(p.lists.end(), arg, arg + args);
            p.names.push_back(*at);
            const Cell* e = series::cells(node::buffer(list_memo_of(v).list));
            for (int32_t k = 0; k < 4; k++) p.entries.push_back(k < args ? e[k] : Cell{});
            return emit(Ins{I_CALL, 0, uint8_t(args), 0, callee, start, uint32_t(p.names.size() - 1)});
        }
        fail();
        return 0;
    }

    static uint32_t program_for(const Cell* fn, int depth);
};

bool compile(Program& p, const Cell* fn, int depth) {
    Cell* cc = context::cell_of(cell::callable_context(fn));
    const Cell* body = function::extra(fn) + function::EXTRA_BODY;
    int32_t args = list_memo_of(fn).plain_args;
    if (depth > 8 || cell::type(body) != T_BLOCK || args < 0 || cell::context_stack_count(cc) != uint32_t(args) ||
        (fn->header & (HDR_TRACE_OFF | HDR_TRACE_ON)) || (cc->header & LIBRARY_CONTEXT))
        return false;
    p.code.clear();
    p.lists.clear();
    p.names.clear();
    p.entries.clear();
    p.ctx = cell::callable_context(fn);
    p.args = uint32_t(args);
    p.compiling = true;
    Compiler c{p, depth};
    p.root = c.block(body);
    p.compiling = false;
    return !c.failed;
}

// The slot of fn's program, made now when it has none that holds; SLOTS
// when it cannot be compiled.
uint32_t Compiler::program_for(const Cell* fn, int depth) {
    Node extra = cell::callable_extra(fn);
    uint32_t s = slot_of(extra);
    Program& p = programs[s];
    if (p.extra == extra && (p.compiling || p.epoch == node::epoch)) return p.ok ? s : (p.compiling ? s : SLOTS);
    if (p.compiling) return SLOTS;  // another function's compile holds the slot
    if (p.extra != extra && p.extra) node::code_changed();
    p.extra = extra;
    p.ok = compile(p, fn, depth);
    p.epoch = node::epoch;
    return p.ok ? s : SLOTS;
}

thread_local uint32_t depth = 0;

// A run's values are returned whole, in registers; a cell of type 0 (no
// type has it) says the run falls back.
constexpr Cell FELL_BACK{0, 0, 0, 0};
inline bool fell_back(const Cell& c) { return c.header == 0; }

template <int m>
Cell exec(const Program& p, uint32_t i, Cell* frame);

inline void pop_frame_to(stack::Frame* f) {
    stack::reg.call_top = f;
    stack::reg.base = stack::reg.bottom + f->saved_base;
}

template <int m>
[[gnu::always_inline]] inline bool operand(const Program& p, uint8_t mode, uint32_t x, Cell* frame, int32_t* v) {
    if (mode == O_INT) {
        *v = int32_t(x);
        return true;
    }
    Cell c = mode == O_EXPR ? exec<m>(p, x, frame) : frame[x];
    if (cell::type(&c) != T_INTEGER) return false;  // a fall back too (type 0)
    *v = cell::get_int(&c);
    return true;
}

template <int m>
[[gnu::always_inline]] inline bool int_pair(const Program& p, const Ins& in, Cell* frame, int32_t* l, int32_t* r) {
    return operand<m>(p, in.count, in.a, frame, l) && operand<m>(p, in.rmode, in.b, frame, r);
}

// A comparison as a branch's condition, without its logic! cell: 1 true, 0
// false, -1 a run that fell back.
template <int m>
[[gnu::always_inline]] inline int compare(const Program& p, const Ins& in, Cell* frame) {
    int32_t l, r;
    if (!int_pair<m>(p, in, frame, &l, &r)) return -1;
    switch (in.int_op) {
    case prepared::INT_EQUAL: return l == r;
    case prepared::INT_NOT_EQUAL: return l != r;
    case prepared::INT_LESSER: return l < r;
    case prepared::INT_LESSER_OR_EQUAL: return l <= r;
    case prepared::INT_GREATER: return l > r;
    default: return l >= r;
    }
}

template <int m>
Cell call(const Program& p, const Ins& in, Cell* frame) {
    const Program& q = programs[in.a];
    Cell* slots = stack::reg.top;
    if (m >= 2) {
        if (slots + VALUE_SPARE + 8 >= stack::reg.limit ||
            stack::reg.call_top + CALL_SPARE + depth >= stack::reg.call_limit ||
            eval_state.nesting + 3 * depth >= MAX_NESTING || !attention::quiet() ||
            stack_guard::stack_point() < stack_guard::evaluator_floor) [[unlikely]]
            return FELL_BACK;
    }
    Cell* base = slots;
    stack::Frame* f = nullptr;
    if (m >= 3) {
        stack::push(&statics::none_cell);  // the callee's cell, where a general call leaves its result
        f = stack::push_frame(&p.names[in.c], stack::KIND_FUNCTION | stack::INTERPRETED, q.ctx, 0);
        base = stack::reg.top;
    }
    const uint32_t* arg = p.lists.data() + in.b;
    for (uint32_t k = 0; k < in.count; k++) {
        Cell v = exec<m>(p, arg[k], frame);
        TypeBit bit = TYPE_BITS.of[cell::type(&v)];
        if (fell_back(v) || !(typeset::words(&p.entries[in.c * 4 + k])[bit.word] & bit.mask)) [[unlikely]] {
            if (f) pop_frame_to(f);
            stack::reg.top = slots;
            return FELL_BACK;
        }
        base[k] = v;
        stack::reg.top = base + k + 1;
    }
    Cell* cc = nullptr;
    uint32_t saved = 0;
    if (m >= 4) {  // eager frames, measured only: the context's values set and put back per call
        cc = context::cell_of(q.ctx);
        saved = cell::context_values(cc);
        cell::set_context_values(cc, stack::index_of(base));
    }
    depth++;
    Cell out = exec<m>(q, q.root, base);
    depth--;
    if (cc) cell::set_context_values(cc, saved);
    if (f) pop_frame_to(f);
    stack::reg.top = slots;
    return out;
}

template <int m>
Cell exec(const Program& p, uint32_t i, Cell* frame) {
    const Ins& in = p.code[i];
    switch (in.op) {
    case I_INT: return Cell{T_INTEGER, 0, in.a, 0};
    case I_LOCAL: return frame[in.a];
    case I_ARITH: {
        int32_t l, r, v;
        if (!int_pair<m>(p, in, frame, &l, &r)) return FELL_BACK;
        bool over = in.int_op == prepared::INT_ADD        ? __builtin_add_overflow(l, r, &v)
                    : in.int_op == prepared::INT_SUBTRACT ? __builtin_sub_overflow(l, r, &v)
                                                          : __builtin_mul_overflow(l, r, &v);
        if (over) return FELL_BACK;
        return Cell{T_INTEGER, 0, uint32_t(v), 0};
    }
    case I_COMPARE: {
        int v = compare<m>(p, in, frame);
        if (v < 0) return FELL_BACK;
        return Cell{T_LOGIC, uint32_t(v), 0, 0};
    }
    case I_EITHER:
    case I_IF: {
        const Ins& ci = p.code[in.a];
        int v;
        if (ci.op == I_COMPARE) {
            v = compare<m>(p, ci, frame);
        } else {
            Cell c = exec<m>(p, in.a, frame);
            v = cell::type(&c) == T_LOGIC ? int(cell::get_logic(&c)) : -1;
        }
        if (v < 0) return FELL_BACK;
        if (v) return exec<m>(p, in.b, frame);
        if (in.op == I_EITHER) return exec<m>(p, in.c, frame);
        return Cell{T_NONE, 0, 0, 0};
    }
    case I_CALL: return call<m>(p, in, frame);
    case I_SEQ: {
        const uint32_t* e = p.lists.data() + in.a;
        Cell out = FELL_BACK;
        for (uint32_t k = 0; k < in.count; k++) {
            out = exec<m>(p, e[k], frame);
            if (fell_back(out)) break;
        }
        return out;
    }
    }
    return FELL_BACK;
}

}  // namespace

bool run_body(const Cell* fn, uint32_t args) {
    int m = mode();
    if (!m) return false;
    Node extra = cell::callable_extra(fn);
    uint32_t s = slot_of(extra);
    Program& p = programs[s];
    if (p.extra != extra || p.epoch != node::epoch) [[unlikely]] {
        if (p.extra != extra) {
            if (p.compiling) return false;
            if (p.extra) node::code_changed();
            p = Program{};
            p.extra = extra;
        }
        if (++p.runs < 2) {
            p.epoch = 0;
            return false;
        }
        if (p.compiling) return false;
        p.ok = compile(p, fn, 0);
        p.epoch = node::epoch;
    }
    if (!p.ok || args != p.args) {
        refused[s] = Refused{extra, p.epoch};
        return false;
    }
    depth = 0;
    Cell result = m == 1   ? exec<1>(p, p.root, stack::reg.base)
                  : m == 3 ? exec<3>(p, p.root, stack::reg.base)
                  : m == 4 ? exec<4>(p, p.root, stack::reg.base)
                           : exec<2>(p, p.root, stack::reg.base);
    if (fell_back(result)) return false;
    *stack::reg.base = result;
    return true;
}

}  // namespace compiled
}  // namespace interp
}  // namespace zel
