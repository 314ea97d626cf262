// Flat steps: a loop block's program made, when it is stamped, into steps on
// cells found then (a word's slot, an integer written in the code, a cell of
// its own for an inner operation's value), and the turns of loop, repeat
// and while run from them (see compiled.h for what a program assumes and how
// a run falls back).
//
// Only a program whose statements run no code takes them: its effects are
// stores, exits and the calls of actions answered without their frames (a
// put of a key its map holds); a value may call a body that runs without
// its frame and stores nothing outside it (exec's I_CALL, which falls back
// with nothing done, counted against the depth the run's caller reckons:
// steps_depth), or be a block reduce or compose makes. A step stores only a value a word simply pushes, and
// never over an op! or a callable (the general path stores those, counting
// the epoch), so no step moves the epoch or gives a word a value that a word
// does not push: a run of turns tests the epoch once, and a safe point at
// each turn's start. Every guard of a statement is tested before its store,
// the last of its steps; a statement whose guard fails runs with the rest of
// the turn through the general evaluator from its position. A statement
// with no step of its own runs through exec (S_EXEC), which has no effect
// there but an exit; a store of a value no step computes takes it from
// exec, or from int_tree for an integer operation (an action's answer
// among its operands).
//
// A while of two literal blocks (I_WHILE) runs its turns in line, without
// its frames, which nothing can look at while its blocks run no code: its
// blocks hold no while, and a break or continue of its body ends or goes on
// with the while alone. Where its turns stop short (a guard fails, a safe
// point is due, the stacks lack the room its frames take on the general
// path), its native is called in the block's scope as the general path
// calls it, told where they stopped (take_while_resume), and the rest of
// the turn follows through the general evaluator.
//
// An if or unless of a block of one such statement is a step that tests the
// condition and skips the block's steps where it is not taken: every guard
// of the block's statement is tested before its store, so one that fails
// leaves the branch's whole statement to the general path, as nothing of it
// took place. A call answered without its frame checks its arguments
// against their entries and the stacks' room the general path takes there;
// one that has no answer (a put of a new key) falls back as any guard does,
// and a program whose puts or appends keep missing takes the statement
// runner's turns, which call the native, until it is stamped again (an
// append that wants its series grown is not counted: the native's call
// grows it for those that follow). The object a field path's head word
// holds is checked by a step before the first step that reads or stores its
// field (again after a step stored into the word); where no step stores
// into such a word, in a program without a while, the check is made once at
// a run's start (Program::kept_objects), and a run that stores into it
// otherwise (a counter, foreach's word, a while's other block) does not take
// the steps.
#include "interpreter/compiled_internal.h"

#include <cstring>
#include <vector>
#include "core/logic.h"
#include "interpreter/eval_blocks_internal.h"

