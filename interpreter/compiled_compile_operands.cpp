// The compiler's primaries (see compiled_compile.cpp for what is compiled):
// integer and other literals, words and get-words, paths (fields, refined
// calls, methods), parens; calls of natives, actions and routines (as
// written or answered without their frames), of functions (I_CALL, an
// op! of a function), the in-line natives (not, zero?, same?, type?, a
// datatype predicate), if/either/unless and their branches or I_CONTROL,
// any/all, case/switch of literal blocks (I_CASE, I_SWITCH), reduce/compose
// of a literal block (I_BUILD) and a loop block's while.
#include "interpreter/compiled_compile.h"

#include <algorithm>
#include <vector>

#include "core/hashtable.h"
#include "core/routine.h"
#include "core/type_groups.h"

namespace zel {
namespace interp {
namespace compiled {

namespace internal {

// A native or action whose arguments are all evaluated, called as a
// statement: its arguments have no effect.
// The typesets of a callable's arguments, when they are all evaluated
// and four at most: their count, or -1 (the compile fails).
int32_t Compiler::plain_entries(const Cell* v, Cell entries[4]) {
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
int32_t Compiler::quoted_entries(const Cell* v, Cell entries[4], uint32_t* quoted) {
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

// One of the two cells after pos is a percent! as written.
static bool written_percent(const Cell* c, uint32_t n, uint32_t pos) {
    for (uint32_t k = pos; k < n && k < pos + 2; k++)
        if (cell::type(c + k) == T_PERCENT) return true;
    return false;
}

// The instructions computing the arguments of a call laid out as
// I_ANSWER's, each given to visit while it returns true.
template <class Visit>
static bool each_argument(const Program& p, const Ins& in, Visit visit) {
    for (uint32_t k = 0; k < in.count; k++) {
        const uint32_t* a = p.lists.data() + in.b + 3 * k;
        if (a[0] == O_EXPR && !visit(a[1])) return false;
    }
    return true;
}

// The one walk of a tree of quiet values (a value computed without any
// store; its calls are a body's I_CALL, an action's I_ANSWER and an I_PURE):
// the instructions computing in's operands, each given to visit while it
// returns true; false where visit was or in is of no such tree. The callers
// choose what to refuse: quiet_tree takes no I_PURE (a pure call's argument
// is another only as fresh_value allows, checked there), plain_calls_of,
// which starts at each I_PURE, walks one's arguments.
template <class Visit>
static bool quiet_operands(const Program& p, const Ins& in, Visit visit) {
    switch (in.op) {
    case I_CALL:
        for (uint32_t k = 0; k < in.count; k++)
            if (!visit(p.lists[in.b + k])) return false;
        return true;
    case I_INT:
    case I_LIT:
    case I_LOCAL:
    case I_GLOBAL:
    case I_FIELD:
    case I_FIELDS: return true;
    case I_NOT_OP:
    case I_NOT:
    case I_ZERO:
    case I_IS_TYPE:
    case I_TYPE_OF: return visit(in.a);
    case I_SAME: return visit(in.a) && visit(in.b);
    case I_ARITH:
    case I_COMPARE:
    case I_OPERATE: return (in.count != O_EXPR || visit(in.a)) && (in.rmode != O_EXPR || visit(in.b));
    case I_ANSWER:
    case I_PURE: return each_argument(p, in, visit);
    default: return false;
    }
}

// An instruction whose tree computes a value without any call or store
// (a pure call's argument: nothing it does could run twice); with calls,
// a function body's call of such values too, which the session makes
// only of a body without effects (plain_pure_calls).
static bool quiet_tree(const Program& p, uint32_t x, bool calls) {
    const Ins& in = p.code[x];
    if (in.op == I_PURE || (in.op == I_CALL && !calls)) return false;
    return quiet_operands(p, in, [&](uint32_t y) { return quiet_tree(p, y, calls); });
}

// The arguments of a call laid out as I_ANSWER's computed by quiet trees.
static bool quiet_args(const Program& p, const Ins& in, bool calls) {
    return each_argument(p, in, [&](uint32_t y) { return quiet_tree(p, y, calls); });
}

// An I_PURE's only argument is the value of an I_PURE copy, form or mold
// (of a value computed without any call or store): a new series.
static bool fresh_value(const Program& p, const Ins& in) {
    const uint32_t* a = p.lists.data() + in.b;
    if (in.count != 1 || a[0] != O_EXPR || p.code[a[1]].op != I_PURE) return false;
    const Ins& made = p.code[a[1]];
    const Cell* maker = &p.literals[made.a];
    const uint32_t id = cell::callable_index(maker);
    return (id == ACT_copy || id == ACT_form || id == ACT_mold) && cell::type(maker) == T_ACTION &&
           quiet_args(p, made, !p.block);
}

// A pure call that make compiles (I_PURE), kept where its arguments are
// computed without any call or store; else all it compiled taken back and
// *pos where it was: 0.
template <class Make>
static uint32_t pure_or_undone(Compiler& c, uint32_t* pos, Make make, bool fresh = false) {
    Undo was(c);
    const uint32_t from = *pos;
    const uint32_t made = make();
    if (!c.failed && made && c.p.code[made].op == I_PURE &&
        (fresh ? fresh_value(c.p, c.p.code[made]) : quiet_args(c.p, c.p.code[made], !c.p.block)) &&
        quiet_rules(c.p, c.p.code[made]))
        return made;
    was.undo();
    *pos = from;
    return 0;
}

bool quiet_arguments(const Program& p, const Ins& in) { return quiet_args(p, in, false); }

// The calls in a tree of quiet values (quiet_tree's, with calls).
static void plain_calls_of(Program& p, uint32_t x) {
    const Ins& in = p.code[x];
    if (in.op == I_CALL) p.calls[in.a].may_frame = false;
    quiet_operands(p, in, [&](uint32_t y) {
        plain_calls_of(p, y);
        return true;
    });
}

void plain_pure_calls(Program& p) {
    for (uint32_t x = 0; x < p.code.size(); x++)
        if (p.code[x].op == I_PURE) plain_calls_of(p, x);
}

// I_NATIVE: an action whose call may be answered without its frame
// takes its fast path's kind and op (answers_in_place), tried first.
// I_ANSWER (an operand, without effects): an action's call answered
// without its frame, the pending cells and frames the general path
// would hold there after its list.
uint32_t Compiler::native_call(const Cell* c, uint32_t n, uint32_t* pos, const Cell* w, Cell v, uint8_t op,
                               uint8_t kind, uint8_t fast, bool convertible) {
    // A body's call made in its frame (or an answer that may become
    // one) takes calls with effects as its arguments (I_NESTED); so does
    // a loop block's own statement, where an argument is a native's or
    // action's call (nested_native_at).
    const bool may_site = nest_call;  // see nest_site
    nest_call = false;
    const bool nests = (!p.block || may_site) && (op == I_NATIVE || convertible);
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
    // A body's change made in line (quiet_change: a put, clear, append,
    // insert, poke, case change or removal, which a body run without its
    // frame makes in place) may take a method's call as an argument, as an
    // operator takes one as its operand (METHOD_OPERAND).
    const bool method_args = op == I_NATIVE && !p.block && !nest_depth && quiet_change(Ins{op, kind, uint8_t(args), fast, 0, 0, 0});
    uint32_t arg[4], starts[4];
    bool guarded[4] = {};  // a word holding a plain value follows the argument (not_op)
    for (int32_t k = 0; k < args && !failed; k++) {
        starts[k] = block_index + *pos;
        if (!(quoted >> k & 1)) {
            const bool nest = nests && (!p.block || nested_native_at(c, n, *pos));
            nested = nest;
            method_operand = method_args && *pos < n && cell::type(c + *pos) == T_PATH;
            nest_depth += nest;
            arg[k] = expression(c, n, pos);
            nest_depth -= nest;
            nested = false;
            guarded[k] = *pos < n && guarded_at == c + *pos;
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
    if (failed) return 0;
    if (nests && nests_calls(p, arg, uint32_t(args))) {
        // The general path's gathering, which takes the arguments after
        // one that falls back, evaluates them all: none after the first
        // may be taken as written.
        if (quoted & ~1u) {
            fail();
            return 0;
        }
        if (op == I_ANSWER) {
            p.effects = true;
            effect_count++;
        }
        op = I_NESTED;
        kind = 0;
    }
    if (op != I_ANSWER && op != I_PURE && *pos < n && guarded_at == c + *pos) fail();  // see not_op
    if (failed) return 0;
    p.literals.push_back(v);
    p.literals.push_back(*w);
    uint32_t start = uint32_t(p.lists.size());
    if (op == I_NESTED) {
        start = nested_args(c, n, *pos, arg, starts, uint32_t(args), entries, &fast);
    } else {
        for (int32_t k = 0; k < args; k++) add_arg(p, arg[k], entries + k);
    }
    uint32_t entry = uint32_t(p.entries.size());
    p.entries.insert(p.entries.end(), entries, entries + 4);
    if (op == I_ANSWER || op == I_PURE ||
        quiet_change(Ins{op, kind, uint8_t(args), fast, 0, 0, 0})) {  // may be quiet (I_PUT_QUIET)
        add_site(site);
        if (kind == FAST_SELECT || kind == FAST_PUT) remembered_key(start);
    }
    if (op != I_ANSWER && op != I_PURE) {
        effected = true;
        p.observes = true;
    }
    uint32_t x = emit(Ins{op, kind, uint8_t(args), fast, uint32_t(p.literals.size() - 2), start, entry});
    if (may_site && (nests || p.block) && op != I_NESTED && op != I_PURE && !quoted)
        nest_site(x, p.code[x].a, entry, c, n, *pos, arg, starts, guarded, uint32_t(args));
    return x;
}

// A select's, put's or remove/key's key written as a string: its
// characters and hash remembered after the call's site (a remove/key's
// after its refinements; hashtable::remember_text), which the lookup
// checks against the key as it is then.
void Compiler::remembered_key(uint32_t start) {
    const uint32_t* key = &p.lists[start + 3];
    const Cell k = key[0] == O_LIT ? p.literals[key[1]] : Cell{};
    uint32_t words[4];
    hashtable::remember_text(&k, words);
    p.lists.insert(p.lists.end(), words, words + 4);
}

// The cell at pos starts a native's or action's call that is not an
// if, either or unless: in a loop block, the only argument a call made
// in its frame takes as one with effects (its stores and branches stay
// operands there).
bool Compiler::nested_native_at(const Cell* c, uint32_t n, uint32_t pos) {
    if (pos >= n || cell::type(c + pos) != T_WORD) return false;
    const Cell* v = lookup(c + pos, ctx);
    if (!v) return false;
    if (cell::type(v) == T_ACTION) return true;
    if (cell::type(v) != T_NATIVE) return false;
    const uint32_t native = cell::callable_index(v);
    return native != NAT_either && native != NAT_if && native != NAT_unless;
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
// call to the general path, which raises. pure: I_PURE (copy/part), no
// effect, the cells and frames the general path holds at the call after
// the arguments' records and before the refinements' count (so too a
// remove/key's, FAST_REMOVE_KEY, which a body run without its frame makes
// in place).
uint32_t Compiler::refined_call(const Cell* c, uint32_t n, uint32_t* pos, const Cell* path, const Cell* head, Cell v,
                                bool pure) {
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
    // copy/part alone: a block copied deep is most often code copied to
    // be run once, which a block compiled around it pays to check at each
    // run (and a refused one does not). parse/case alone passes the same
    // test: two arguments, the first refinement alone, without one.
    bool part_alone = total == 2 && refinements > 0 && refs[0] >= 0;
    for (uint32_t k = 1; k < refinements; k++) part_alone &= refs[k] < 0;
    if (pure && !part_alone) {
        fail();
        return 0;
    }
    if (!pure) {
        p.effects = true;
        effect_count++;
    }
    Pending held(this, total + 2, 1);  // the callable's cell, its arguments and frame
    const Program::Cost site{pending.values, pending.frames, level};
    uint32_t arg[MAX_REFINED_ARGS];
    for (uint32_t k = 0; k < total && !failed; k++) arg[k] = expression(c, n, pos);
    held.end();
    if (*pos < n && guarded_at == c + *pos) fail();  // see not_op
    if (failed) return 0;
    p.literals.push_back(v);
    p.literals.push_back(*head);
    uint32_t start = uint32_t(p.lists.size());
    for (uint32_t k = 0; k < total; k++) add_arg(p, arg[k], entries + k);
    // remove/key (its refinements /part and /key, the second alone used)
    // of a map is made in place by a body run without its frame
    // (I_CHANGE_QUIET), its site laid as a pure call's.
    const bool removes_key = !pure && cell::type(&v) == T_ACTION && cell::callable_index(&v) == ACT_remove &&
                             refinements == 2 && total == 2 && refs[0] < 0 && refs[1] >= 0;
    if (pure || removes_key) add_site(site);  // as I_ANSWER's
    p.lists.push_back(refinements);
    for (uint32_t k = 0; k < refinements; k++) p.lists.push_back(uint32_t(refs[k]));
    if (removes_key) remembered_key(start);  // after the refinements (remove_quiet)
    uint32_t entry = uint32_t(p.entries.size());
    p.entries.insert(p.entries.end(), entries, entries + total);
    if (pure) return emit(Ins{I_PURE, 0, uint8_t(total), 1, uint32_t(p.literals.size() - 2), start, entry});
    effected = true;
    p.observes = true;
    // append/only (its refinements /part, /only and /dup, the second
    // alone used) is answered without its frame where a block has room,
    // take/last (/part, /deep and /last, the third alone) where it takes
    // a block's last cell off.
    uint8_t answer = removes_key ? FAST_REMOVE_KEY : FAST_NONE;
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
Undo::Undo(Compiler& c)
    : c(c), code(c.p.code.size()), literals(c.p.literals.size()), lists(c.p.lists.size()),
      entries(c.p.entries.size()), calls(c.p.calls.size()), callees(c.p.callees.size()), sites(c.p.sites.size()),
      stmts(c.p.stmts.size()), branches(c.p.branches.size()), paths(c.p.paths.size()),
      quiet_sets(c.p.quiet_sets.size()), nestsites(c.p.nestsites.size()), loops(c.p.loops.size()), guarded(c.guarded_at), effects(c.p.effects), effect_count(c.effect_count),
      operand_stores(c.operand_stores), own_store_count(c.own_store_count), quiet_store_count(c.quiet_store_count),
      stored(c.p.stored) {}

// Everything is taken back: a path record left behind would name a literal
// slot that a later literal takes; a store into the function's words
// (local_store) counts as an effect, of which none stays.
void Undo::undo() {
    Program& p = c.p;
    c.failed = false;
    c.effected = false;
    c.guarded_at = guarded;
    p.effects = effects;
    c.effect_count = effect_count;
    c.own_store_count = own_store_count;
    c.quiet_store_count = quiet_store_count;
    p.quiet_sets.resize(quiet_sets);
    p.stored = stored;
    c.operand_stores = operand_stores;
    p.code.resize(code);
    p.literals.resize(literals);
    p.lists.resize(lists);
    p.entries.resize(entries);
    p.calls.resize(calls);
    p.callees.resize(callees);
    p.sites.resize(sites);
    p.stmts.resize(stmts);
    p.branches.resize(branches);
    p.paths.resize(paths);
    p.nestsites.resize(nestsites);
    p.loops.resize(loops);
}

uint32_t Compiler::build(const Cell* blk, bool compose) {
    Undo was(*this);  // taken back when the build is given up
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
    if (failed || parts.empty() || was.called()) {
        was.undo();
        return NONE;
    }
    uint32_t start = uint32_t(p.lists.size());
    for (uint32_t x : parts) add_arg(p, x, nullptr);
    p.lists.push_back(site.values);
    p.lists.push_back(site.frames);
    return emit(Ins{I_BUILD, uint8_t(compose), uint8_t(parts.size()), 0, parens, start, 0});
}

// A field path through objects (a/b/c, I_FIELDS), read: its head a word
// the compiled subset reads (an argument, or a word holding a plain
// value), each later element a word; the path read as code.
uint32_t Compiler::fields(const Cell* path) {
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

// A site's block entered a level down: the room the site takes (what is
// pending at its start) and the block's cells; null, the compile failed,
// past the deepest level.
const Cell* Compiler::site_block(const Cell* blk, Program::Cost* site, uint32_t* n) {
    if (++level > MAX_LEVELS) {
        fail();
        return nullptr;
    }
    *site = Program::Cost{pending.values, pending.frames, level};
    return cells_of(blk, n);
}

// A run of instructions (or pairs) in Program::lists followed by the
// stacks' room its site takes: where it starts.
uint32_t Compiler::site_list(const std::vector<uint32_t>& parts, const Program::Cost& site) {
    uint32_t start = uint32_t(p.lists.size());
    p.lists.insert(p.lists.end(), parts.begin(), parts.end());
    p.lists.push_back(site.values);
    p.lists.push_back(site.frames);
    return start;
}

// any or all of a literal block (I_ANY_ALL, no effect): its expressions
// made as operands, run in turn as the native runs them.
uint32_t Compiler::any_all(const Cell* blk, bool any) {
    Pending held(this, 3, 1);  // the native's cell, its block and frame, the value kept
    Program::Cost site;
    uint32_t n;
    const Cell* bc = site_block(blk, &site, &n);
    if (!bc) return 0;
    std::vector<uint32_t> parts;
    for (uint32_t pos = 0; pos < n && !failed;) parts.push_back(expression(bc, n, &pos));
    level--;
    held.end();
    if (failed || parts.size() > 255) {
        fail();
        return 0;
    }
    uint32_t start = site_list(parts, site);
    return emit(Ins{I_ANY_ALL, uint8_t(any), uint8_t(parts.size()), 0, start, 0, 0});
}

// case of a literal block of conditions each followed by a literal block
// (I_CASE, no effect): the conditions made as operands and the blocks as
// expressions, run in turn as the native runs them. /all is a path: the
// general path's. Starting a statement (statements), its blocks may have
// effects, made as an either's (branch_of).
uint32_t Compiler::case_of(const Cell* blk, const Cell* at, const Cell& v, bool statements) {
    Undo was(*this);
    Pending held(this, 4, 2);  // the native's cell, block and frame, its own frame, its value, a condition's
    Program::Cost site;
    uint32_t n;
    const Cell* bc = site_block(blk, &site, &n);
    if (!bc) return 0;
    std::vector<uint32_t> parts, stmts;
    bool plain_conditions = true;
    for (uint32_t pos = 0; pos < n && !failed;) {
        const uint32_t effects = effect_count;
        const size_t calls = p.calls.size(), stmts_had = p.stmts.size();
        parts.push_back(expression(bc, n, &pos));
        // A condition's store or call: a fall back after it would run it again.
        plain_conditions &= effect_count == effects && p.calls.size() == calls && p.stmts.size() == stmts_had;
        if (failed || pos >= n || cell::type(bc + pos) != T_BLOCK) {  // the native's error or a value evaluated
            fail();
            break;
        }
        stmts.push_back(NONE);
        parts.push_back(block(bc + pos, false, statements, &stmts.back()));
        stmts.push_back(pos++);
        if (p.calls.size() != was.calls) break;  // the native's (below): no more to compile
    }
    level--;
    held.end();
    // A store or a native's call in it (a fall back after it would run
    // its conditions again): the native's, but in a statement's blocks. A
    // function's call anywhere in it: the native's (its callee would join
    // every session of the program: a tenth of the layout's run of library
    // code took half a percent more so).
    bool branches = false;
    for (size_t k = 0; statements && k < stmts.size(); k += 2) branches |= stmts[k] != NONE;
    if (failed || !plain_conditions || p.calls.size() != was.calls ||
        (!branches && (effect_count != was.effect_count || was.called())) || parts.empty() || parts.size() > 254) {
        was.undo();
        return NONE;
    }
    uint32_t start = site_list(parts, site);
    uint32_t plain = emit(Ins{I_CASE, 0, uint8_t(parts.size() / 2), 0, start, 0, 0});
    return branches ? branch_of(Program::CASE, plain, stmts, bc, *at, v, *blk) : plain;
}

// A case or switch starting a statement whose blocks have statements
// (I_BRANCH, as an either's): made in the native's frame where a block
// taken is framed (see patch). stmts: each pair's statements and its
// block's position in the cases' cells bc, which Program::Branch::pairs
// holds as a literal.
uint32_t Compiler::branch_of(Program::BranchKind kind, uint32_t plain, std::vector<uint32_t>& stmts, const Cell* bc,
                             const Cell& word, const Cell& native, const Cell& cases) {
    effected = true;
    const bool quiet = p.block && level == 1;
    for (size_t k = 0; k < stmts.size(); k += 2)
        if (stmts[k] != NONE && p.stmts[stmts[k]].effects && (!quiet || p.stmts[stmts[k]].observes)) p.observes = true;
    for (size_t k = 1; k < stmts.size(); k += 2) {
        if (stmts[k] == NONE) continue;
        p.literals.push_back(bc[stmts[k]]);
        stmts[k] = uint32_t(p.literals.size() - 1);
    }
    uint32_t pairs = uint32_t(p.lists.size());
    p.lists.insert(p.lists.end(), stmts.begin(), stmts.end());
    Program::Branch br{word, native, cases, cases, uint32_t(p.code.size()), plain, NONE, NONE, statement_at};
    br.kind = kind;
    br.pairs = pairs;
    p.branches.push_back(br);
    return emit(Ins{I_BRANCH, 0, 0, 0, uint32_t(p.branches.size() - 1), 0, 0});
}

// switch of a value and a literal block of integers and literal blocks
// (I_SWITCH, no effect): each integer's block (the first block after it)
// made as an expression; a value of another type matches none of them.
// With /default (fallback), its default block follows as the last pair
// (no key; int_op 1), taken where no key is equal. Starting a statement
// (statements), its blocks may have effects, made as an either's
// (branch_of).
uint32_t Compiler::switch_of(const Cell* c, uint32_t n, uint32_t* pos, const Cell* at, const Cell& v,
                             bool statements, bool fallback) {
    Undo was(*this);
    const uint32_t from = *pos;
    Pending held(this, 4, 2);  // the native's cell, its arguments and frame, the branch's run
    uint32_t value = expression(c, n, pos);
    if (failed || *pos >= n || cell::type(c + *pos) != T_BLOCK) {
        was.undo();
        *pos = from;
        return NONE;
    }
    const Cell* blk = c + (*pos)++;
    // A function's call in the value is the native's argument either way:
    // one in a branch leaves the switch to the native, as case's.
    const size_t calls = p.calls.size(), stmts_had = p.stmts.size();
    Program::Cost site;
    uint32_t cn;
    const Cell* bc = site_block(blk, &site, &cn);
    if (!bc) return 0;
    std::vector<uint32_t> pairs;  // a key's literal and its block's instruction (NONE: none follows)
    std::vector<uint32_t> stmts;  // each pair's block statements and position (branch_of)
    size_t waiting = 0;           // the keys before the next block
    bool branches = false;
    for (uint32_t k = 0; k < cn && !failed; k++) {
        if (cell::type(bc + k) == T_INTEGER) {
            p.literals.push_back(bc[k]);
            pairs.push_back(uint32_t(p.literals.size() - 1));
            pairs.push_back(NONE);
            stmts.insert(stmts.end(), {NONE, NONE});
            waiting++;
        } else if (cell::type(bc + k) != T_BLOCK) {
            fail();
        } else if (waiting) {
            if (p.calls.size() != calls) break;  // the native's (below): no more to compile
            uint32_t s = NONE;
            uint32_t made = block(bc + k, false, statements, &s);
            branches |= statements && s != NONE;
            for (size_t j = pairs.size() - 2 * waiting; j < pairs.size(); j += 2) {
                pairs[j + 1] = made;
                stmts[j] = s;
                stmts[j + 1] = k;
            }
            waiting = 0;
        }
    }
    level--;
    if (fallback && !failed && p.calls.size() == calls) {
        if (*pos >= n || cell::type(c + *pos) != T_BLOCK) {
            fail();
        } else {
            uint32_t s = NONE;
            pairs.push_back(NONE);
            pairs.push_back(block(c + *pos, false, statements, &s));
            branches |= statements && s != NONE;
            stmts.insert(stmts.end(), {s, NONE});
        }
    }
    held.end();
    if (failed || p.calls.size() != calls ||
        (!branches && (effect_count != was.effect_count || p.stmts.size() != stmts_had)) ||
        pairs.size() > 2 * 255) {  // as case's
        was.undo();
        *pos = from;
        return NONE;
    }
    uint32_t start = site_list(pairs, site);
    uint32_t plain = emit(Ins{I_SWITCH, uint8_t(fallback), uint8_t(pairs.size() / 2), 0, value, start, 0});
    if (!branches) {
        *pos += fallback;
        return plain;
    }
    uint32_t made = branch_of(Program::SWITCH, plain, stmts, bc, *at, v, *blk);
    if (fallback) {  // its default block's literal, the native's third argument
        Program::Branch& br = p.branches.back();
        br.else_block = c[(*pos)++];
        p.literals.push_back(br.else_block);
        p.lists[br.pairs + stmts.size() - 1] = uint32_t(p.literals.size() - 1);
    }
    return made;
}

// A while of two literal blocks starting a statement of a loop's block
// (I_WHILE): its blocks made as statements, as a loop's block is.
uint32_t Compiler::loop_while(const Cell* c, uint32_t* pos, const Cell* at, const Cell& v, bool* block_last) {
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

// A while, until, loop or repeat of literal blocks, a forall of a word or
// a foreach of one word or of a block of words, starting a statement of a
// body (I_LOOP, int_op its LoopKind): a its body block's expression, b its
// condition block's, its count's or its series'; c repeat's, forall's or
// foreach's word (one
// of the function's own, at a slot below 64; foreach's may be a word of
// the global context or an object, stored as a quiet store is: count 1, c
// its set-word's literal; a block's words all the function's own, their
// slots in p.lists from c, count of them). Its blocks' statements are
// stores into the function's own words and quiet stores outside its frame,
// calls of bodies, and its body's break and continue (I_EXIT, b 1):
// nothing in it could see a frame (a callee that turns out framed frames
// the body, whose loop is then its native's), and a fall back in it
// abandons the body's run, as any other of a body run without its frame.
// Anything else leaves the loop to its native's call (NONE, nothing
// added).
uint32_t Compiler::body_loop(const Cell* c, uint32_t n, uint32_t* pos, uint32_t native, bool* block_last) {
    Undo was(*this);
    const uint32_t at = *pos, returns_had = returns;
    const bool observes_had = p.observes, exits_had = loop_exits;
    // (what its blocks named and read, which the native's call of them
    // does not assume, and the operand sites and fields `in` names that
    // they made, taken back with the rest)
    const size_t names = p.names.size(), blocks = p.blocks.size(), opsites = p.opsites.size(),
                 in_fields = p.in_fields.size();
    Pending held(this, 5, 2);  // the native's cell, frame and arguments, its loop frame and result
    uint32_t word = 0, first = NONE, body = NONE, words = 1;
    bool ok = true, quiet = false;
    auto own_word = [&](const Cell* w) {
        return cell::type(w) == T_WORD && cell::word_context(w) == ctx && w->w3 < p.ctx_count && w->w3 < 64;
    };
    if (native == NAT_repeat || native == NAT_foreach || native == NAT_forall) {
        const Cell* w = *pos < n ? c + *pos : nullptr;
        const bool own = w && own_word(w);
        // foreach's word may be one a quiet store takes (of the global context or an object)
        quiet = !own && native == NAT_foreach && w && cell::type(w) == T_WORD && lookup(w, ctx);
        ok = own || quiet;
        if (own) word = w->w3;
        if (!ok && native == NAT_foreach && w && cell::type(w) == T_BLOCK) {
            // foreach's block of words, all the function's own: their slots in p.lists
            const SeriesBuffer* b = mark_read(p, w);
            const uint32_t from = uint32_t(cell::series_index(w)), to = cell_count(b);
            words = to - from;
            ok = to > from && words <= MAX_EACH_WORDS;
            word = uint32_t(p.lists.size());
            for (uint32_t k = 0; ok && k < words; k++) {
                const Cell* x = series::cells(b) + from + k;
                ok = own_word(x);
                p.lists.push_back(x->w3);
            }
        }
        if (quiet) {
            Cell sw = *w;
            cell::set_type(&sw, T_SET_WORD);
            p.literals.push_back(sw);
            word = uint32_t(p.literals.size() - 1);
        }
        if (ok) ++*pos;
    }
    if (ok && (native == NAT_loop || native == NAT_repeat || native == NAT_foreach)) {
        first = expression(c, n, pos);
        ok = !failed && effect_count == was.effect_count;
    }
    if (ok && native == NAT_while && *pos < n && cell::type(c + *pos) == T_BLOCK) {
        loop_exits = false;
        first = block(c + (*pos)++, false, true, nullptr);
        ok = !failed;
    }
    if (ok && *pos < n && cell::type(c + *pos) == T_BLOCK) {
        loop_exits = true;
        body = block(c + (*pos)++, false, true, nullptr);
    } else {
        ok = false;
    }
    loop_exits = exits_had;
    held.end();
    if (!ok || failed || returns != returns_had || p.observes != observes_had ||
        effect_count - was.effect_count !=
            (own_store_count - was.own_store_count) + (quiet_store_count - was.quiet_store_count)) {
        was.undo();
        p.names.resize(names);
        p.blocks.resize(blocks);
        p.opsites.resize(opsites);
        p.in_fields.resize(in_fields);
        returns = returns_had;
        p.observes = observes_had;
        *pos = at;
        return NONE;
    }
    const uint8_t kind = native == NAT_while    ? LOOP_WHILE
                         : native == NAT_until  ? LOOP_UNTIL
                         : native == NAT_loop   ? LOOP_COUNT
                         : native == NAT_repeat ? LOOP_REPEAT
                         : native == NAT_forall ? LOOP_ALL
                         : cell::type(c + at) == T_BLOCK ? LOOP_EACH_WORDS
                                                         : LOOP_EACH;
    if (kind >= LOOP_REPEAT) {  // its words' stores
        p.effects = true;
        effect_count += words;
        if (quiet) {
            quiet_store_count++;
            p.quiet_sets.push_back(uint32_t(p.code.size()));
        } else if (kind == LOOP_EACH_WORDS) {
            for (uint32_t k = 0; k < words; k++) own_store(p.lists[word + k]);
        } else {
            own_store(word);
        }
    }
    *block_last = effected = true;  // nothing after it in its statement
    p.loops.push_back(uint32_t(p.code.size()));
    // A loop that calls nothing and stores only into the function's own
    // words runs as a site in a framed run too (LOOP_IN_FRAME).
    const bool in_frame = !quiet && quiet_store_count == was.quiet_store_count && p.calls.size() == was.calls &&
                          p.callees.size() == was.callees;
    return emit(Ins{I_LOOP, kind, uint8_t(kind == LOOP_EACH_WORDS ? words : quiet), uint8_t(in_frame ? LOOP_IN_FRAME : 0),
                    body, first, word});
}

uint32_t Compiler::primary(const Cell* c, uint32_t n, uint32_t* pos, bool* block_last) {
    *block_last = false;
    bool may = effect_ok, may_return = return_ok, may_nest = nested;
    const bool may_site = nest_ok, may_branch = operand_branch, may_method = method_operand;
    effect_ok = return_ok = nested = nest_ok = operand_branch = method_operand = false;
    nest_call = may_site;
    effected = false;
    if (*pos >= n) {
        fail();
        return 0;
    }
    const Cell* at = c + (*pos)++;
    if (may && cell::type(at) == T_SET_WORD) return assignment(c, n, pos, at);
    if (may_nest && cell::type(at) == T_SET_WORD && calls_first(c, n, *pos)) return nested_store(c, n, pos, at);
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
        // copy/part of values computed without effects: I_PURE, as
        // copy's plain call, wherever it stands; so is parse/case, as
        // parse's plain call.
        if (start + 1 < cell_count(code_buffer(at)) && cell::type(head) == T_WORD &&
            cell::word_context(head) != ctx && !(may && p.answer_misses > MAX_ANSWER_MISSES)) {
            const Cell* hv = lookup(head, ctx);
            if (hv && pure_call(hv) &&
                cell::callable_index(hv) == (cell::type(hv) == T_ACTION ? uint32_t(ACT_copy) : uint32_t(NAT_parse))) {
                Cell h = *head;
                Cell v = *named(&h);
                if (uint32_t made = pure_or_undone(*this, pos, [&] { return refined_call(c, n, pos, at, &h, v, true); }))
                    return made;
            }
        }
        if (may && start + 1 < cell_count(code_buffer(at)) && cell::type(head) == T_WORD &&
            cell::word_context(head) != ctx) {
            const Cell* hv = lookup(head, ctx);
            // switch/default starting a statement: as switch's, its
            // default block last.
            if (hv && cell::type(hv) == T_NATIVE && cell::callable_index(hv) == NAT_switch &&
                start + 2 == cell_count(code_buffer(at)) && cell::type(head + 1) == T_WORD &&
                find_refinement(list_memo_of(hv).list, cell::word_symbol(head + 1)) >= 0) {
                Cell h = *head;
                Cell v = *named(&h);
                uint32_t made = switch_of(c, n, pos, &h, v, may_return || p.block, true);
                if (made != NONE) {
                    *block_last = true;  // as any's
                    return made;
                }
            }
            if (hv && (cell::type(hv) == T_ACTION ||
                       (cell::type(hv) == T_NATIVE && !is_in_place_native(cell::callable_index(hv))))) {
                Cell h = *head;
                Cell v = *named(&h);  // making an argument list (below) may move the slot
                return refined_call(c, n, pos, at, &h, v);
            }
        }
        if ((may || may_method) && start + 2 <= cell_count(code_buffer(at)) && cell::type(head) == T_WORD &&
            cell::type(head + 1) == T_WORD &&
            (lookup(head, ctx) || (p.block ? frame_slot(head) != nullptr : cell::word_context(head) == ctx))) {
            uint32_t m = method(c, n, pos, at);
            // An operand's runs only where any fall back after it sends
            // the body's whole run back: no effect of its statement's.
            if (m != NONE && !failed && !may) p.code[m].rmode |= METHOD_OPERAND, effected = false;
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
        (cell::callable_index(&v) == NAT_get || (may && cell::callable_index(&v) == NAT_set))) {
        uint32_t made = in_field(c, n, pos, cell::callable_index(&v) == NAT_set);  // get in o 'x, set in o 'x v
        if (made != NONE || failed) return made;
    }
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
    if (cell::type(&v) == T_NATIVE && may && !p.block && p.loop_misses < MAX_LOOP_MISSES) {
        const uint32_t native = cell::callable_index(&v);
        if (native == NAT_while || native == NAT_until || native == NAT_loop || native == NAT_repeat ||
            native == NAT_foreach || native == NAT_forall) {
            uint32_t made = body_loop(c, n, pos, native, block_last);
            if (made != NONE) return made;
        }
    }
    if (cell::type(&v) == T_ROUTINE) {
        // A datatype predicate (none?, word?): the type tested in line,
        // as the routine tests it; it takes any value, so it can
        // neither raise nor run code.
        const Cell* index = function::extra(&v) + function::EXTRA_ENTRY;
        const routine::Entry* e =
            cell::type(index) == T_INTEGER ? routine::entry(uint32_t(cell::get_int(index))) : nullptr;
        int32_t type = e ? routine::tested_type(e->fn) : -1;
        // A type-set predicate (series?): the set read from its word
        // at each run, the call's where that holds no typeset.
        int32_t set = e && type < 0 ? routine::tested_set(e->fn) : -1;
        if ((type < 0 && set < 0) || list_memo_of(&v).plain_args != 1) {
            // Any other routine whose arguments are all evaluated is
            // called as a native is, in its frame (call_routine).
            if ((may || may_nest) && list_memo_of(&v).plain_args >= 0) return native_call(c, n, pos, at, v);
            fail();
            return 0;
        }
        Pending held(this, 2, 1);  // the routine's cell and frame, its argument
        uint32_t arg = expression(c, n, pos);
        if (failed) return 0;
        return emit(Ins{I_IS_TYPE, uint8_t(set >= 0), 0, 0, arg, uint32_t(set >= 0 ? set : type), 0});
    }
    if (cell::type(&v) == T_NATIVE && (cell::callable_index(&v) == NAT_any || cell::callable_index(&v) == NAT_all) &&
        *pos < n && cell::type(c + *pos) == T_BLOCK) {
        uint32_t made = any_all(c + *pos, cell::callable_index(&v) == NAT_any);
        ++*pos;
        *block_last = true;  // an operator after it is the block's on the general path
        return made;
    }
    // Starting a statement, a case's or switch's blocks take statements
    // with effects, as an either's.
    const bool branch_statements = may_return || (may && p.block);
    if (cell::type(&v) == T_NATIVE && cell::callable_index(&v) == NAT_case && *pos < n &&
        cell::type(c + *pos) == T_BLOCK) {
        uint32_t made = case_of(c + *pos, at, v, branch_statements);
        if (made != NONE) {
            ++*pos;
            *block_last = true;  // as any's
            return made;
        }
    }
    if (cell::type(&v) == T_NATIVE && cell::callable_index(&v) == NAT_switch) {
        uint32_t made = switch_of(c, n, pos, at, v, branch_statements, false);
        if (made != NONE) {
            *block_last = true;  // as any's
            return made;
        }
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
    // max or min of a number written as a percent! has no answer in
    // line: such a call only ever misses.
    if ((cell::type(&v) == T_ACTION || cell::type(&v) == T_NATIVE) &&
        answers_in_place(&v, list_memo_of(&v).plain_args, &kind, &op) &&
        !changing_arity(Fast{FastKind(kind), op}) && !(may && p.answer_misses > MAX_ANSWER_MISSES) &&
        !(kind == FAST_EXTREME && written_percent(c, n, *pos)))
        return native_call(c, n, pos, at, v, I_ANSWER, kind, op, may || may_nest);
    // form, mold, to or copy of values computed without effects, a parse
    // whose rules have no effect as they stand (quiet_rules): made in
    // a frame of its own wherever it stands (I_PURE), which leaves a body
    // without an effect; where such calls kept raising in a body
    // (answer_misses), a call that may be made in its frame is made so.
    // So is a trim, uppercase or lowercase of the new series such a call
    // makes (trim copy s): it changes only that series.
    const bool fresh = changes_given(&v);
    if ((pure_call(&v) || fresh) && list_memo_of(&v).plain_args >= 1 && list_memo_of(&v).plain_args <= 2 &&
        !(may && p.answer_misses > MAX_ANSWER_MISSES)) {
        if (uint32_t made = pure_or_undone(
                *this, pos, [&] { return native_call(c, n, pos, at, v, I_PURE, 0, 0, false); }, fresh)) {
            if (fresh) p.code[made].op = I_PURE_FRESH;
            return made;
        }
    }
    // A return in a block that is no body (a paren, a block run by do)
    // is the native's call, as exit is there: its exit travels from
    // its frame as on the general path.
    // not, zero?, same? and type? are made in line (below) at a
    // statement's start too: they neither raise, allocate nor run code.
    uint32_t native = cell::type(&v) == T_NATIVE ? cell::callable_index(&v) : 0;
    bool in_line = native == NAT_not_ || native == NAT_is_zero || native == NAT_is_same || native == NAT_is_type;
    if ((may || may_nest) && !in_line &&
        (cell::type(&v) == T_ACTION ||
         (cell::type(&v) == T_NATIVE && (!is_in_place_native(native) || (native == NAT_return && !may_return)))))
        return native_call(c, n, pos, at, v);
    if ((native == NAT_break || native == NAT_continue) && (p.block || loop_exits))
        return emit(Ins{I_EXIT, 0, 0, 0, uint32_t(native == NAT_continue), uint32_t(!p.block), 0});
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
        // So may an argument's (a routine's call too).
        const Cell* first =
            (may || may_nest) && *pos < n && cell::type(c + *pos) == T_WORD ? lookup(c + *pos, ctx) : nullptr;
        effect_ok = first && (cell::type(first) == T_NATIVE || cell::type(first) == T_ACTION ||
                              (may_nest && cell::type(first) == T_ROUTINE));
        // A function's call there is an operand's unless its
        // arguments have effects (nested_function).
        nested = first && cell::type(first) == T_FUNCTION && !p.block;
        // So may a method's call in a body (METHOD_OPERAND).
        method_operand = may && !p.block && !nest_depth && *pos < n && cell::type(c + *pos) == T_PATH;
        uint32_t cond = expression(c, n, pos);
        effect_ok = nested = method_operand = false;
        if (failed || *pos + (either ? 2 : 1) > n) {
            fail();
            return 0;
        }
        if (effected) return control(c, n, pos, cond, at, v, either, block_last);
        const Cell* t = c + (*pos)++;
        if (cell::type(t) != T_BLOCK) {
            fail();
            return 0;
        }
        uint32_t then_stmts, else_stmts = NONE;
        // A branch that starts a statement takes statements: a body's
        // with returns, a loop's block's without. An argument's takes
        // statements that run in the native's frame (a return there is
        // the native's call: nest_depth).
        const bool statements = may_return || (may && p.block) || may_nest || may_branch;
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
        // A body's call at a statement's start or as an argument of a
        // call made in its frame may take calls with effects as its
        // arguments: then made as those are (I_NESTED).
        const bool nests = !p.block && (may || may_nest);
        uint32_t arg[4], starts[4];
        bool guarded[4] = {};  // a word holding a plain value follows the argument (not_op)
        for (uint32_t k = 0; k < f.args && !failed; k++) {
            starts[k] = block_index + *pos;
            nested = nests;
            nest_depth += nests;
            arg[k] = expression(c, n, pos);
            nest_depth -= nests;
            nested = false;
            guarded[k] = *pos < n && guarded_at == c + *pos;
        }
        held.end();
        if (failed) return 0;
        if (nests && nests_calls(p, arg, f.args)) return nested_function(c, n, *pos, v, *at, arg, starts, f.args);
        bool looked_after = *pos < n && guarded_at == c + *pos;  // see not_op
        uint32_t x = emit_call(f, arg, site, may && (!p.block || level == 1) && !looked_after, *at);
        Cell entries[4] = {};
        if (may_site && (nests || p.block) && plain_entries(&v, entries) >= 0) {
            p.literals.push_back(v);
            p.literals.push_back(*at);
            p.entries.insert(p.entries.end(), entries, entries + 4);
            nest_site(x, uint32_t(p.literals.size() - 2), uint32_t(p.entries.size() - 4), c, n, *pos, arg, starts,
                      guarded, f.args);
        }
        return x;
    }
    fail();
    return 0;
}

// A function's call whose arguments have effects (I_NESTED, its
// entries as its list has them): made in its frame as a native's is.
uint32_t Compiler::nested_function(const Cell* c, uint32_t n, uint32_t pos, const Cell& v, const Cell& w,
                                   const uint32_t* arg, const uint32_t* starts, uint32_t args) {
    Cell entries[4] = {};  // all four kept (and marked by the collector)
    if (plain_entries(&v, entries) < 0 || (pos < n && guarded_at == c + pos)) {  // see not_op
        fail();
        return 0;
    }
    p.effects = true;
    effect_count++;
    effected = true;
    p.observes = true;
    p.literals.push_back(v);
    p.literals.push_back(w);
    uint8_t own;
    uint32_t start = nested_args(c, n, pos, arg, starts, args, entries, &own);
    uint32_t entry = uint32_t(p.entries.size());
    p.entries.insert(p.entries.end(), entries, entries + 4);
    return emit(Ins{I_NESTED, 0, uint8_t(args), own, uint32_t(p.literals.size() - 2), start, entry});
}

// An I_NESTED's lists: its arguments' records (an Arg each), each one's
// cell position and the position past the call (pos); *own, its rmode:
// bit k where one of the function's own words follows argument k.
uint32_t Compiler::nested_args(const Cell* c, uint32_t n, uint32_t pos, const uint32_t* arg, const uint32_t* starts,
                               uint32_t args, const Cell* entries, uint8_t* own) {
    uint32_t start = uint32_t(p.lists.size());
    for (uint32_t k = 0; k < args; k++) add_arg(p, arg[k], entries + k);
    p.lists.insert(p.lists.end(), starts, starts + args);
    p.lists.push_back(block_index + pos);
    *own = 0;
    for (uint32_t k = 0; k < args; k++)
        *own |= uint8_t(own_word_at(c, n, (k + 1 < args ? starts[k + 1] : block_index + pos) - block_index) << k);
    return start;
}

// The call x (a function's, native's or action's), starting a statement
// of a body or a loop block's own statement, or such a statement's
// set-word's value, its arguments arg ending
// at pos: each argument that is a function's call, with no word holding
// a plain value after it (guarded), may be framed; where a session finds
// one so, x is made as an I_NESTED (literal lit its callable and word,
// entry its arguments' typesets as its list has them), its frame opened
// first and each argument computed into it, as a call whose arguments
// have effects is (Program::NestSite). A word holding a plain value after
// the call makes none.
void Compiler::nest_site(uint32_t x, uint32_t lit, uint32_t entry, const Cell* c, uint32_t n, uint32_t pos,
                         const uint32_t* arg, const uint32_t* starts, const bool* guarded, uint32_t args) {
    bool any = false;
    for (uint32_t k = 0; k < args; k++) any |= !guarded[k] && p.code[arg[k]].op == I_CALL;
    if (!any || (pos < n && guarded_at == c + pos)) return;
    for (uint32_t k = 0; k < args; k++)
        if (!guarded[k] && p.code[arg[k]].op == I_CALL) p.calls[p.code[arg[k]].a].may_frame = true;
    uint8_t own;
    const Cell entries[4] = {p.entries[entry], p.entries[entry + 1], p.entries[entry + 2], p.entries[entry + 3]};
    uint32_t start = nested_args(c, n, pos, arg, starts, args, entries, &own);
    Ins nested{I_NESTED, 0, uint8_t(args), own, lit, start, entry};
    p.nestsites.push_back(Program::NestSite{x, Program::NO_SET, false, false, p.code[x], nested});
}

// The nest sites from `from` on, made while a statement was compiled:
// each stays where its call is the statement's value (stmt), or the value
// its set-word stores; any other (an operand, a value whose statement
// looks past it, a statement refused) is dropped, its calls never framed.
void Compiler::drop_nest_sites(size_t from, uint32_t stmt) {
    for (size_t k = p.nestsites.size(); k-- > from;) {
        const Program::NestSite& s = p.nestsites[k];
        if (stmt != NONE && (s.ins == stmt || s.set == stmt)) continue;
        const uint32_t* a = p.lists.data() + s.nested.b;
        for (uint32_t j = 0; j < s.nested.count; j++)
            if (a[3 * j] == O_EXPR && p.code[a[3 * j + 1]].op == I_CALL) p.calls[p.code[a[3 * j + 1]].a].may_frame = false;
        p.nestsites.erase(p.nestsites.begin() + std::ptrdiff_t(k));
    }
}

// An if, unless or either starting a statement whose condition (cond)
// is a native's or action's call with its frame: I_CONTROL, its blocks
// taken by the native's routine as on the general path (an effect, as
// the condition's call is).
uint32_t Compiler::control(const Cell* c, uint32_t n, uint32_t* pos, uint32_t cond, const Cell* at, const Cell& v,
                           bool either, bool* block_last) {
    if (p.code[cond].op != I_NATIVE && p.code[cond].op != I_NESTED) {  // a set-word's store, a framed call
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
    // rmode 1: one of the function's own words follows, which the
    // condition's call may give an op! that no epoch counts (see control).
    const uint8_t own_after = own_word_at(c, n, *pos);
    return emit(Ins{I_CONTROL, 0, uint8_t(either ? 2 : 1), own_after, cond, lit, 0});
}

bool Compiler::callee_of(const Cell& v, Callee* f) {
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
uint32_t Compiler::emit_call(const Callee& f, const uint32_t* arg, const Program::Cost& site, bool may_frame,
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
uint32_t Compiler::op_call(const Cell* c, uint32_t n, uint32_t* pos, uint32_t left, const Cell* op, bool* block_last) {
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

}  // namespace internal

}  // namespace compiled
}  // namespace interp
}  // namespace zel
