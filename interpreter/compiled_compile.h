// The compiler of compiled programs, shared by its two files:
// compiled_compile.cpp (what is compiled; blocks, statements, expressions and
// stores) and compiled_compile_operands.cpp (primaries: values, words,
// paths, calls of natives, actions, routines and functions, branches,
// builds). One Compiler makes one program (compile, compile_block).
#pragma once

#include <algorithm>
#include <cstdint>

#include "interpreter/compiled_internal.h"
#include "interpreter/eval_blocks_internal.h"

namespace zel {
namespace interp {
namespace compiled {

namespace internal {

// An I_NATIVE that a body run without its frame may make as I_PUT_QUIET:
// a put, a clear, an append, a case change or a map's remove/key of as
// many arguments as its fast path takes.
inline bool quiet_change(const Ins& in) {
    const detail::FastKind k = detail::FastKind(in.int_op);
    return (k == detail::FAST_PUT || k == detail::FAST_CLEAR || k == detail::FAST_APPEND || k == detail::FAST_CASE ||
            k == detail::FAST_REMOVE_KEY || k == detail::FAST_POKE || k == detail::FAST_INSERT) &&
           in.count == detail::changing_arity(detail::Fast{k, in.rmode});
}

// The arguments of a call laid out as I_ANSWER's are computed without any
// call or store.
bool quiet_arguments(const Program& p, const Ins& in);
// A pure call's (I_PURE's) arguments may call bodies of functions: each
// such call is one that may not be framed, so that a session finding its
// body with effects refuses the program (the pure call would make them
// again where it fell back). Run once a body compiled.
void plain_pure_calls(Program& p);

// Nesting of parens and branch blocks in one body that the compiler follows
// (its recursion and the runner's within a body).
constexpr uint32_t MAX_LEVELS = 32;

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
    // The next primary is an argument of a call made in its frame (nested
    // calls, compiled_compile_operands.cpp); the calls whose arguments are
    // being compiled so; the index of the block whose statements are.
    bool nested = false;
    uint32_t nest_depth = 0;
    uint32_t block_index = 0;
    // The next primary starts a statement of a body or a loop block's own
    // statement (or is such a statement's set-word's value): a call there whose arguments are calls of
    // functions may take them framed (nest_site); nest_call carries that
    // from primary to native_call.
    bool nest_ok = false, nest_call = false;
    // The next primary is the right operand of an operand site in a body:
    // an if, either or unless there takes statements in its blocks (its
    // site then framed where its block is).
    bool operand_branch = false;
    // The next primary is the right operand of an operator in a body's
    // statement (or in a set-word's value starting one) whose left
    // operand made no call: a method's call (o/f) there is an I_METHOD
    // run only where the body runs without its frame (METHOD_OPERAND).
    bool method_operand = false;
    uint32_t method_count = 0;  // method calls compiled (I_METHOD)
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
    // set-word's value (an answer without its frame, not a change, stored
    // as set_framed stores a value), its arguments leaves (nothing computed while the
    // set-word's frame would stand).
    bool native_in_line(uint32_t x) const {
        const Ins& v = p.code[x];
        if (v.op != I_NATIVE || changing_arity(Fast{FastKind(v.int_op), v.rmode})) return false;
        for (uint32_t k = 0; k < v.count; k++)
            if (p.lists[v.b + 3 * k] == O_EXPR) return false;
        return true;
    }