namespace zel {
namespace interp {
namespace compiled {
namespace internal {

namespace {

enum StepCode : uint8_t {
    // out: out + right, out - right (a store `n: n + k`, k written in the
    // code): only the number's word changes, as in exec's answer.
    S_ADD_TO,
    S_SUBTRACT_FROM,
    // out: left op right, integers (a comparison's op its answers' mask,
    // see answers); out is a cell of the steps' or the slot of a word that
    // left is (whose type the step tests), else a store's (S_SET_...),
    // tested to hold no callable or op!. In IntOp's order.
    S_ADD,
    S_SUBTRACT,
    S_MULTIPLY,
    S_REMAINDER,
    S_SET_ADD,
    S_SET_SUBTRACT,
    S_SET_MULTIPLY,
    S_SET_REMAINDER,
    S_COMPARE,
    S_SET_COMPARE,
    // out: *left, a value written in the code or a word's slot.
    S_SET_COPY,
    // out (or the set-word literal b's slot found at each run): the value
    // of instruction a, computed by exec.
    S_SET,
    // The statement's value is left, a word's slot: it must push it.
    S_READ,
    // if or unless of a lone break (exit 0) or continue (exit 1): the
    // comparison left op right that takes the exit (unless's turned over;
    // in IntOp's order), or left's truth (S_IF_TRUTH_EXIT, exit's bit 2
    // for unless).
    S_IF_EQUAL_EXIT,
    S_IF_NOT_EQUAL_EXIT,
    S_IF_LESSER_EXIT,
    S_IF_LESSER_OR_EQUAL_EXIT,
    S_IF_GREATER_EXIT,
    S_IF_GREATER_OR_EQUAL_EXIT,
    S_IF_TRUTH_EXIT,
    S_EXIT,
    // if or unless of a block of one statement (a store, a put, an
    // append): where the comparison left op right (in IntOp's order,
    // unless's turned over) or left's truth (S_IF_TRUTH_BLOCK, exit's bit 2
    // for unless) takes the block, its b steps from a in
    // Program::branch_steps run and out is their value (third); else out
    // is none. Every guard of the block's statement is tested before its
    // store, as a statement's: one that fails leaves the branch's statement
    // to the general path whole.
    S_IF_EQUAL_BLOCK,
    S_IF_NOT_EQUAL_BLOCK,
    S_IF_LESSER_BLOCK,
    S_IF_LESSER_OR_EQUAL_BLOCK,
    S_IF_GREATER_BLOCK,
    S_IF_GREATER_OR_EQUAL_BLOCK,
    S_IF_TRUTH_BLOCK,
    // The statement through exec (instruction a), its value into out.
    S_EXEC,
    // A while of literal blocks: its condition's steps follow it, its
    // body's from a, the step after the body's end b; left where its
    // condition's value is; out its literals (see I_WHILE); op 1 when its
    // condition is steady (steady_condition). A block's steps end where the
    // next block's start (a turn's at the vector's end).
    S_WHILE,
    // A field path's head word (its slot left) must hold the object its
    // field's slot was found in when the steps were made (right, a cell of
    // the steps' own), bit for bit: the steps after it in its statement
    // read and store that slot (see compiled_paths.cpp).
    S_OBJECT,
    // out: the value of instruction a (a store into a field, o/x: value),
    // computed by exec, then the field's changed mark set (right, its word
    // in the object's symbol block), as set_field stores it.
    S_SET_FIELD,
    // The changed mark of a field stored by the step before (right).
    S_MARK,
    // out: the answer of a pick's or select's call (of left and right) or
    // a query's (of left), as the action's fast path gives it (its kind in
    // exit, its op in op) without the call's frame; the arguments checked
    // against their entries, and the stacks' room the general path's
    // cells (a) and frames (b) pending at the call take tested first.
    S_ANSWER,
    S_QUERY,
    // A put of right's key in the map at left given third's value, as the
    // action's fast path stores it without the call's frame: a key the map
    // holds only (a new key allocates).
    S_PUT,
    // An append of right to left, into out the series at its head, as the
    // action's fast path makes it without the call's frame: into room the
    // series has (a growth takes the native's call).
    S_APPEND,
    // The word whose slot is left, after an expression, holds no op!.
    S_NOT_OP,
    // A statement's changes made in line (instruction a: a put, a clear,
    // an append or a row of them, I_PUT_QUIET, I_CHANGE_QUIET, I_CHANGES),
    // its value into out: what they change kept first and put back where
    // one falls back, so that the statement is the general path's whole.
    S_CHANGE,
    // The object whose owner cell is left tells no changes (a store
    // through `in`, whose handlers are looked at each store).
    S_OWNER
};

constexpr uint8_t EXIT_CONTINUE_BIT = 1, EXIT_UNLESS_BIT = 2;
static_assert(S_IF_GREATER_OR_EQUAL_EXIT - S_IF_EQUAL_EXIT ==
                  int(INT_GREATER_OR_EQUAL) - int(INT_EQUAL) &&
              S_IF_GREATER_OR_EQUAL_BLOCK - S_IF_EQUAL_BLOCK ==
                  int(INT_GREATER_OR_EQUAL) - int(INT_EQUAL) &&
              S_SUBTRACT - S_ADD == int(INT_SUBTRACT) - int(INT_ADD) &&
              S_REMAINDER - S_ADD == int(INT_REMAINDER) - int(INT_ADD));

const Cell NONE_VALUE{T_NONE, 0, 0, 0};

// A comparison's answers as a mask of three bits: bit 0 when the left
// operand is less, 1 equal, 2 greater.
uint8_t answers(uint8_t int_op) {
    switch (int_op) {
    case INT_EQUAL: return 2;
    case INT_NOT_EQUAL: return 5;
    case INT_LESSER: return 1;
    case INT_LESSER_OR_EQUAL: return 3;
    case INT_GREATER: return 4;
    default: return 6;  // INT_GREATER_OR_EQUAL
    }
}

[[gnu::always_inline]] inline bool answer(uint8_t mask, const Cell* l, const Cell* r) {
    int32_t a = cell::get_int(l), b = cell::get_int(r);
    return (mask >> ((a > b) - (a < b) + 1)) & 1;
}

// Whether the body a call reaches runs without its frame and stores
// nothing outside it (settled by the session that stamped the calling
// program): its call computes a value without effects, as an operand's
// does, falling back with nothing done.
bool quiet_callee(const Program& q) { return q.ok && !q.framed && !q.logs && !q.observes; }

// Whether an instruction's tree may do more than compute a value without
// effects: take an exit (break or continue, with exits), which only a
// turn's own block may (its loop's frame takes it), or call a native or a
// body that is not quiet, store, or run a block's statements.
bool acts(const Program& p, uint32_t i, bool exits) {
    const Ins& in = p.code[i];
    switch (in.op) {
    case I_CALL:
        if (!quiet_callee(*p.callees[in.a])) return true;
        for (uint32_t k = 0; k < in.count; k++)
            if (acts(p, p.lists[in.b + k], exits)) return true;
        return false;
    case I_INT:
    case I_LIT:
    case I_GLOBAL:
    case I_FIELD:
    case I_FIELDS: return false;
    case I_EXIT: return exits;
    case I_IN_GET: return acts(p, in.a, exits);
    case I_ARITH:
    case I_COMPARE:
    case I_OPERATE:
        return (in.count == O_EXPR && acts(p, in.a, exits)) || (in.rmode == O_EXPR && acts(p, in.b, exits));
    case I_IF:
    case I_SAME: return acts(p, in.a, exits) || acts(p, in.b, exits);
    case I_EITHER: return acts(p, in.a, exits) || acts(p, in.b, exits) || acts(p, in.c, exits);
    case I_NOT:
    case I_ZERO:
    case I_IS_TYPE:
    case I_TYPE_OF:
    case I_NOT_OP: return acts(p, in.a, exits);
    case I_ANSWER:  // its arguments' records (Arg), an instruction's where run
    case I_PURE:    // the same: its call's only effect is the value it makes
    case I_PURE_FRESH:
    case I_BUILD:   // the same: a new block of its values
        for (uint32_t k = 0; k < in.count; k++) {
            const uint32_t* a = p.lists.data() + in.b + 3 * k;
            if (a[0] == O_EXPR && acts(p, a[1], exits)) return true;
        }
        return false;
    case I_SEQ:
    case I_ANY_ALL:
        for (uint32_t k = 0; k < in.count; k++)
            if (acts(p, p.lists[in.a + k], exits)) return true;
        return false;
    case I_CASE:
        for (uint32_t k = 0; k < 2u * in.count; k++)
            if (acts(p, p.lists[in.a + k], exits)) return true;
        return false;
    case I_SWITCH:  // its pairs' second entries: the blocks' (UINT32_MAX: none)
        for (uint32_t k = 0; k < in.count; k++) {
            uint32_t b = p.lists[in.b + 2 * k + 1];
            if (b != UINT32_MAX && acts(p, b, exits)) return true;
        }
        return acts(p, in.a, exits);
    default: return true;
    }
}

bool may_exit(const Program& p, uint32_t i) { return acts(p, i, true); }

struct Builder {
    Program& p;
    bool ok = true;
    // Steps whose statements have a store into a field not found when they
    // were made (the program then takes the statement runner's turns), and
    // a while, which only steps run.
    bool flat = true, whiles = false;
    // Steps of branches' blocks (Program::branch_steps): none is made in
    // another's block, and the object checks stay among the steps
    // (keep_objects, which looks at Program::steps alone, is not run).
    bool branches = false, in_branch = false;
    // The head slots whose object the statement's steps checked already.
    std::vector<const Cell*> guarded;

    Cell* cell(Cell c) {
        if (p.cells.size() == p.cells.capacity()) {  // sized first: steps point into it
            ok = false;
            return &p.cells.back();
        }
        p.cells.push_back(c);
        return &p.cells.back();
    }

    uint32_t emit(Step s) {
        p.steps.push_back(s);
        return uint32_t(p.steps.size() - 1);
    }

    // A field path's slot (record path) for the object its head word holds
    // now, a step checking that object first unless the statement's steps
    // check it already; null when no field is found.
    Cell* field(uint32_t path, const Step& at) {
        const Program::Path& f = p.paths[path];
        p.frame_objects |= frame_of(p, f.head) != nullptr;
        Cell* slot = find_field(p, f);
        if (slot) guard(f.head, f.object, at);
        return slot;
    }

    // A check that the word whose slot is head holds object, unless the
    // statement's steps check it already.
    void guard(const Cell* head, const Cell& object, const Step& at) {
        for (const Cell* h : guarded)
            if (h == head) return;
        Step s = at;
        s.code = S_OBJECT;
        s.left = head;
        s.right = cell(object);
        emit(s);
        guarded.push_back(head);
    }

    // The field `in` names (I_IN_GET's or I_IN_SET's record r) in the
    // object the word of instruction held holds now, a step checking that
    // object first as for a field path's; null where it is held by no word
    // with a slot found or no field is found.
    Cell* in_field(uint32_t held, uint32_t r, bool setting, const Step& at) {
        const Ins& h = p.code[held];
        const Cell* head = h.op == I_GLOBAL ? p.slots[h.a] : nullptr;
        p.frame_objects |= head && frame_of(p, head);
        Cell* slot = head ? in_field_now(p, r, head, setting) : nullptr;
        if (!slot) return nullptr;
        guard(head, *head, at);
        if (setting) {
            Step s = at;
            s.code = S_OWNER;
            s.left = p.in_fields[r].owner;
            emit(s);
        }
        return slot;
    }

    // Where an integer operand is found at each turn: a cell written in the
    // code, a word's slot, a field's slot, the inner cell of an operation's
    // step emitted first; null when it has none.
    const Cell* operand(uint8_t mode, uint32_t x, const Step& at) {
        if (mode == O_INT) return cell(Cell{T_INTEGER, 0, x, 0});
        if (mode == O_GLOBAL) return p.slots[x];
        if (mode != O_EXPR) return nullptr;
        const Ins& in = p.code[x];
        if (in.op == I_INT) return &p.literals[in.b];
        if (in.op == I_LIT) return &p.literals[in.a];
        if (in.op == I_GLOBAL) return p.slots[in.a];
        if (in.op == I_FIELD) return field(in.a, at);
        if (in.op == I_IN_GET) return in_field(in.a, in.b, false, at);
        if (in.op == I_NOT_OP) return not_op(p.slots[in.b], at) ? operand(O_EXPR, in.a, at) : nullptr;
        Cell* out = cell(Cell{});
        if (in.op == I_ANSWER) return answer(in, out, at) ? out : nullptr;
        if (in.op != I_ARITH && in.op != I_COMPARE) return nullptr;
        return operation(in, out, false, at) ? out : nullptr;
    }

    // A check that the word whose slot is w holds no op!; false when the
    // word has no slot found.
    bool not_op(const Cell* w, const Step& at) {
        if (!w) return false;
        Step s = at;
        s.code = S_NOT_OP;
        s.left = w;
        emit(s);
        return true;
    }

    // The cells of a native's or action's arguments (its Arg records) into
    // cells, the steps of those computed and the checks of the words after
    // them emitted first; false when one has none. A word's slot read as an
    // argument is checked by the call's step to hold a value a word pushes,
    // no op! then.
    bool arguments(const Ins& in, const Step& at, const Cell** cells) {
        for (uint32_t k = 0; k < in.count; k++) {
            const uint32_t* a = p.lists.data() + in.b + 3 * k;
            // (get's value taken raw by an entry would skip get's check of
            // an unset field: its call is exec's)
            const Cell* c = a[0] == O_LIT                                    ? &p.literals[a[1]]
                            : a[0] == O_GLOBAL                               ? p.slots[a[1]]
                            : a[0] == O_EXPR && p.code[a[1]].op != I_IN_GET ? operand(O_EXPR, a[1], at)
                                                                             : nullptr;
            if (!c) return false;
            cells[k] = c;
        }
        for (uint32_t k = 0; k < in.count; k++) {
            uint32_t guard = p.lists[in.b + 3 * k + 2];
            if (guard == Arg::NO_GUARD) continue;
            const Cell* w = p.slots[guard];
            bool read = false;
            for (uint32_t j = 0; j < in.count; j++) read |= cells[j] == w && p.lists[in.b + 3 * j] == O_GLOBAL;
            if (!read && !not_op(w, at)) return false;
        }
        return true;
    }

    // An action's call answered without its frame into out: an operand's
    // (I_ANSWER, the pending cells and frames after its records) or a
    // statement's (I_NATIVE, with the room its own call takes).
    bool answer(const Ins& in, Cell* out, const Step& at) {
        const Cell* cells[2];
        if (in.count < 1 || in.count > 2 || in.int_op == FAST_EXTREME || in.int_op == FAST_COMPARE || !arguments(in, at, cells)) return false;
        const uint32_t* site = p.lists.data() + in.b + 3 * in.count;
        Step s = at;
        s.code = in.count == 1 ? S_QUERY : S_ANSWER;
        s.exit = in.int_op;
        s.op = in.rmode;
        s.a = in.op == I_ANSWER ? site[0] : in.count + 1;
        s.b = in.op == I_ANSWER ? site[1] : 0;
        s.out = out;
        s.left = cells[0];
        s.right = cells[in.count - 1];
        s.entries = &p.entries[in.c];
        emit(s);
        return true;
    }

    // Whether an operand is a value written in the code that is no
    // integer (a comparison of words, `w = 'x`, which exec makes through
    // the compare action: its integer step would fall back at every turn).
    bool written_other(uint8_t mode, uint32_t x) const {
        return mode == O_EXPR && p.code[x].op == I_LIT && cell::type(&p.literals[p.code[x].a]) != T_INTEGER;
    }

    // Whether an operand reads a word that holds no integer now (a float,
    // say): its integer step would fall back at every turn while it does,
    // so the statement runs through exec, which applies the operator to
    // any number; the steps are made again when the epoch moves.
    bool holds_other(uint8_t mode, uint32_t x) {
        if (mode == O_EXPR && p.code[x].op == I_NOT_OP) return holds_other(O_EXPR, p.code[x].a);
        const Cell* w = mode == O_GLOBAL                            ? p.slots[x]
                        : mode == O_EXPR && p.code[x].op == I_GLOBAL ? p.slots[p.code[x].a]
                                                                     : nullptr;
        if (w && frame_of(p, w)) p.frame_reads.push_back({w, cell::type(w) == T_INTEGER});
        return w && cell::type(w) != T_INTEGER;
    }

    // An operation's step into out, its operands' first.
    bool operation(const Ins& in, Cell* out, bool store, const Step& at) {
        if (written_other(in.count, in.a) || written_other(in.rmode, in.b)) return false;
        if (holds_other(in.count, in.a) || holds_other(in.rmode, in.b)) return false;
        const Cell* l = operand(in.count, in.a, at);
        const Cell* r = l ? operand(in.rmode, in.b, at) : nullptr;
        if (!r) return false;
        Step s = at;
        s.op = in.op == I_COMPARE ? answers(in.int_op) : in.int_op;
        s.out = out;
        s.left = l;
        s.right = r;
        bool constant = in.rmode == O_INT || (in.rmode == O_EXPR && p.code[in.b].op == I_INT);
        bool check = store && l != out;  // a word's own value: its type is tested as left's
        if (in.op == I_COMPARE)
            s.code = check ? S_SET_COMPARE : S_COMPARE;
        else if (store && l == out && constant && (in.int_op == INT_ADD || in.int_op == INT_SUBTRACT))
            s.code = in.int_op == INT_ADD ? S_ADD_TO : S_SUBTRACT_FROM;
        else
            s.code = uint8_t((check ? S_SET_ADD : S_ADD) + (in.int_op - INT_ADD));
        emit(s);
        return true;
    }

    // A loop block's own statement of changes made in line (S_CHANGE).
    void change(uint32_t i, const Step& at, const Cell** value) {
        if (in_branch) {  // (a branch's block holds none: its changes are the native's calls)
            flat = false;
            return;
        }
        Step s = at;
        s.code = S_CHANGE;
        s.a = i;
        *value = s.out = cell(Cell{});
        emit(s);
    }