    // The cells and frames the general path holds at a call (site), laid
    // after its arguments' records for the run's room check, and counted
    // in the program's peak.
    void add_site(const Program::Cost& site) {
        p.lists.push_back(site.values);
        p.lists.push_back(site.frames);
        p.peak.values = std::max(p.peak.values, site.values);
        p.peak.frames = std::max(p.peak.frames, site.frames);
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

    // One of the function's own words stands at pos: code run before it may
    // give it an op! that no epoch counts (its users' rmode).
    bool own_word_at(const Cell* c, uint32_t n, uint32_t pos) const {
        return ctx && pos < n && cell::type(c + pos) == T_WORD && cell::word_context(c + pos) == ctx;
    }

    const Cell* named(const Cell* w) {
        const Cell* v = lookup(w, ctx);
        p.names.push_back(Program::Name{*w, v ? *v : Cell{}});
        return v;
    }

    // A clear or an append whose series is a word now holding neither a
    // text nor a block (a map) would only miss in place, and a miss at the top of a
    // recursion sends every call under it to the general path: such a
    // statement is the native's call from the start. (A choice between
    // two ways the body runs alike: the word's value is not assumed.)
    bool may_change_quietly(const Ins& in, const Cell* c, uint32_t n, uint32_t from) const {
        if (in.int_op == detail::FAST_PUT || in.int_op == detail::FAST_REMOVE_KEY || in.int_op == detail::FAST_POKE ||
            from + 1 >= n || cell::type(c + from + 1) != T_WORD)
            return true;
        const Cell* v = lookup(c + from + 1, ctx);
        return !v || types::is_any_string(v) || cell::type(v) == T_BLOCK;
    }

    static constexpr uint32_t NONE = UINT32_MAX;
    enum Before { NEITHER, STORE_FIRST, NAMED_FIRST };  // names_before
    static constexpr uint32_t MAX_REFINED_ARGS = 8;  // refined_call
    const Cell* guarded_at = nullptr;  // the word an I_NOT_OP checks (not_op)
    // The next expression is a statement's own, in the run's current code
    // (or a set-word's value starting one): see operand_site.
    bool statement_expr = false;
    uint32_t whiles = 0;  // loop_while
    // A loop site's body is being compiled (body_loop): a break or continue
    // is its exit (I_EXIT, b 1).
    bool loop_exits = false;

    // A function called by a program: its program, the entries of its
    // arguments (all evaluated, four at most) and the slots of its frame.
    struct Callee {
        Program* program;
        uint32_t args, slots;
        Cell entries[4];
    };

    // compiled_compile.cpp
    uint32_t block(const Cell* blk, bool top = false, bool statements = false, uint32_t* stmts = nullptr,
                   bool loop = false);
    bool framed_operand(const Cell* c, uint32_t n, uint32_t pos);
    const uint32_t* leaf_change(uint32_t x, size_t quiet_had) const;
    void fuse_changes(std::vector<uint32_t>& exprs, size_t quiet_had, std::vector<uint32_t>* starts = nullptr);
    uint32_t operand_site(const Cell* c, uint8_t op, uint8_t fast_op, uint32_t left_at, uint32_t left, uint32_t left_calls,
                          uint32_t left_end, uint32_t op_at, uint32_t right_to, uint32_t right, uint32_t right_end);
    void grow_site(uint32_t x, uint32_t pos);
    uint32_t expression(const Cell* c, uint32_t n, uint32_t* pos);
    uint32_t not_op(uint32_t x, const Cell* w, bool block_last);
    void leaf(uint8_t* mode, uint32_t* x, bool right);
    uint32_t assignment(const Cell* c, uint32_t n, uint32_t* pos, const Cell* sw);
    uint32_t stored_value(const Cell* c, uint32_t n, uint32_t* pos, const Cell* sw, bool argument, uint32_t* lit,
                          bool* local);
    static bool names_word(const Cell* first, const Cell* end, const Cell* w, uint32_t depth = 0);
    static Before names_before(const Cell* first, const Cell* end, const Cell* sw, uint32_t depth = 0);
    uint32_t local_store(const Cell* c, uint32_t n, uint32_t* pos, const Cell* sw);
    bool calls_first(const Cell* c, uint32_t n, uint32_t pos);
    uint32_t nested_store(const Cell* c, uint32_t n, uint32_t* pos, const Cell* sw);
    uint32_t field_store(const Cell* c, uint32_t n, uint32_t* pos, const Cell* sp);
    uint32_t field_value_store(const Cell* c, uint32_t n, uint32_t* pos, uint32_t values, Ins store);
    uint32_t method(const Cell* c, uint32_t n, uint32_t* pos, const Cell* path);

    // compiled_paths.cpp
    uint32_t in_field(const Cell* c, uint32_t n, uint32_t* pos, bool setting);

    // compiled_compile_operands.cpp
    int32_t plain_entries(const Cell* v, Cell entries[4]);
    int32_t quoted_entries(const Cell* v, Cell entries[4], uint32_t* quoted);
    bool nested_native_at(const Cell* c, uint32_t n, uint32_t pos);
    void remembered_key(uint32_t start);
    uint32_t native_call(const Cell* c, uint32_t n, uint32_t* pos, const Cell* w, Cell v, uint8_t op = I_NATIVE,
                         uint8_t kind = 0, uint8_t fast = 0, bool convertible = false);
    uint32_t refined_call(const Cell* c, uint32_t n, uint32_t* pos, const Cell* path, const Cell* head, Cell v,
                          bool pure = false);
    uint32_t build(const Cell* blk, bool compose);
    uint32_t fields(const Cell* path);
    const Cell* site_block(const Cell* blk, Program::Cost* site, uint32_t* n);
    uint32_t site_list(const std::vector<uint32_t>& parts, const Program::Cost& site);
    uint32_t any_all(const Cell* blk, bool any);
    uint32_t case_of(const Cell* blk, const Cell* at, const Cell& v, bool statements);
    uint32_t switch_of(const Cell* c, uint32_t n, uint32_t* pos, const Cell* at, const Cell& v, bool statements,
                       bool fallback);
    uint32_t branch_of(Program::BranchKind kind, uint32_t plain, std::vector<uint32_t>& stmts, const Cell* bc,
                       const Cell& word, const Cell& native, const Cell& cases);
    uint32_t loop_while(const Cell* c, uint32_t* pos, const Cell* at, const Cell& v, bool* block_last);
    uint32_t body_loop(const Cell* c, uint32_t n, uint32_t* pos, uint32_t native, bool* block_last);
    uint32_t primary(const Cell* c, uint32_t n, uint32_t* pos, bool* block_last);
    uint32_t control(const Cell* c, uint32_t n, uint32_t* pos, uint32_t cond, const Cell* at, const Cell& v,
                     bool either, bool* block_last);
    uint32_t nested_function(const Cell* c, uint32_t n, uint32_t pos, const Cell& v, const Cell& w,
                             const uint32_t* arg, const uint32_t* starts, uint32_t args);
    uint32_t nested_args(const Cell* c, uint32_t n, uint32_t pos, const uint32_t* arg, const uint32_t* starts,
                         uint32_t args, const Cell* entries, uint8_t* own);
    void nest_site(uint32_t x, uint32_t lit, uint32_t entry, const Cell* c, uint32_t n, uint32_t pos,
                   const uint32_t* arg, const uint32_t* starts, const bool* guarded, uint32_t args);
    void drop_nest_sites(size_t from, uint32_t stmt);
    bool callee_of(const Cell& v, Callee* f);
    uint32_t emit_call(const Callee& f, const uint32_t* arg, const Program::Cost& site, bool may_frame,
                       const Cell& word);
    uint32_t op_call(const Cell* c, uint32_t n, uint32_t* pos, uint32_t left, const Cell* op, bool* block_last);
};

// What a form that may be given up (a build, a case, a switch) adds to the
// program and to the compiler's counts, taken back by undo: the native's
// call is then made as any other's.
struct Undo {
    Compiler& c;
    size_t code, literals, lists, entries, calls, callees, sites, stmts, branches, paths, quiet_sets, nestsites, loops;
    const Cell* guarded;
    bool effects;
    uint32_t effect_count, operand_stores, own_store_count, quiet_store_count;
    uint64_t stored;
    explicit Undo(Compiler& c);
    // Whether a function's call or a block's statements were added (a
    // framed callee would refuse the whole program, not only the form).
    bool called() const { return c.p.calls.size() != calls || c.p.stmts.size() != stmts; }
    void undo();
};

}  // namespace internal

}  // namespace compiled
}  // namespace interp
}  // namespace zel