    // A statement's steps; its value's cell (at each turn's end) into *value.
    // cond: of a while's condition in the block; body: of its body.
    void statement(uint32_t i, const Step& at, bool cond, bool body, const Cell** value) {
        const Ins& in = p.code[i];
        uint32_t mark = uint32_t(p.steps.size());
        bool nested = cond || body;
        Step s = at;
        switch (in.op) {
        case I_INT: *value = &p.literals[in.b]; return;
        case I_ARITH:
        case I_COMPARE: {
            Cell* out = cell(Cell{});
            if (operation(in, out, false, at)) {
                *value = out;
                return;
            }
            p.steps.resize(mark);
            break;
        }
        case I_GLOBAL:
            if (!p.slots[in.a]) break;
            s.code = S_READ;
            s.left = *value = p.slots[in.a];
            emit(s);
            return;
        case I_SET: {
            Cell* to = p.slots[in.a];
            const Ins& v = p.code[in.b];
            *value = to;
            if (to && (v.op == I_ARITH || v.op == I_COMPARE)) {
                if (operation(v, to, true, at)) return;
                p.steps.resize(mark);
            }
            if (to && (v.op == I_INT || (v.op == I_GLOBAL && p.slots[v.a]))) {
                s.code = S_SET_COPY;
                s.out = to;
                s.left = v.op == I_INT ? &p.literals[v.b] : p.slots[v.a];
                emit(s);
                return;
            }
            if (in.count || acts(p, in.b, false)) {  // a value with effects: the statement runner's
                flat = false;
                return;
            }
            if (nested && may_exit(p, in.b)) {  // exec's store could move the epoch
                ok = false;
                return;
            }
            s.code = S_SET;
            s.a = in.b;
            s.b = in.a;
            s.out = to;
            if (!to) *value = s.out = cell(Cell{});  // the store's value kept where the turn finds it
            emit(s);
            return;
        }
        case I_SET_FIELD:
        case I_IN_SET: {
            const bool through_in = in.op == I_IN_SET;
            Cell* to = through_in ? in_field(in.a, in.c, true, at) : field(in.a, at);
            if (!to) {
                flat = false;  // the statement runner's store finds it
                return;
            }
            Cell* mark = through_in ? p.in_fields[in.c].mark : p.paths[in.a].mark;
            *value = to;
            const Ins& v = p.code[in.b];
            bool done = false;
            if (v.op == I_ARITH || v.op == I_COMPARE) {
                done = operation(v, to, true, at);
            } else if (const Cell* from = v.op == I_INT || v.op == I_GLOBAL || v.op == I_FIELD
                                              ? operand(O_EXPR, in.b, at)
                                              : nullptr) {
                s.code = S_SET_COPY;
                s.out = to;
                s.left = from;
                emit(s);
                done = true;
            }
            if (done) {
                if (mark->header & HDR_ASSIGNED) {
                    p.kept_marks.push_back(mark);
                    return;
                }
                s.code = S_MARK;
            } else {
                if (acts(p, in.b, false)) {
                    flat = false;
                    return;
                }
                if (nested && may_exit(p, in.b)) {
                    ok = false;
                    return;
                }
                s.code = S_SET_FIELD;
                s.a = in.b;
                s.out = to;
            }
            s.right = mark;
            emit(s);
            return;
        }
        case I_IF: {
            if (cond || p.code[in.b].op != I_EXIT) break;
            s.exit = uint8_t(p.code[in.b].a ? EXIT_CONTINUE_BIT : 0) | uint8_t(in.count ? EXIT_UNLESS_BIT : 0);
            if (!condition(in, &s, S_IF_EQUAL_EXIT, S_IF_TRUTH_EXIT, at)) {
                p.steps.resize(mark);
                break;
            }
            *value = &NONE_VALUE;
            emit(s);
            return;
        }
        case I_BRANCH:
            if (!nested && !in_branch && branch_steps(p.branches[in.a], at, value)) return;
            p.steps.resize(mark);
            break;
        case I_CHANGES: change(i, at, value); return;
        case I_PUT_QUIET:  // a statement's change made in line: S_PUT's or S_APPEND's where it has one
        case I_CHANGE_QUIET:
        case I_POKE_QUIET:
        case I_NATIVE: {
            if (in.op != I_NATIVE && (in.int_op == FAST_CLEAR || in.int_op == FAST_CASE || in.int_op == FAST_REMOVE_KEY)) {
                change(i, at, value);
                return;
            }
            if (in.int_op == FAST_NONE || in.int_op == FAST_CLEAR || in.int_op == FAST_CASE ||
                in.int_op == FAST_POKE || in.int_op == FAST_INSERT || is_refined_answer(FastKind(in.int_op)))
                break;  // a refined call, a clear, a case change, a poke or an insert (S_EXEC): its frame's
            bool done;
            if (changing_arity(Fast{FastKind(in.int_op), in.rmode})) {
                const Cell* cells[3];
                if ((done = in.count == changing_arity(Fast{FastKind(in.int_op), in.rmode}) &&
                            arguments(in, at, cells))) {
                    s.left = cells[0];
                    s.right = cells[1];
                    s.a = in.count + 1;  // the room the native's call takes (answer_room)
                    s.b = 0;
                    if (in.int_op == FAST_PUT) {
                        s.code = S_PUT;
                        s.third = *value = cells[2];
                    } else {
                        s.code = S_APPEND;
                        s.out = cell(Cell{});
                        *value = s.out;
                    }
                    s.entries = &p.entries[in.c];
                    emit(s);
                }
            } else {
                Cell* out = cell(Cell{});
                if ((done = answer(in, out, at))) *value = out;
            }
            if (done) return;
            p.steps.resize(mark);
            if (in.op != I_NATIVE) {
                change(i, at, value);
                return;
            }
            break;
        }
        case I_NOT_OP:
            // The word after the statement checked first, as guarded checks
            // it, then the statement's own steps.
            if (!not_op(p.slots[in.b], at)) break;
            statement(in.a, at, cond, body, value);
            return;
        case I_EXIT:
            if (cond) break;
            s.code = S_EXIT;
            s.exit = uint8_t(in.a ? EXIT_CONTINUE_BIT : 0);
            emit(s);
            return;
        case I_WHILE: {
            if (nested) {
                ok = false;
                return;
            }
            whiles = true;
            s.code = S_WHILE;
            s.out = &p.literals[in.a];
            uint32_t w = emit(s);
            const Cell* cv = nullptr;
            statements(in.b, true, false, &cv);
            p.steps[w].left = cv;
            p.steps[w].a = uint32_t(p.steps.size());
            const Cell* bv = nullptr;
            statements(in.c, false, true, &bv);
            p.steps[w].b = uint32_t(p.steps.size());
            p.steps[w].op = steady_condition(p.steps[w]);
            *value = &statics::unset_cell;
            return;
        }
        default: break;
        }
        if (acts(p, i, false)) {  // a native's call or a branch with statements: the statement runner's
            flat = false;
            return;
        }
        if (nested && may_exit(p, i)) {
            ok = false;
            return;
        }
        s.code = S_EXEC;
        s.a = i;
        *value = s.out = cell(Cell{});
        emit(s);
    }

    // The condition of an if or unless (instruction in) into the step s: a
    // comparison's operands (their steps emitted first) and code from
    // compare on (unless's the comparison's other answer), or a word's
    // truth (truth); false when it has no steps.
    bool condition(const Ins& in, Step* s, uint8_t compare, uint8_t truth, const Step& at) {
        const Ins& c = p.code[in.a];
        if (c.op == I_COMPARE) {
            if (written_other(c.count, c.a) || written_other(c.rmode, c.b)) return false;
            s->left = operand(c.count, c.a, at);
            s->right = s->left ? operand(c.rmode, c.b, at) : nullptr;
            static constexpr uint8_t OTHER[] = {INT_NOT_EQUAL, INT_EQUAL,
                                                INT_GREATER_OR_EQUAL, INT_GREATER,
                                                INT_LESSER_OR_EQUAL, INT_LESSER};
            uint8_t op = in.count ? OTHER[c.int_op - INT_EQUAL] : c.int_op;
            s->code = uint8_t(compare + (op - INT_EQUAL));
            return s->right != nullptr;
        }
        if (c.op == I_GLOBAL && p.slots[c.a]) {
            s->code = truth;
            s->left = p.slots[c.a];
            return true;
        }
        return false;
    }

    // An if or unless of a block of one statement with effects (a branch
    // whose statements compiled, Program::Branch): its condition's step,
    // the statement's steps moved into Program::branch_steps; false when it
    // has none (nothing emitted that stays). The objects the block's steps
    // check are not checked where the block is not taken: the statements
    // after it check theirs again.
    bool branch_steps(const Program::Branch& br, const Step& at, const Cell** value) {
        const Ins& plain = p.code[br.plain];
        if (plain.op != I_IF || br.then_stmts == Program::NO_SET) return false;
        const Ins& block = p.code[p.stmts[br.then_stmts].ins];
        if (block.count != 1) return false;
        Step s = at;
        s.exit = uint8_t(plain.count ? EXIT_UNLESS_BIT : 0);
        if (!condition(plain, &s, S_IF_EQUAL_BLOCK, S_IF_TRUTH_BLOCK, at)) return false;
        Cell* out = cell(Cell{T_NONE, 0, 0, 0});
        s.out = out;
        uint32_t step = emit(s);
        const std::vector<const Cell*> checked = guarded;
        const Cell* taken = nullptr;
        const bool was_flat = flat;
        in_branch = true;
        statement(p.lists[block.a], at, false, false, &taken);
        in_branch = false;
        guarded = checked;
        if (!ok || !flat || !taken) {
            flat = flat && was_flat;
            return false;
        }
        bool stores = false;
        for (size_t k = step + 1; k < p.steps.size(); k++) {
            uint8_t code = p.steps[k].code;
            if (code == S_WHILE || code == S_EXIT || (code >= S_IF_EQUAL_EXIT && code <= S_IF_TRUTH_EXIT)) return false;
            stores |= stores_guarded(p.steps[k]);
        }
        if (stores) guarded.clear();
        p.steps[step].a = uint32_t(p.branch_steps.size());
        p.steps[step].b = uint32_t(p.steps.size() - step - 1);
        p.steps[step].third = taken;
        p.branch_steps.insert(p.branch_steps.end(), p.steps.begin() + step + 1, p.steps.end());
        p.steps.resize(step + 1);
        branches = true;
        *value = out;
        return true;
    }

    // Whether a while's condition is one word (`while [true]`) that no step
    // of its body stores into: its value is then the same at every turn of
    // a run, and tested once.
    bool steady_condition(const Step& w) {
        const Step* cond = &w + 1;
        const Step* body = p.steps.data() + w.a;
        if (body != cond + 1 || cond->code != S_READ) return false;
        for (const Step* s = body; s < p.steps.data() + w.b; s++)
            if (s->out == w.left || (s->code == S_SET && !p.slots[s->b])) return false;
        return true;
    }

    // Whether a step may store into a word's slot that a step before it
    // checked the object of: an operation's or a copy's store, a store
    // into a word found at each run.
    bool stores_guarded(const Step& s) {
        if (s.code == S_SET && !p.slots[s.b]) return true;
        for (const Cell* h : guarded)
            if (s.out == h) return true;
        return false;
    }

    // A block's statements (I_BODY); the last one's value's cell. The
    // objects a statement's steps checked hold for the statements after it
    // in the block while no step stores into their words.
    void statements(uint32_t body, bool cond, bool nested_body, const Cell** value) {
        const Ins& in = p.code[body];
        guarded.clear();
        for (uint32_t k = 0; k < in.count && ok; k++) {
            Step at{};
            at.stmt = uint8_t(k);
            at.pos = p.lists[in.b + k];
            size_t first = p.steps.size();
            statement(p.lists[in.a + k], at, cond, nested_body, value);
            if (body == p.root && !cond && !nested_body) p.values.push_back(*value);
            for (size_t j = first; j < p.steps.size(); j++)
                if (p.steps[j].code == S_WHILE || stores_guarded(p.steps[j])) {
                    guarded.clear();
                    break;
                }
        }
        guarded.clear();
    }
};

// A while's turns in line (S_WHILE, see the head): true when they ended (its
// condition falsy, a break); false when they stopped, *stop telling where
// (STOP_NONE: at a turn's start, nothing of it done).
bool while_step(const Program& p, const Step& w, WhileResume* stop);

// The stacks' room the general path takes at a call answered without its
// frame (S_ANSWER, S_PUT, S_APPEND).
[[gnu::always_inline]] inline bool answer_room(const Step* s) {
    return stack::reg.top + s->a + 2 < stack::reg.limit && stack::reg.call_top + s->b < stack::reg.call_limit;
}

// A call's argument k, as the general path's gathering takes it: a value a
// word simply pushes, of a type its entry takes.
[[gnu::always_inline]] inline bool takes(const Step* s, const Cell* v, uint32_t k) {
    return word_class(v) == WORD_PUSH && entry_takes(&s->entries[k], cell::type(v));
}

// A branch's block taken (S_IF_..._BLOCK, b): its steps run, its value in
// b.out; null when they all ran, else the step whose guard failed (its
// steps take no exit).
const Step* branch_block(const Program& p, const Step& b);

// The slot of a set-word whose slot was not found when the steps were made
// (an object's field): out of line, off the steps' loop.
[[gnu::noinline]] Cell* store_slot_of(const Cell* word) { return context::store_slot(word); }

// S_CHANGE: the statement's changes made, their value into out; false,
// what they changed put back, where one fell back. Out of line, so that
// the steps' runner keeps its registers for the common steps.
[[gnu::noinline]] bool change_step(const Program& p, const Step& s) {
    Cell v = exec(p, s.a, nullptr);
    if (fell_back(v)) [[unlikely]] {
        put_back_kept();
        return false;
    }
    kept_count = 0;  // the statement's changes stand
    *s.out = v;
    return true;
}

// Runs a block's steps from s to end: end when they all ran, else the step
// that did not: a guard failed (nothing of its statement done), an exit
// pending from exec, an exit taken (*taken), a while's turns stopped
// (*stop).
[[gnu::always_inline]] inline const Step* run_steps(const Program& p, const Step* s, const Step* end, bool* taken,
                                                    WhileResume* stop) {
    for (; s < end; s++) {
        // Every code has its case, so that the jump table needs no range test.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch-enum"
        switch (StepCode(s->code)) {
        case S_ADD_TO:
        case S_SUBTRACT_FROM: {
            int32_t r;
            int32_t a = cell::get_int(s->out), b = cell::get_int(s->right);
            if (cell::type(s->out) != T_INTEGER ||
                (s->code == S_ADD_TO ? __builtin_add_overflow(a, b, &r) : __builtin_sub_overflow(a, b, &r)))
                return s;
            s->out->w2 = uint32_t(r);
            continue;
        }
#define ARITH_CASE(code, store, op)                                                                     \
    case code: {                                                                                        \
        int32_t r;                                                                                      \
        const Cell* l = s->left;                                                                        \
        if (cell::type(l) != T_INTEGER || cell::type(s->right) != T_INTEGER ||                          \
            (store && context::CODE_VALUES.of[cell::type(s->out)]) ||                                   \
            !int_arith(op, cell::get_int(l), cell::get_int(s->right), &r))                    \
            return s;                                                                                   \
        /* a word's own value changes its number alone; else the cell is read a word at a time */    \
        if (s->out == l)                                                                                \
            s->out->w2 = uint32_t(r);                                                                   \
        else                                                                                            \
            *s->out = Cell{l->header, l->w1, uint32_t(r), l->w3};                                       \
        continue;                                                                                       \
    }
            ARITH_CASE(S_ADD, false, INT_ADD)
            ARITH_CASE(S_SUBTRACT, false, INT_SUBTRACT)
            ARITH_CASE(S_MULTIPLY, false, INT_MULTIPLY)
            ARITH_CASE(S_REMAINDER, false, INT_REMAINDER)
            ARITH_CASE(S_SET_ADD, true, INT_ADD)
            ARITH_CASE(S_SET_SUBTRACT, true, INT_SUBTRACT)
            ARITH_CASE(S_SET_MULTIPLY, true, INT_MULTIPLY)
            ARITH_CASE(S_SET_REMAINDER, true, INT_REMAINDER)
#undef ARITH_CASE
        case S_COMPARE:
        case S_SET_COMPARE:
            if (cell::type(s->left) != T_INTEGER || cell::type(s->right) != T_INTEGER ||
                (s->code == S_SET_COMPARE && context::CODE_VALUES.of[cell::type(s->out)]))
                return s;
            *s->out = Cell{T_LOGIC, uint32_t(answer(s->op, s->left, s->right)), 0, 0};
            continue;
        case S_SET_COPY:
            if (word_class(s->left) != WORD_PUSH || context::CODE_VALUES.of[cell::type(s->out)]) return s;
            *s->out = *s->left;
            continue;
        case S_SET: {
            Cell v;
            // of operations or answers no step reads: not integers, or an
            // overflow, through exec
            if (const Ins& vi = p.code[s->a]; vi.op != I_ARITH || !int_tree(p, vi, &v)) {
                v = exec(p, s->a, nullptr);
                if (fell_back(v) || word_class(&v) != WORD_PUSH) return s;
            }
            Cell* to = p.slots[s->b] ? s->out : store_slot_of(&p.literals[s->b]);
            if (!to || context::CODE_VALUES.of[cell::type(to)]) return s;
            *to = v;
            if (to != s->out) *s->out = v;
            continue;
        }
        case S_READ:
            if (word_class(s->left) != WORD_PUSH) return s;
            continue;
#define IF_EXIT_CASE(code, cmp)                                                                         \
    case code:                                                                                          \
        if (cell::type(s->left) != T_INTEGER || cell::type(s->right) != T_INTEGER) return s;            \
        if (cell::get_int(s->left) cmp cell::get_int(s->right)) {                                       \
            *taken = true;                                                                              \
            return s;                                                                                   \
        }                                                                                               \
        continue;
            IF_EXIT_CASE(S_IF_EQUAL_EXIT, ==)
            IF_EXIT_CASE(S_IF_NOT_EQUAL_EXIT, !=)
            IF_EXIT_CASE(S_IF_LESSER_EXIT, <)
            IF_EXIT_CASE(S_IF_LESSER_OR_EQUAL_EXIT, <=)
            IF_EXIT_CASE(S_IF_GREATER_EXIT, >)
            IF_EXIT_CASE(S_IF_GREATER_OR_EQUAL_EXIT, >=)
#undef IF_EXIT_CASE
        case S_IF_TRUTH_EXIT:
            if (word_class(s->left) != WORD_PUSH) return s;
            if (logic::is_truthy(s->left) != bool(s->exit & EXIT_UNLESS_BIT)) {
                *taken = true;
                return s;
            }
            continue;
        case S_EXIT: *taken = true; return s;
#define IF_BLOCK_CASE(code, cmp)                                                                        \
    case code:                                                                                          \
        if (cell::type(s->left) != T_INTEGER || cell::type(s->right) != T_INTEGER) return s;            \
        if (cell::get_int(s->left) cmp cell::get_int(s->right)) {                                       \
            if (const Step* f = branch_block(p, *s)) return f;                                          \
        } else {                                                                                        \
            *s->out = NONE_VALUE;                                                                       \
        }                                                                                               \
        continue;
            IF_BLOCK_CASE(S_IF_EQUAL_BLOCK, ==)
            IF_BLOCK_CASE(S_IF_NOT_EQUAL_BLOCK, !=)
            IF_BLOCK_CASE(S_IF_LESSER_BLOCK, <)
            IF_BLOCK_CASE(S_IF_LESSER_OR_EQUAL_BLOCK, <=)
            IF_BLOCK_CASE(S_IF_GREATER_BLOCK, >)
            IF_BLOCK_CASE(S_IF_GREATER_OR_EQUAL_BLOCK, >=)
#undef IF_BLOCK_CASE
        case S_IF_TRUTH_BLOCK:
            if (word_class(s->left) != WORD_PUSH) return s;
            if (logic::is_truthy(s->left) != bool(s->exit & EXIT_UNLESS_BIT)) {
                if (const Step* f = branch_block(p, *s)) return f;
            } else {
                *s->out = NONE_VALUE;
            }
            continue;
        case S_EXEC: {
            Cell v = exec(p, s->a, nullptr);
            if (fell_back(v) || cell::type(&v) == T_UNSET) return s;
            *s->out = v;
            continue;
        }
        case S_WHILE:
            if (!while_step(p, *s, stop)) return s;
            s = p.steps.data() + s->b - 1;
            continue;
        case S_OBJECT: {
            uint64_t x[2], y[2];
            std::memcpy(x, s->left, sizeof x);
            std::memcpy(y, s->right, sizeof y);
            if ((x[0] ^ y[0]) | (x[1] ^ y[1])) return s;
            continue;
        }
        case S_SET_FIELD: {
            Cell v = exec(p, s->a, nullptr);
            if (fell_back(v) || word_class(&v) != WORD_PUSH || context::CODE_VALUES.of[cell::type(s->out)]) return s;
            *s->out = v;
            const_cast<Cell*>(s->right)->header |= HDR_ASSIGNED;
            continue;
        }
        case S_MARK: const_cast<Cell*>(s->right)->header |= HDR_ASSIGNED; continue;
        case S_OWNER:
            if (cell::object_handlers(s->left) != 0) return s;
            continue;
        case S_ANSWER:
        case S_QUERY:
            if (!answer_room(s) || !takes(s, s->left, 0) || (s->code == S_ANSWER && !takes(s, s->right, 1)) ||
                !fast_answer(Fast{FastKind(s->exit), s->op}, s->left, s->right, s->out))
                return s;
            continue;
        case S_PUT:
            if (!answer_room(s) || !takes(s, s->left, 0) || !takes(s, s->right, 1) || !takes(s, s->third, 2) ||
                !map::put_held(s->left, s->right, s->third))
                return s;
            continue;
        case S_APPEND:
            if (!answer_room(s) || !takes(s, s->left, 0) || !takes(s, s->right, 1) ||
                !actions::append_in_room(s->left, s->right, s->out))
                return s;
            continue;
        case S_NOT_OP:
            if (cell::type(s->left) == T_OP) return s;
            continue;
        case S_CHANGE:
            if (!change_step(p, *s)) return s;
            continue;
        default: __builtin_unreachable();
        }
#pragma GCC diagnostic pop
    }
    return end;
}

// The room the general path's while takes for its frames and its blocks'
// nesting (as a plan's while step asks).
inline bool while_room() {
    return stack::reg.top + 8 < stack::reg.limit && stack::reg.call_top + 2 < stack::reg.call_limit &&
           !nesting_near_full();
}

// The turns of a while step (see while_step); Steady: its condition is one
// word's value, the same at every turn (Step::op), tested once.
template <bool Steady>
[[gnu::always_inline]] inline bool while_turns_of(const Program& p, const Step& w, WhileResume* stop) {
    const Step* cond = &w + 1;
    const Step* body = p.steps.data() + w.a;
    const Step* end = p.steps.data() + w.b;
    const Cell* value = w.left;
    // A condition of one word (`while [true]`) is its value's test alone.
    const bool read = body == cond + 1 && cond->code == S_READ;
    if (Steady) {
        if (word_class(value) != WORD_PUSH) {
            *stop = WhileResume{STOP_COND, cond->pos};
            return false;
        }
        if (!logic::is_truthy(value)) return true;
    }
    for (;;) {
        if (!attention::quiet_but_stress()) [[unlikely]]
            return false;
        bool taken = false;
        if (!Steady) {
            const Step* s =
                read ? (word_class(value) == WORD_PUSH ? body : cond) : run_steps(p, cond, body, &taken, nullptr);
            if (s != body) [[unlikely]] {
                *stop = WhileResume{STOP_COND, s->pos};
                return false;
            }
            if (!logic::is_truthy(value)) return true;  // a flat step's value is never unset
        }
        const Step* s = run_steps(p, body, end, &taken, nullptr);
        if (s != end) [[unlikely]] {
            if (taken) {
                if (s->exit & EXIT_CONTINUE_BIT) continue;
                return true;
            }
            *stop = WhileResume{STOP_BODY, s->pos};
            return false;
        }
    }
}

[[gnu::noinline]] bool while_step(const Program& p, const Step& w, WhileResume* stop) {
    *stop = WhileResume{STOP_NONE, 0};
    if (!while_room()) return false;
    return w.op ? while_turns_of<true>(p, w, stop) : while_turns_of<false>(p, w, stop);
}

// Where the turns of the while whose native is called next stopped.
WhileResume while_resume{STOP_NONE, 0};

// The rest of a turn from a while whose turns stopped short: its native
// called at its statement as the general path calls it, its blocks
// pushed, told where they stopped; then the rest of the turn.
[[gnu::noinline]] void resume_while(const Step& w, const Cell* block, Cell* slot, bool keep_last,
                                    const WhileResume& stop) {
    Nesting nesting(block, code_buffer(block));
    Cell code = *block;
    CodeScope scope(&code);
    const Cell* lit = w.out;  // the native, its word, its blocks
    uint32_t after = w.pos + 3;
    cell::set_series_index(&code, w.pos);
    stack::reg.top = slot;
    Cell name = lit[1];
    try {
        const stack::Frame* f = enter_native(&lit[0], &name);
        stack::push(&lit[2]);
        stack::push(&lit[3]);
        while_resume = stop;
        run_native_in_frame(&code, after, &name, f);
    } catch (const Throw& t) {
        exits::keep_pending(t);
        return;
    }
    if (exits::pending()) return;
    rest_of_turn(&code, uint32_t(cell::series_index(block)), after, slot, keep_last);
}

// Calls a program's steps could not answer after which its turns leave
// its steps (see Program::call_misses).
constexpr uint8_t MAX_CALL_MISSES = 8;

// A statement's guard failed at step s: counted as missed(), and a put of a
// new key or an append its steps do not make so that calls that keep
// missing go to the native's call. An append that wants a growth is the
// native's call's to make, and not counted: the growth leaves room for
// those that follow.
[[gnu::noinline]] const Step* branch_block(const Program& p, const Step& b) {
    const Step* first = p.branch_steps.data() + b.a;
    const Step* end = first + b.b;
    bool taken = false;
    const Step* s = run_steps(p, first, end, &taken, nullptr);
    if (s != end) return s;
    *b.out = *b.third;
    return nullptr;
}

void guard_missed(Program& p, const Step& s) {
    if (s.code == S_APPEND && takes(&s, s.left, 0) && takes(&s, s.right, 1) &&
        actions::append_wants_room(s.left, s.right))
        return;
    missed(p, s.stmt);
    if ((s.code == S_PUT || s.code == S_APPEND) && ++p.call_misses >= MAX_CALL_MISSES) p.flat = false;
}

// A turn's step k that did not run: an exit taken (taken) or pending, a
// while's turns stopped, a guard failed; the rest of the turn as the
// general path takes it from there.
[[gnu::noinline]] void missed_step(Program& p, const Step& s, const Cell* block, Cell* slot, bool keep_last, bool taken,
                                   const WhileResume& stop) {
    stack::reg.top = slot;
    if (taken) {
        if (stack::break_in_place(s.exit & EXIT_CONTINUE_BIT)) return;
    } else if (exits::pending()) {
        return;
    } else if (s.code == S_WHILE) {
        if (stop.stop != STOP_NONE) return resume_while(s, block, slot, keep_last, stop);
    } else {
        guard_missed(p, s);
    }
    // No loop took the exit (the general path raises), or the statement
    // runs the general way.
    rest_scoped(block, s.pos, slot, keep_last);
}

// A turn from the block's steps: true when they all ran (its value at
// p.value); false when the rest of it ran the general way or an exit is
// pending.
[[gnu::always_inline]] inline bool flat_turn(Program& p, const Cell* block, Cell* slot, bool keep_last) {
    bool taken = false;
    WhileResume stop;
    const Step* end = p.steps.data() + p.steps.size();
    const Step* s = run_steps(p, p.steps.data(), end, &taken, &stop);
    if (s == end) [[likely]]
        return true;
    missed_step(p, *s, block, slot, keep_last, taken, stop);
    return false;
}

// The marks the steps do not set are still set (see Program::kept_marks).
inline bool marks_kept(const Program& p) {
    for (const Cell* m : p.kept_marks)
        if (!(m->header & HDR_ASSIGNED)) return false;
    return true;
}

// What the steps found when they were made still holds for a run of turns:
// the objects of Program::kept_objects (else the steps are made again, for
// the objects the words hold now) and the changed marks.
inline bool steps_hold(Program& p) {
    for (const Program::KeptObject& k : p.kept_objects) {
        uint64_t x[2], y[2];
        std::memcpy(x, k.head, sizeof x);
        std::memcpy(y, k.object, sizeof y);
        if ((x[0] ^ y[0]) | (x[1] ^ y[1])) {
            make_steps(p);
            if (!p.flat) return false;
            break;
        }
    }
    return marks_kept(p);
}

}  // namespace

bool keeps_object(const Program& p, const Cell* slot) {
    for (const Program::KeptObject& k : p.kept_objects)
        if (k.head == slot) return true;
    return false;
}

namespace {

inline bool stores_kept(const Program& q, const Program& p) {
    if (p.kept_objects.empty()) return false;
    for (const std::vector<Step>* steps : {&q.steps, &q.branch_steps})
        for (const Step& s : *steps)
            if ((s.code == S_SET && !q.slots[s.b]) || keeps_object(p, s.out)) return true;
    return false;
}

// The run's state for exec, set once for a run of turns. The calls of
// bodies its steps may enter are the caller's to reckon (steps_depth).
inline void start_turns() {
    regs.framed = false;
    regs.broken = false;
    regs.depth = 0;
    regs.top = stack::reg.top;
}

template <bool Counted>
QuickCount count_flat(Program& p, const Cell* block, Cell* counter, int64_t* turns, int64_t count) {
    Cell* slot = stack::reg.base + 1;
    stack::reg.top = slot;
    start_turns();
    int64_t t = *turns;
    for (;;) {
        ++t;
        if (Counted) cell::make_integer(counter, int32_t(t));
        if (!flat_turn(p, block, slot, true)) [[unlikely]] {
            *turns = t;
            return COUNT_BODY;
        }
        if (t >= count) break;
        if (!attention::quiet_but_stress()) [[unlikely]] {
            *turns = t;
            *stack::reg.base = *p.value;
            return COUNT_NONE;
        }
    }
    *turns = t;
    *stack::reg.base = *p.value;
    return COUNT_END;
}

// The object checks (S_OBJECT) of a program without a while whose steps
// store into none of the checked words, taken out of the steps into
// Program::kept_objects: nothing but the steps runs in a run of turns, so
// those words hold the same objects throughout. A store found only at each
// run (S_SET of a word without a slot) may be into any of them.
void keep_objects(Program& p) {
    for (const Step& s : p.steps)
        if (s.code == S_SET && !p.slots[s.b]) return;
    auto stored = [&](const Cell* head) {
        for (const Step& s : p.steps)
            if (s.out == head) return true;
        return false;
    };
    std::vector<Step> steps;
    for (const Step& s : p.steps) {
        if (s.code == S_OBJECT && !stored(s.left)) p.kept_objects.push_back({s.left, s.right});
        else steps.push_back(s);
    }
    p.steps = std::move(steps);
}

}  // namespace

void make_steps(Program& p) {
    p.flat = false;
    p.steps.clear();
    p.branch_steps.clear();
    p.cells.clear();
    p.kept_marks.clear();
    p.kept_objects.clear();
    p.values.clear();
    p.frame_reads.clear();
    p.frame_objects = false;
    p.call_misses = 0;
    // Calls of quiet bodies only (counted against the depth start_turns
    // reckons): one that logs or is framed leaves the turns to the
    // statement runner.
    for (const Program* q : p.callees)
        if (!quiet_callee(*q)) return;
    p.cells.reserve(3 * p.code.size() + p.paths.size() + 4);
    Builder b{p, true, true, false, false, false, {}};
    const Cell* value = &statics::unset_cell;
    b.statements(p.root, false, false, &value);
    p.value = value;
    p.flat = b.ok && b.flat;
    p.whiles = b.whiles;
    const bool branches = b.branches;
    if (!p.flat) p.steps.clear();
    if (!b.ok || (b.whiles && !b.flat)) p.ok = false;  // a while that cannot run
    if (!p.flat) p.branch_steps.clear();
    if (p.flat && !p.whiles && !branches) keep_objects(p);
}

// The counter (a word's slot, or null for loop) is stored in place: no step
// stores a callable, so one test of what it held covers the run.
QuickCount flat_count(Program& p, const Cell* block, Cell* counter, int64_t* turns, int64_t count) {
    if (*turns >= count) return COUNT_END;
    if (!attention::quiet_but_stress() || (counter && keeps_object(p, counter)) || !steps_hold(p)) return COUNT_NONE;
    if (counter) {
        context::note_store(counter);
        if (node::epoch != p.epoch) return COUNT_NONE;
        return count_flat<true>(p, block, counter, turns, count);
    }
    return count_flat<false>(p, block, counter, turns, count);
}

// The word is given each value of the block in its slot as each_turns
// gives it; a store over a callable (the epoch moved) leaves that turn to
// the native.
QuickCount flat_each(Program& p, const Cell* block, Cell* series, Cell* to) {
    if (!attention::quiet_but_stress() || keeps_object(p, to) || !steps_hold(p)) return COUNT_NONE;
    Cell* slot = stack::reg.base + 1;
    stack::reg.top = slot;
    start_turns();
    const uint64_t stamp = node::epoch;
    for (;;) {
        SeriesBuffer* b = node::buffer(cell::series_node(series));
        uint32_t at = uint32_t(cell::series_index(series));
        if (at >= series::length(b)) return COUNT_END;
        context::note_store(to);
        *to = series::cells(b)[at];
        cell::set_series_index(series, at + 1);
        if (node::epoch != stamp) [[unlikely]]
            return COUNT_BEGUN;
        if (!flat_turn(p, block, slot, true)) [[unlikely]]
            return COUNT_BODY;
        *stack::reg.base = *p.value;
        if (!attention::quiet_but_stress()) [[unlikely]]
            return COUNT_NONE;
    }
}

bool named_steps(Program& p, Cell* slot, uint32_t* pos) {
    // may_start moves or makes the steps again for another activation of the
    // function the block stands in: they may then be flat no longer.
    if (!may_start(p) || !p.flat || !steps_hold(p)) return false;
    stack::reg.top = slot;
    start_turns();
    steps_depth(p);
    bool taken = false;
    const Step* end = p.steps.data() + p.steps.size();
    const Step* s = run_steps(p, p.steps.data(), end, &taken, nullptr);
    if (s == end) [[likely]] {
        *slot = *p.value;
        stack::reg.top = slot + 1;
        return true;
    }
    stack::reg.top = slot;
    if (taken) {
        if (stack::break_in_place(s->exit & EXIT_CONTINUE_BIT)) return true;
    } else if (exits::pending()) {
        return true;
    } else {
        guard_missed(p, *s);
    }
    *pos = s->pos;
    return false;
}

bool reduce_steps(Program& p, Cell* values) {
    const uint32_t count = p.code[p.root].count;
    if (!p.flat || p.whiles || p.effects || p.values.size() != count || !steps_hold(p)) return false;
    start_turns();
    steps_depth(p);
    bool taken = false;
    const Step* end = p.steps.data() + p.steps.size();
    if (run_steps(p, p.steps.data(), end, &taken, nullptr) != end) return false;
    for (uint32_t k = 0; k < count; k++) values[k] = *p.values[k];
    return true;
}

// A while's turns from the flat steps of its condition and body.
QuickWhile flat_while(Program& pc, Program& pb, const Cell* cond, const Cell* body) {
    if (!steps_hold(pc) || !steps_hold(pb) || stores_kept(pc, pb) || stores_kept(pb, pc)) return WHILE_NONE;
    Cell* slot = stack::reg.base + 1;
    stack::reg.top = slot;
    start_turns();
    for (;;) {
        if (!attention::quiet_but_stress()) [[unlikely]]
            return WHILE_NONE;
        if (!flat_turn(pc, cond, slot, false)) [[unlikely]]
            return WHILE_COND;
        const Cell* v = pc.value;
        if (cell::type(v) == T_UNSET) [[unlikely]] {  // the native raises
            *slot = *v;
            stack::reg.top = slot + 1;
            return WHILE_COND;
        }
        if (!logic::is_truthy(v)) return WHILE_END;
        if (!flat_turn(pb, body, slot, true)) [[unlikely]]
            return WHILE_BODY;
    }
}

}  // namespace internal

WhileResume take_while_resume() {
    WhileResume r = internal::while_resume;
    internal::while_resume.stop = STOP_NONE;
    return r;
}

QuickWhile resume_while_turn(const Cell* cond, const Cell* body, const WhileResume& resume) {
    Cell* slot = stack::reg.base + 1;
    stack::reg.top = slot;
    bool in_cond = resume.stop == STOP_COND;
    internal::rest_scoped(in_cond ? cond : body, resume.k, slot, false);
    return in_cond ? WHILE_COND : WHILE_BODY;
}

}  // namespace compiled
}  // namespace interp
}  // namespace zel
