// Loop plans: a quick form's turn made into steps over fixed cells, and the
// quick and frameless loop turns that run them.
#include "interpreter/eval_forms_internal.h"

namespace zel {
namespace interp {

// How a block ran from its quick form: not at all, wholly, or up to an
// expression after which the general path ran the rest of the block or an
// exit was taken (branch_exit).
enum QuickRun { RUN_NONE, RUN_DONE, RUN_REST };

// A loop's block ready for quick turns: its quick form while that holds, or
// the lone plain value of a block that keeps no form (which eval() gives as
// it is). It is checked once for a run of turns: a quick turn runs no code,
// allocates nothing and so moves, changes and collects nothing, and no
// trace can start in it; so what held for one turn that ran wholly from
// the form holds for the next. A due collection and a halt, which may be
// asked for meanwhile, are tested on every turn.
//
// For the same reason a form of a few integer steps gets a plan for the
// run (QuickPlan): each expression a chain of integer operands under
// operators with an integer case, alone, assigned to a word, or a branch's
// condition, an integer written in the code or a word's or field's value
// assigned (PC_STORE, PC_COPY), or a while whose blocks take frameless
// turns (PlanWhile). An operand is an integer written in the code, a word, a
// field of an object held by a word (o/x, as field_ref finds it: see
// plan_field), or a paren whose own form is such a chain (as paren_value
// takes it); an assignment is to a word or to such a field; each
// operator is a step, a paren's and a chain's earlier steps leaving their
// values in the plan's own cells. The checks of what no quick turn can
// change are made once, when the plan is made: the operator words still
// hold their op!s and the branch word its native, the argument fit, no
// operator after an expression, the parens' forms, every word's slot (no
// turn allocates or leaves a frame, so slots stay put), a field's path and
// the object its word holds. While every slot the run's turns assign (a
// plan's, a block's without a plan, repeat's counter) holds neither an op!,
// a callable nor an object when the run's plans are made (assigns_safely),
// none of them is a word a plan checked. A turn may
// give a word any value a block holds ((pick b i)), an op! too: so no value
// step after the first starts with a word, the cell after the step before,
// which the plan checks for an operator only when made (such a step's
// value is dropped: it is rare). Each turn still tests the operands'
// types and the integer case's answer (overflow), and the first step that
// misses goes on as quick_block goes, from its expression (what the
// expression's earlier steps wrote is the plan's own); a while's step that
// stops goes on from its expression with the stop as resume. A plan kept
// for later runs is checked against what it recorded (plan_holds).
constexpr uint32_t MAX_PLAN_EXPRS = 4, MAX_PLAN_STEPS = 12, MAX_PLAN_CELLS = 4;

enum PlanKind : uint8_t { PLAN_INNER, PLAN_VALUE, PLAN_SET, PLAN_BRANCH };

// What a step does, the one thing a turn dispatches on: an operator's
// integer case (in IntOp's order), a branch deciding on the value its
// condition's steps left at the turn's slot, an integer written in the
// code assigned to a word (x: 0), a while's turns (PlanWhile).
enum PlanCode : uint8_t {
    PC_ADD, PC_SUBTRACT, PC_MULTIPLY, PC_REMAINDER,
    PC_EQUAL, PC_NOT_EQUAL, PC_LESSER, PC_LESSER_OR_EQUAL, PC_GREATER, PC_GREATER_OR_EQUAL,
    PC_IF, PC_UNLESS, PC_EITHER, PC_STORE, PC_WHILE,
    // An addition or subtraction of an integer written in the code to the
    // word it assigns (n: n + 1): only the number's word of the cell changes.
    PC_ADD_TO, PC_SUBTRACT_FROM,
    // A comparison that is the whole condition of if or unless, deciding
    // the branch in the same step (in the comparisons' order).
    PC_BRANCH_EQUAL, PC_BRANCH_NOT_EQUAL, PC_BRANCH_LESSER, PC_BRANCH_LESSER_OR_EQUAL, PC_BRANCH_GREATER,
    PC_BRANCH_GREATER_OR_EQUAL,
    // A call answered without its frame (Expr::frameless), as a quick turn
    // answers it (quick_call): its callable's word is a steady slot, it
    // checks its arguments itself and assigns no word.
    PC_CALL,
    // An operator's arithmetic case whose operands are integers whatever
    // the turn: each an integer written in the code or an inner cell, which
    // holds an integer once the step before has written it (in PC_ADD's
    // order).
    PC_ADD_TYPED, PC_SUBTRACT_TYPED, PC_MULTIPLY_TYPED, PC_REMAINDER_TYPED,
    // A paren of one call answered in place, as an operand (PlanParenCall),
    // and a call answered without its frame whose arguments the plan's
    // cells hold (PlanCall): see plan_held.
    PC_PAREN_CALL, PC_HELD,
    // A word's or field's value assigned as it is (t: o/x), when reading it
    // simply pushes it (no callable, op! or unset): the value may be of any
    // such type.
    PC_COPY,
    // The changed mark of an object's field assigned by the step before
    // (out: the field's word in the object's symbol block), as set_field
    // sets it; not needed when the field was marked when the plan was made
    // (see plan_field_mark).
    PC_MARK
};

static_assert(PC_ADD == prepared::INT_ADD - 1 && PC_GREATER_OR_EQUAL == prepared::INT_GREATER_OR_EQUAL - 1);

inline PlanCode plan_code(prepared::IntOp op) { return PlanCode(op - 1); }

struct PlanStep {
    PlanCode code;
    PlanKind kind;          // PLAN_INNER: a value a later step of its expression takes
    uint8_t expr;           // the form's expression it belongs to
    bool chooses;           // a comparison's branch step: the answer that chooses the block (true for if)
    uint32_t native_index;  // a branch's native; a while's place in QuickPlan::whiles
    // A branch's exits: NAT_break or NAT_continue when the block it chooses
    // (the first, either's second) is that lone word (see lone_exit), else 0.
    uint32_t exits[2];
    union {
        const prepared::OpStep* op;  // an operator's step (null for a branch, a store or a while)
        const prepared::Expr* call;  // a call's expression (PC_CALL)
    };
    const Cell* left;
    const Cell* right;
    Cell* out;              // an inner step's cell, an assignment's slot; null: the turn's slot
    Cell* target;           // an assignment's slot
    const Cell* branch[2];  // a branch's blocks
};

// A word whose slot a plan's step reads or assigns, and that slot.
struct PlanWord {
    const Cell* word;
    const Cell* slot;
    bool local;  // of a function's context: its slot moves with the frame
};

// A field a plan's step reads or assigns through its path (o/x), and its
// slot (see plan_field).
struct PlanField {
    const Cell* path;
    const Cell* slot;
    bool setting;
};

constexpr uint32_t MAX_PLAN_FIELDS = 8;

constexpr uint32_t MAX_PLAN_WORDS = 2 * MAX_PLAN_STEPS + MAX_PLAN_EXPRS + MAX_PLAN_FIELDS;

// A cell that must hold exactly what it held when the plan was made for the
// plan to serve a later run: an operator word's slot, a branch word's, a
// lone exit's word cell in its block and its slot, a field path's cells and
// the slot of its object's word, a field's word in its object's symbol
// block. Such a slot of the global context or an object's, or a cell of a
// block, stays put while node::epoch is the same.
struct SteadySlot {
    const Cell* slot;
    Cell value;
};

constexpr uint32_t MAX_STEADY = MAX_PLAN_STEPS + 5 * MAX_PLAN_EXPRS + 4 * MAX_PLAN_FIELDS;

// A block the plan reads cells of (a lone exit's, a paren call's, a field's
// path): its extent when the plan was made.
struct ExitBlock {
    const SeriesBuffer* b;
    uint32_t head, tail;
};

constexpr uint32_t MAX_EXTENTS = 2 * MAX_PLAN_EXPRS + MAX_PLAN_FIELDS;

struct QuickPlan;

// A while of the form whose turns a step takes without its frames, as
// frameless_while takes them: its blocks (the condition's, the body's
// after it, where they lie in the form's block), the condition's lone value
// (a constant one when the body's plan does not assign it) or its form and
// plan, the body's form and plan. Found again at each run that takes the
// plan (while_ready), since the blocks' forms and plans may change between
// runs; nothing in a run changes them.
struct PlanWhile {
    const Cell* blocks;
    uint32_t expr;  // the while's in the form
    const Cell* cond_value;
    bool constant;
    Form *cf, *bf;
    const QuickPlan *cp, *rp;
};

// A held call's step (PC_HELD): the call as quick_call answers it, its
// arguments read from the plan's cells (a value written in the code, a
// word's slot, the inner cell its chain's steps leave) and checked on each
// turn against their entries as held_arguments checks them (a value written
// in the code was checked when the plan was made).
constexpr uint32_t MAX_HELD_ARGS = 3;

struct PlanCall {
    const prepared::Expr* e;
    const prepared::Arg* args;
    uint32_t count;
    Fast fast;
    bool word[MAX_HELD_ARGS];     // a word's slot: it must still push its value
    bool checked[MAX_HELD_ARGS];  // tested against its entry on each turn
    const Cell* operands[MAX_HELD_ARGS];
};

// A paren of one call answered in place as a chain's operand
// (PC_PAREN_CALL), as call_paren_value answers it while its cells are those
// its leaf holds: the paren's extent and cells and its callable's slot are
// steady, its arguments values written in it or words' slots.
struct PlanParenCall {
    const prepared::InlineCall* ic;
    Fast fast;
    bool word[2];
    const Cell* operands[2];
#ifdef ZEL_CHECK_PREPARED
    const Cell* paren;
#endif
};

struct QuickPlan {
    uint32_t count;  // of steps; 0: no plan
    // The form and its block's buffer, for the calls' steps (the buffer
    // stays put while node::epoch is the plan's).
    Form* form;
    SeriesBuffer* b;
    bool calls;  // some step is a call
    uint32_t cells;  // inner cells in use
    PlanStep steps[MAX_PLAN_STEPS];
    Cell inner[MAX_PLAN_CELLS];
    Cell* last_target;  // the last step's assignment, copied to the turn's slot
    // What keeps the plan good for a later run (see kept_plan): the forms'
    // generation and node::epoch it was made in, the words it reads and
    // assigns, the parens' forms.
    uint32_t generation;
    uint64_t epoch;
    uint32_t word_count, paren_count, field_count;
    bool local;  // some word is a function's local
    bool never;  // the form's expressions are of kinds no plan takes
    PlanWord words[MAX_PLAN_WORDS];
    PlanField fields[MAX_PLAN_FIELDS];
    Form* parens[MAX_PLAN_CELLS];
    // Checked at each later run: the steady slots, the slots of the words
    // after expressions (none may hold an op!), the lone exits' blocks.
    uint32_t steady_count, unop_count, exit_count;
    SteadySlot steady[MAX_STEADY];
    const Cell* unop[MAX_PLAN_EXPRS];
    ExitBlock exit_blocks[MAX_EXTENTS];
    uint32_t while_count;
    bool making;  // make_plan runs on it (a block nested in itself finds no plan)
    PlanWhile whiles[MAX_PLAN_EXPRS];
    uint32_t held_count, paren_call_count;
    PlanCall held[MAX_PLAN_EXPRS];
    PlanParenCall paren_calls[MAX_PLAN_CELLS];
};

// A slot the plan needs steady, recorded once; false for a function's
// local (its slot moves with the frame) or a word with no slot.
bool plan_steady(QuickPlan& p, const Cell* slot, const prepared::SlotCache& c) {
    if (!slot || c.local) return false;
    for (uint32_t k = 0; k < p.steady_count; k++)
        if (p.steady[k].slot == slot) return true;
    if (p.steady_count == MAX_STEADY) return false;
    p.steady[p.steady_count++] = SteadySlot{slot, *slot};
    return true;
}

struct QuickBlock {
    Form* f;  // null: value is the block's lone value
    SeriesBuffer* b;
    const Cell* value;
};

// The type an integer case answers.
uint32_t int_op_type(prepared::IntOp op) { return op >= prepared::INT_EQUAL ? T_LOGIC : T_INTEGER; }

bool plan_chain(QuickPlan& p, uint8_t expr, Form* f, const prepared::Chain& ch, Cell* out);

// A word's slot a plan uses, recorded: null when there is none.
ZEL_EVAL_INLINE inline Cell* plan_word(QuickPlan& p, const Cell* word, Cell* slot, const prepared::SlotCache& c) {
    if (slot) p.words[p.word_count++] = PlanWord{word, slot, c.local};
    p.local |= c.local;
    return slot;
}

// Whether a word is bound to a function's context (its slot moves with the
// frame).
inline bool word_is_local(const Cell* word) {
    Node ctx = cell::word_context(word);
    return ctx && ctx != context::global_values.context && context::is_on_stack(context::cell_of(ctx));
}

// A paren of one call as an operand (see PlanParenCall): the step that
// answers it into an inner cell, or null when it does not fit.
const Cell* plan_paren_call(QuickPlan& p, uint8_t expr, const prepared::Leaf& l) {
    const prepared::InlineCall* ic = l.inline_call;
    SeriesBuffer* pb = code_buffer(&l.cell);
    uint32_t at = uint32_t(cell::series_index(&l.cell));
    if (!ic || pb->head != ic->head || pb->tail != ic->tail || !same_inline_call(*ic, series::cells(pb) + at) ||
        p.cells == MAX_PLAN_CELLS || p.count == MAX_PLAN_STEPS || p.paren_call_count == MAX_PLAN_CELLS ||
        p.exit_count == MAX_EXTENTS)
        return nullptr;
    const Cell* action = cached_slot(&ic->word, ic->word_cache);
    if (!action || !same_bits(action, &ic->callable) || !plan_steady(p, action, ic->word_cache)) return nullptr;
    prepared::SlotCache none{nullptr, 0, false, false};
    for (uint32_t k = 0; k <= ic->arity; k++)
        if (!plan_steady(p, series::cells(pb) + at + k, none)) return nullptr;
    PlanParenCall& pc = p.paren_calls[p.paren_call_count];
    pc.ic = ic;
    pc.fast = fast_action(cell::callable_index(action));
#ifdef ZEL_CHECK_PREPARED
    pc.paren = &l.cell;
#endif
    for (uint32_t k = 0; k < ic->arity; k++) {
        const Cell* a = ic->args + k;
        pc.word[k] = cell::type(a) == T_WORD;
        if (pc.word[k]) a = plan_word(p, a, cached_slot(a, ic->arg_caches[k]), ic->arg_caches[k]);
        else if (!entry_takes(ic->entries + k, cell::type(a))) return nullptr;
        if (!a) return nullptr;
        pc.operands[k] = a;
    }
    p.exit_blocks[p.exit_count++] = ExitBlock{pb, pb->head, pb->tail};
    Cell* out = &p.inner[p.cells++];
    p.steps[p.count++] = PlanStep{PC_PAREN_CALL, PLAN_INNER, expr,    false,   p.paren_call_count++, {0, 0}, nullptr,
                                  nullptr,       nullptr,    out,     nullptr, {nullptr, nullptr}};
    return out;
}

// A field of an object held by a word (o/x) that a plan reads or assigns:
// its slot as field_ref finds it, or null. What field_ref decides from is
// steady for the plan: the path's extent and cells (the element's binding
// names the field's index), the object word's value (the object, its
// context and its change handlers: a field with handlers is not assigned
// here), and so the field's slot, which stays put while node::epoch is the
// same. The object word may be a function's local (its slot then checked as
// the plan's other words are). A field read is tested on each turn as a
// word's value is (an unset field is no integer); *word, when asked for,
// is the field's word in the object's symbol block, which an assignment
// marks (see plan_field_mark).
Cell* plan_field(QuickPlan& p, const Cell* path, bool setting, Cell** word = nullptr) {
    FieldRef fr;
    if (p.field_count == MAX_PLAN_FIELDS || p.exit_count == MAX_EXTENTS || !field_ref(path, setting, &fr))
        return nullptr;
    SeriesBuffer* pb = code_buffer(path);
    const Cell* head = series::cells(pb) + cell::series_index(path);
    prepared::SlotCache steady{nullptr, 0, false, false};
    prepared::SlotCache object{nullptr, 0, false, word_is_local(head)};
    if (!plan_steady(p, head, steady) || !plan_steady(p, fr.element, steady) ||
        !plan_word(p, head, const_cast<Cell*>(fr.object), object) || !plan_steady(p, fr.object, steady))
        return nullptr;
    p.exit_blocks[p.exit_count++] = ExitBlock{pb, pb->head, pb->tail};
    p.fields[p.field_count++] = PlanField{path, fr.slot, setting};
    if (word) *word = field_mark(fr.object, fr.element);
    return fr.slot;
}

// The changed mark of a field a plan's step assigns (target, through its
// word in the symbol block): a PC_MARK step after the assignment, or none
// when the field is marked already, its word then a steady slot (nothing in
// a run clears the mark; a later run whose word lost it makes the plan
// again). False when the plan is full.
bool plan_field_mark(QuickPlan& p, uint8_t expr, Cell* word, Cell* target) {
    prepared::SlotCache steady{nullptr, 0, false, false};
    if (word->header & HDR_ASSIGNED) return plan_steady(p, word, steady);
    if (p.count == MAX_PLAN_STEPS) return false;
    p.steps[p.count++] = PlanStep{PC_MARK, PLAN_SET, expr,   false, 0,     {0, 0},
                                  nullptr, nullptr,  nullptr, word, target, {nullptr, nullptr}};
    return true;
}

// An operand of a plan: an integer written in the code, a word's slot
// (whose value each turn tests for an integer), a field's slot (see
// plan_field), or the inner cell of a paren's chain, whose steps are added
// first; null when it is none.
ZEL_EVAL_INLINE inline const Cell* plan_operand(QuickPlan& p, uint8_t expr, const prepared::Leaf& l) {
    switch (l.kind) {
    case prepared::L_VALUE: return cell::type(&l.cell) == T_INTEGER ? &l.cell : nullptr;
    case prepared::L_WORD: return plan_word(p, &l.cell, cached_slot(&l.cell, l.cache), l.cache);
    case prepared::L_FIELD: return plan_field(p, &l.cell, false);
    case prepared::L_PAREN: {
        Form* pf = paren_chain_form(&l.cell);
        if (!pf || p.cells == MAX_PLAN_CELLS) return nullptr;
        p.parens[p.paren_count++] = pf;
        Cell* out = &p.inner[p.cells++];
        return plan_chain(p, expr, pf, pf->chains[pf->exprs[0].chain], out) ? out : nullptr;
    }
    case prepared::L_CALL_PAREN: return plan_paren_call(p, expr, l);
    default: return nullptr;
    }
}

// Whether a step's operand is an integer on every turn that reaches the
// step: an integer written in the code or a paren's inner cell (leaf l),
// or the inner cell the step before wrote (l null).
inline bool plan_integer(const QuickPlan& p, const prepared::Leaf* l, const Cell* operand) {
    bool inner = operand >= p.inner && operand < p.inner + MAX_PLAN_CELLS;
    return l ? l->kind == prepared::L_VALUE || (l->kind == prepared::L_PAREN && inner) : inner;
}

// The steps of a chain of the form f that runs no code, its value left in
// out (an inner cell), or at the turn's slot for an expression's own chain
// (out null); false when the chain does not fit a plan. A value an inner
// cell takes must be an integer: later steps take it as one.
bool plan_chain(QuickPlan& p, uint8_t expr, Form* f, const prepared::Chain& ch, Cell* out) {
    if (ch.runs || ch.op_count == 0) return false;
    const Cell* left = plan_operand(p, expr, ch.first);
    Cell* acc = out;
    if (!acc && ch.op_count > 1) {
        if (p.cells == MAX_PLAN_CELLS) return false;
        acc = &p.inner[p.cells++];
    }
    for (uint32_t j = 0; j < ch.op_count; j++) {
        prepared::OpStep& s = f->ops[ch.ops + j];
        const Cell* op = left ? same_op(s) : nullptr;
        if (!op || !plan_steady(p, op, s.cache)) return false;
        fast_of(s, op);  // learnt on its first run
        const Cell* right = plan_operand(p, expr, s.right);
        bool last = j + 1 == ch.op_count;
        if (!right || !s.int_op || p.count == MAX_PLAN_STEPS || ((!last || out) && int_op_type(s.int_op) != T_INTEGER))
            return false;
        PlanStep& step = p.steps[p.count++];
        step = PlanStep{plan_code(s.int_op), PLAN_INNER, expr, false, 0, {0, 0}, &s, left, right, last ? out : acc, nullptr,
                        {nullptr, nullptr}};
        if (step.code <= PC_REMAINDER && plan_integer(p, j ? nullptr : &ch.first, left) &&
            plan_integer(p, &s.right, right))
            step.code = PlanCode(PC_ADD_TYPED + step.code);
        left = step.out;
    }
    return true;
}

// no_op_next for a plan: the slot of the word after the expression
// recorded, to be tested again at each later run; false (no plan) for a
// word with no slot or a function's local.
bool plan_no_op_next(QuickPlan& p, const prepared::Expr& e, SeriesBuffer* b) {
    if (!e.word_next) return true;
    const Cell* next = cached_slot(series::cells(b) + e.next, e.next_cache);
    if (!next || e.next_cache.local || cell::type(next) == T_OP || p.unop_count == MAX_PLAN_EXPRS) return false;
    p.unop[p.unop_count++] = next;
    return true;
}

// The exit a branch block of a plan takes when chosen: NAT_break or
// NAT_continue when it is that lone word (as lone_exit finds it), its
// block's extent, its word cell and the word's slot then checked at each
// later run; else 0.
uint32_t plan_exit(QuickPlan& p, const Cell* block) {
    SeriesBuffer* cb = code_buffer(block);
    uint32_t at = uint32_t(cell::series_index(block));
    const Cell* word = series::cells(cb) + at;
    if (at + 1 != cell_count(cb) || cell::type(word) != T_WORD || p.exit_count == MAX_EXTENTS) return 0;
    bool local = word_is_local(word);
    prepared::SlotCache none{nullptr, 0, false, local};
    const Cell* value = context::bound_slot(word);
    if (!value || cell::type(value) != T_NATIVE || local) return 0;
    uint32_t exit = cell::callable_index(value);
    if ((exit != NAT_break && exit != NAT_continue) || list_memo_of(value).plain_args != 0) return 0;
    uint32_t steady = p.steady_count;
    if (!plan_steady(p, word, none) || !plan_steady(p, value, none)) {
        p.steady_count = steady;
        return 0;
    }
    p.exit_blocks[p.exit_count++] = ExitBlock{cb, cb->head, cb->tail};
    return exit;
}

// A call answered without its frame whose arguments fit a plan (see
// PlanCall): its arguments' steps and its own, or false with the plan as
// it was (its call then a PC_CALL step).
bool plan_held(Form* f, const prepared::Expr& e, SeriesBuffer* b, QuickPlan& p, uint8_t expr, const Cell* callable) {
    const prepared::CallNode& c = f->calls[e.call];
    if (c.arg_count == 0 || c.arg_count > MAX_HELD_ARGS || p.held_count == MAX_PLAN_EXPRS ||
        cell::type(callable) != T_ACTION)
        return false;
    QuickPlan before_steps = p;  // restored when an argument does not fit
    auto refuse = [&] {
        p = before_steps;
        return false;
    };
    PlanCall& pc = p.held[p.held_count];
    pc.e = &e;
    pc.args = f->args.data() + c.args;
    pc.count = c.arg_count;
    pc.fast = fast_action(cell::callable_index(callable));
    for (uint32_t j = 0; j < c.arg_count; j++) {
        const prepared::Arg& a = pc.args[j];
        const prepared::Chain& ch = f->chains[a.chain];
        const Cell* operand = nullptr;
        pc.word[j] = a.kind == prepared::A_WORD;
        pc.checked[j] = a.kind != prepared::A_VALUE;
        if (a.kind == prepared::A_VALUE) {
            operand = entry_takes(&a.entry, cell::type(&a.cell)) ? &a.cell : nullptr;
        } else if (a.kind == prepared::A_WORD) {
            operand = plan_word(p, &ch.first.cell, cached_slot(&ch.first.cell, ch.first.cache), ch.first.cache);
        } else if (a.kind == prepared::A_CHAIN && p.cells < MAX_PLAN_CELLS) {
            Cell* out = &p.inner[p.cells++];
            operand = plan_chain(p, expr, f, ch, out) ? out : nullptr;
        }
        if (!operand) return refuse();
        pc.operands[j] = operand;
    }
    // An operator after the last argument would take it: the word there
    // is checked at each later run (no turn assigns an op!).
    const prepared::Arg& last = pc.args[c.arg_count - 1];
    if (last.word_after && last.end < cell_count(b)) {
        const Cell* word = series::cells(b) + last.end;
        const Cell* slot = cell::type(word) == T_WORD ? context::bound_slot(word) : nullptr;
        if (slot && (word_is_local(word) || cell::type(slot) == T_OP || p.unop_count == MAX_PLAN_EXPRS)) return refuse();
        if (slot) p.unop[p.unop_count++] = slot;
    }
    if (p.count == MAX_PLAN_STEPS) return refuse();
    p.steps[p.count++] = PlanStep{PC_HELD, PLAN_VALUE, expr,    false,   p.held_count++, {0, 0}, nullptr,
                                  nullptr, nullptr,    nullptr, nullptr, {nullptr, nullptr}};
    p.calls = true;
    return true;
}

// The steps of a form's expression (its chain's last one as the kind says).
bool while_ready(const Cell* blocks, PlanWhile* w);

// A while's step (see PlanWhile): with prepared_loop's checks, those that no
// run changes made here and checked again at each later run.
bool plan_while_step(const prepared::Expr& e, SeriesBuffer* b, QuickPlan& p, uint8_t expr) {
    const Cell* native = same_callable(e);
    if (!native || cell::callable_index(native) != NAT_while || e.fit != prepared::FIT_YES ||
        e.frameless_refused == prepared::generation + 1 || p.while_count == MAX_PLAN_EXPRS ||
        p.count == MAX_PLAN_STEPS || !plan_steady(p, native, e.cache) || !plan_no_op_next(p, e, b))
        return false;
    PlanWhile& w = p.whiles[p.while_count];
    w.blocks = series::cells(b) + (e.next - 2);
    w.expr = expr;
    if (!(code_buffer(w.blocks + 1)->flags & SER_PREPARED) || !while_ready(w.blocks, &w)) return false;
    p.steps[p.count++] = PlanStep{PC_WHILE, PLAN_VALUE, expr, false,   p.while_count++, {0, 0}, nullptr,
                                  nullptr,  nullptr,    nullptr, nullptr,         {nullptr, nullptr}};
    return true;
}

// An assignment's slot: the word's, or the field's (its word in the
// symbol block into *mark, see plan_field); null when it has none.
Cell* plan_target(QuickPlan& p, const prepared::Expr& e, Cell** mark) {
    if (e.kind == prepared::E_SET) return plan_word(p, &e.word, cached_slot<true>(&e.word, e.cache), e.cache);
    return plan_field(p, &e.word, true, mark);
}

ZEL_EVAL_INLINE inline bool plan_expression(Form* f, const prepared::Expr& e, SeriesBuffer* b, QuickPlan& p,
                                                   uint8_t expr) {
    if (e.kind == prepared::E_LOOP) return plan_while_step(e, b, p, expr);
    if (e.kind == prepared::E_CALL) {
        const Cell* callable = same_callable(e);
        if (!e.frameless || !callable || p.count == MAX_PLAN_STEPS || !plan_steady(p, callable, e.cache)) return false;
        if (plan_held(f, e, b, p, expr, callable)) return true;
        PlanStep& step = p.steps[p.count++];
        step = PlanStep{PC_CALL, PLAN_VALUE, expr, false, 0, {0, 0}, nullptr, nullptr, nullptr, nullptr, nullptr,
                        {nullptr, nullptr}};
        step.call = &e;
        p.calls = true;
        return true;
    }
    const prepared::Chain& ch = f->chains[e.chain];
    Cell* mark = nullptr;
    if ((e.kind == prepared::E_SET || e.kind == prepared::E_SET_FIELD) && !ch.runs && ch.op_count == 0) {
        // An integer written in the code, or a word's or field's value, assigned.
        bool store = ch.first.kind == prepared::L_VALUE && cell::type(&ch.first.cell) == T_INTEGER;
        if ((!store && ch.first.kind != prepared::L_WORD && ch.first.kind != prepared::L_FIELD) ||
            p.count == MAX_PLAN_STEPS || !plan_no_op_next(p, e, b))
            return false;
        const Cell* value = store ? &ch.first.cell : plan_operand(p, expr, ch.first);
        Cell* target = value ? plan_target(p, e, &mark) : nullptr;
        if (!target) return false;
        p.steps[p.count++] = PlanStep{store ? PC_STORE : PC_COPY, PLAN_SET, expr, false,  0,      {0, 0},
                                      nullptr,                    value,    nullptr, target, target, {nullptr, nullptr}};
        return !mark || plan_field_mark(p, expr, mark, target);
    }
    if (!plan_chain(p, expr, f, ch, nullptr) || !plan_no_op_next(p, e, b)) return false;
    PlanStep& step = p.steps[p.count - 1];
    switch (e.kind) {
    case prepared::E_CHAIN: step.kind = PLAN_VALUE; return true;
    case prepared::E_SET:
    case prepared::E_SET_FIELD:
        step.kind = PLAN_SET;
        step.out = step.target = plan_target(p, e, &mark);
        if (!step.target) return false;
        if (step.out == step.left && step.op->right.kind == prepared::L_VALUE &&
            (step.code == PC_ADD || step.code == PC_SUBTRACT))
            step.code = step.code == PC_ADD ? PC_ADD_TO : PC_SUBTRACT_FROM;
        return !mark || plan_field_mark(p, expr, mark, step.target);
    case prepared::E_BRANCH: {
        // The condition's value at the turn's slot, the branch a step of its own.
        step.kind = PLAN_VALUE;
        const Cell* native = same_callable(e);
        if (!native || p.count == MAX_PLAN_STEPS || !plan_steady(p, native, e.cache)) return false;
        uint32_t index = cell::callable_index(native), blocks = index == NAT_either ? 2 : 1;
        if (e.fit == prepared::FIT_UNKNOWN) learn_fit(e, native, blocks);
        if (e.fit != prepared::FIT_YES || !entry_takes(&e.condition_entry, int_op_type(step.op->int_op))) return false;
        const Cell* first = series::cells(b) + (e.next - blocks);
        if (index != NAT_either && step.code >= PC_EQUAL && step.code <= PC_GREATER_OR_EQUAL) {
            // The comparison decides the branch in its own step.
            step.code = PlanCode(PC_BRANCH_EQUAL + (step.code - PC_EQUAL));
            step.kind = PLAN_BRANCH;
            step.chooses = index == NAT_if;
            step.native_index = index;
            step.exits[0] = plan_exit(p, first);
            step.exits[1] = 0;
            step.branch[0] = first;
            step.branch[1] = nullptr;
            return true;
        }
        PlanStep& branch = p.steps[p.count++];
        branch = PlanStep{index == NAT_if ? PC_IF : index == NAT_unless ? PC_UNLESS : PC_EITHER,
                          PLAN_BRANCH,
                          expr,
                          false,
                          index,
                          {plan_exit(p, first), blocks == 2 ? plan_exit(p, first + 1) : 0},
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          {first, blocks == 2 ? first + 1 : nullptr}};
        return true;
    }
    default: return false;
    }
}

// Whether one of the plan's steps assigns the slot.
bool plan_assigns(const QuickPlan& p, const Cell* slot) {
    for (uint32_t k = 0; k < p.count; k++)
        if (p.steps[k].kind == PLAN_SET && p.steps[k].target == slot) return true;
    return false;
}

// A value which every checked word holds: an op!, a callable, the object
// of a field's path (see QuickPlan). A slot that holds none when a run's
// plans are made is no checked word's, whatever the run assigns it (a
// copied object too: PC_COPY takes no op! or callable).
inline bool guarded_value(const Cell* value) {
    uint32_t t = cell::type(value);
    return t == T_OP || t == T_OBJECT || word_class(value) == WORD_CALL;
}

inline bool assigns_safely(const QuickPlan& p) {
    for (uint32_t k = 0; k < p.count; k++)
        if (p.steps[k].kind == PLAN_SET && guarded_value(p.steps[k].target)) return false;
    return true;
}

// The same for what a block's quick turns assign without a plan: a word's
// slot (an object's field, whose assignment the general path takes, ends
// the run), or any field (the object may be another on the next turn).
bool assigns_safely(const QuickBlock& q, const QuickPlan* p) {
    if (p) return assigns_safely(*p);
    if (!q.f) return true;
    for (const prepared::Expr& e : q.f->exprs) {
        if (e.kind == prepared::E_SET_FIELD) return false;
        if (e.kind != prepared::E_SET) continue;
        const Cell* target = cached_slot<true>(&e.word, e.cache);
        if (target && guarded_value(target)) return false;
    }
    return true;
}

// The plan of a ready block's form, or none (count 0).
[[gnu::noinline]] void make_plan(Form* f, SeriesBuffer* b, QuickPlan* plan) {
    QuickPlan& p = *plan;
    p.count = p.cells = p.word_count = p.paren_count = p.field_count = 0;
    p.steady_count = p.unop_count = p.exit_count = p.while_count = 0;
    p.local = p.calls = false;
    p.held_count = p.paren_call_count = 0;
    p.form = f;
    p.b = b;
    p.generation = prepared::generation;
    p.epoch = node::epoch;
    p.never = f->count > MAX_PLAN_EXPRS || std::any_of(f->exprs.begin(), f->exprs.end(), [](const prepared::Expr& e) {
                  return !prepared::is_chain(e) && e.kind != prepared::E_BRANCH &&
                         e.kind != prepared::E_LOOP && (e.kind != prepared::E_CALL || !e.frameless);
              });
    if (p.never) return;
    p.making = true;
    for (uint32_t k = 0; k < f->count; k++) {
        const prepared::Expr& e = f->exprs[k];
        if (!plan_expression(f, e, b, p, uint8_t(k)) ||
            (k && e.kind == prepared::E_CHAIN && f->chains[e.chain].first.kind == prepared::L_WORD)) {
            p.count = 0;
            p.making = false;
            return;
        }
    }
    p.making = false;
    if (!assigns_safely(p)) p.count = 0;
    // The turn's value (a condition's, a counted loop's last) is at its slot.
    PlanStep& last = p.steps[p.count ? p.count - 1 : 0];
    p.last_target = p.count && last.kind == PLAN_SET ? last.target : nullptr;
}

// Whether a plan made for an earlier run serves this one: what make_plan
// checked still holds. The forms it names live while the generation is the
// same, the parens' forms must still hold; the words' slots of the global
// context and of objects, and the branch blocks' cells, stay put while
// node::epoch is the same, function locals only while their frame is the
// same; the steady slots are compared with the cells they held, the words
// after expressions, the extents of the blocks whose cells it reads and
// what the plan assigns are read again. The fit and the operators' integer cases are learnt for the
// form's life.
bool plan_holds(const QuickPlan& p) {
    if (p.generation != prepared::generation || p.epoch != node::epoch) return false;
    for (uint32_t k = 0; k < p.paren_count; k++)
        if (!prepared::holds(p.parens[k], node::buffer(p.parens[k]->node))) return false;
#ifdef ZEL_CHECK_PREPARED
    for (uint32_t k = 0; k < p.word_count; k++) {
        const PlanWord& w = p.words[k];
        if (!w.local && w.slot != context::bound_slot(w.word)) {
            std::fprintf(stderr, "zel: a kept plan's word slot is stale\n");
            std::abort();
        }
    }
#endif
    for (uint32_t k = 0; p.local && k < p.word_count; k++)
        if (p.words[k].local && context::stack_slot(p.words[k].word) != p.words[k].slot) return false;
    for (uint32_t k = 0; k < p.steady_count; k++)
        if (!same_bits(p.steady[k].slot, &p.steady[k].value)) return false;
    for (uint32_t k = 0; k < p.unop_count; k++)
        if (cell::type(p.unop[k]) == T_OP) return false;
    for (uint32_t k = 0; k < p.exit_count; k++) {
        const ExitBlock& x = p.exit_blocks[k];
        if (x.b->head != x.head || x.b->tail != x.tail) return false;
    }
#ifdef ZEL_CHECK_PREPARED
    for (uint32_t k = 0; k < p.field_count; k++) {
        FieldRef fr;
        const PlanField& pf = p.fields[k];
        bool found = field_ref(pf.path, pf.setting, &fr);
        if ((found || pf.setting) && (!found || fr.slot != pf.slot)) {
            std::fprintf(stderr, "zel: a kept plan's field slot is stale\n");
            std::abort();
        }
    }
#endif
    return assigns_safely(p);
}

// A kept plan's whiles found again for this run (see PlanWhile).
bool whiles_ready(QuickPlan& p, const Form* f) {
    for (uint32_t k = 0; k < p.while_count; k++) {
        PlanWhile& w = p.whiles[k];
        if (f->exprs[w.expr].frameless_refused == prepared::generation + 1 || !while_ready(w.blocks, &w)) return false;
    }
    return true;
}

// The plan of a ready block's form for this run, or null: the one kept with
// the form while it holds, else made again (kept as well).
[[gnu::noinline]] const QuickPlan* kept_plan(Form* f, SeriesBuffer* b) {
    QuickPlan* p = f->plan.get();
    if (p && (p->never || p->making)) return nullptr;
    if (p && p->count && plan_holds(*p) && whiles_ready(*p, f)) return p;
    if (!p) {
        p = new QuickPlan;
        p->making = false;
        f->plan.reset(p);
        f->plan_bytes = sizeof(QuickPlan);
        prepared::account(f);
    }
    make_plan(f, b, p);
    return p->count ? p : nullptr;
}
}  // namespace interp
void prepared::Form::PlanFree::operator()(interp::QuickPlan* p) const { delete p; }
namespace interp {
// A plan is looked for only when wanted: the turns it serves must outnumber one.
ZEL_EVAL_INLINE inline bool quick_ready(LoopBlock& turn, QuickBlock* q, const QuickPlan** plan,
                                               bool plan_wanted = true) {
    Form* f = turn.form;
    q->f = f;
    q->b = nullptr;
    q->value = nullptr;
    *plan = nullptr;
    if (!f) {
        q->value = lone_value(turn.block, code_buffer(turn.block));
        return q->value != nullptr;
    }
    if (turn.generation != prepared::generation || !f->quick) {
        turn.quick = false;
        return false;
    }
    SeriesBuffer* b = node::buffer(f->node);
    if (!prepared::holds(f, b)) return false;
    prepared::check_unchanged(f, b);
    q->b = b;
    if (plan_wanted) *plan = kept_plan(f, b);
    return true;
}

// A plan's turn at slot: the count of steps done, all of them when the
// turn ran wholly; a branch that must run its block stops at its step with
// its condition at slot (*taken set); any other step that misses has
// written nothing but the slot and the inner cells, which the form's turn
// writes again.
// A branch step whose condition chose a block (or either's): that block's
// answer at slot (branch_answer), false when the block must run.
[[gnu::noinline]] bool plan_branch(const PlanStep& s, Cell* slot) { return branch_answer(s.native_index, slot, s.branch); }

// The exit of a branch step that must run its block (its condition at
// slot): the plan's lone exit of the chosen block, or 0. Sanitizer builds
// find it again as lone_exit does and abort on a difference.
ZEL_EVAL_INLINE inline uint32_t plan_step_exit(const PlanStep& s, const Cell* slot) {
    uint32_t exit = s.exits[s.native_index == NAT_either && !logic::is_truthy(slot) ? 1 : 0];
#ifdef ZEL_CHECK_PREPARED
    if (exit != lone_exit(s.native_index, slot, s.branch)) {
        std::fprintf(stderr, "zel: a plan's lone exit is stale\n");
        std::abort();
    }
#endif
    return exit;
}

ZEL_EVAL_INLINE inline bool int_operands(const PlanStep* s) {
    return cell::type(s->left) == T_INTEGER && cell::type(s->right) == T_INTEGER;
}

bool plan_while(const PlanWhile& w, Cell* slot, WhileResume* stop);

// A PC_PAREN_CALL step's answer into out, or false when it has none.
[[gnu::noinline]] bool paren_call_step(const PlanParenCall& pc, Cell* out) {
    const prepared::InlineCall* ic = pc.ic;
#ifdef ZEL_CHECK_PREPARED
    SeriesBuffer* pb = code_buffer(pc.paren);
    if (pb->head != ic->head || pb->tail != ic->tail ||
        !same_inline_call(*ic, series::cells(pb) + cell::series_index(pc.paren))) {
        std::fprintf(stderr, "zel: a plan's paren call is stale\n");
        std::abort();
    }
#endif
    const Cell* args[2];
    for (uint32_t k = 0; k < ic->arity; k++) {
        const Cell* a = pc.operands[k];
        if (pc.word[k] && (word_class(a) != WORD_PUSH || !entry_takes(ic->entries + k, cell::type(a)))) return false;
        args[k] = a;
    }
    return fast_answer(pc.fast, args[0], args[ic->arity - 1], out);
}

// A PC_HELD step's answer at slot as quick_call gives it (a frame needed
// counts its miss there), or false.
[[gnu::noinline]] bool held_step(const QuickPlan& p, const PlanCall& pc, Cell* slot) {
    // The arguments are the plan's cells copied: nothing is computed into
    // them, so the top need not stand over them (see AboveTop).
    Cell* args = slot + 1;
    if (!AboveTop::room(args, pc.count) || stack::reg.call_top >= stack::reg.call_limit) return false;
    for (uint32_t j = 0; j < pc.count; j++) {
        const Cell* v = pc.operands[j];
        if (pc.checked[j] && ((pc.word[j] && word_class(v) != WORD_PUSH) || !entry_takes(&pc.args[j].entry, cell::type(v))))
            return false;
        args[j] = *v;
    }
    if (!answer_without_frame(pc.fast, args, pc.count, slot)) {
        if (++pc.e->frame_misses == MAX_FRAME_MISSES) p.form->quick = false;
        return false;
    }
    stack::reg.top = slot + 1;
    return true;
}

// A plan's turn at slot (see above); a while's step that stops short of its
// loop's end stops the turn there with *stop telling where its turns stopped.
// Value: the turn's value is wanted at slot (a while's body gives none).
template <bool Value = true>
ZEL_EVAL_INLINE inline uint32_t plan_turn(const QuickPlan& p, Cell* slot, bool* taken, WhileResume* stop) {
    const PlanStep* first = p.steps;
    const PlanStep* end = first + p.count;
    for (const PlanStep* s = first; s < end; s++) {
        Cell* out = s->out ? s->out : slot;  // no operand's
        // Every code has its case (a missing one fails the build), so the
        // default is unreachable and the jump table needs no range test.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch-enum"
        switch (s->code) {
#define PLAN_INT_CASE(code, op)                                                                       \
    case code:                                                                                        \
        if (!int_operands(s) || !int_inline(prepared::op, out, s->left, s->right)) return uint32_t(s - first); \
        continue;
            PLAN_INT_CASE(PC_ADD, INT_ADD)
            PLAN_INT_CASE(PC_SUBTRACT, INT_SUBTRACT)
            PLAN_INT_CASE(PC_MULTIPLY, INT_MULTIPLY)
            PLAN_INT_CASE(PC_REMAINDER, INT_REMAINDER)
// Their left operand is written whole by the step before or not at all
// (store_with_w2).
#define PLAN_TYPED_CASE(code, op)                                                                        \
    case code: {                                                                                         \
        int32_t r;                                                                                       \
        if (!int_arith(prepared::op, cell::get_int(s->left), cell::get_int(s->right), &r))               \
            return uint32_t(s - first);                                                                  \
        actions::store_with_w2(out, s->left, uint32_t(r));                                               \
        continue;                                                                                        \
    }
            PLAN_TYPED_CASE(PC_ADD_TYPED, INT_ADD)
            PLAN_TYPED_CASE(PC_SUBTRACT_TYPED, INT_SUBTRACT)
            PLAN_TYPED_CASE(PC_MULTIPLY_TYPED, INT_MULTIPLY)
            PLAN_TYPED_CASE(PC_REMAINDER_TYPED, INT_REMAINDER)
#undef PLAN_TYPED_CASE
            PLAN_INT_CASE(PC_EQUAL, INT_EQUAL)
            PLAN_INT_CASE(PC_NOT_EQUAL, INT_NOT_EQUAL)
            PLAN_INT_CASE(PC_LESSER, INT_LESSER)
            PLAN_INT_CASE(PC_LESSER_OR_EQUAL, INT_LESSER_OR_EQUAL)
            PLAN_INT_CASE(PC_GREATER, INT_GREATER)
            PLAN_INT_CASE(PC_GREATER_OR_EQUAL, INT_GREATER_OR_EQUAL)
#undef PLAN_INT_CASE
        case PC_IF:
            if (logic::is_truthy(slot)) break;
            *slot = statics::none_cell;
            continue;
        case PC_UNLESS:
            if (!logic::is_truthy(slot)) break;
            *slot = statics::none_cell;
            continue;
        case PC_EITHER: break;
        case PC_STORE: *out = *s->left; continue;
        case PC_COPY:
            if (word_class(s->left) != WORD_PUSH) return uint32_t(s - first);
            *out = *s->left;
            continue;
        case PC_MARK: out->header |= HDR_ASSIGNED; continue;  // set_field's mark
        case PC_WHILE:
            if (!plan_while(p.whiles[s->native_index], slot, stop)) return uint32_t(s - first);
            continue;
        case PC_CALL:
            if (!quick_call<true>(p.form, *s->call, p.b, slot)) return uint32_t(s - first);
            continue;
        case PC_PAREN_CALL:
            if (!paren_call_step(p.paren_calls[s->native_index], s->out)) return uint32_t(s - first);
            continue;
        case PC_HELD:
            if (!held_step(p, p.held[s->native_index], slot)) return uint32_t(s - first);
            continue;
        case PC_ADD_TO:
        case PC_SUBTRACT_FROM: {
            int32_t r;
            int32_t a = cell::get_int(out), b = cell::get_int(s->right);
            if (cell::type(out) != T_INTEGER ||
                (s->code == PC_ADD_TO ? __builtin_add_overflow(a, b, &r) : __builtin_sub_overflow(a, b, &r)))
                return uint32_t(s - first);
            out->w2 = uint32_t(r);  // as int_inline's answer in place of its left operand
            continue;
        }
#define PLAN_BRANCH_CASE(code, cmp)                                                    \
    case code: {                                                                       \
        if (!int_operands(s)) return uint32_t(s - first);                              \
        bool answer = cell::get_int(s->left) cmp cell::get_int(s->right);              \
        if (answer != s->chooses) {                                                    \
            *slot = statics::none_cell;                                                \
            continue;                                                                  \
        }                                                                              \
        cell::make_logic(slot, answer);                                                \
        break;                                                                         \
    }
            PLAN_BRANCH_CASE(PC_BRANCH_EQUAL, ==)
            PLAN_BRANCH_CASE(PC_BRANCH_NOT_EQUAL, !=)
            PLAN_BRANCH_CASE(PC_BRANCH_LESSER, <)
            PLAN_BRANCH_CASE(PC_BRANCH_LESSER_OR_EQUAL, <=)
            PLAN_BRANCH_CASE(PC_BRANCH_GREATER, >)
            PLAN_BRANCH_CASE(PC_BRANCH_GREATER_OR_EQUAL, >=)
#undef PLAN_BRANCH_CASE
        default: __builtin_unreachable();
        }
#pragma GCC diagnostic pop
        if (!plan_branch(*s, slot)) {
            *taken = true;
            return uint32_t(s - first);
        }
    }
    if (Value && p.last_target) *slot = *p.last_target;
    return p.count;
}

// A turn of a ready block's form from its k-th expression at slot (the
// loop frame's first free cell), as form_turn runs it.
ZEL_EVAL_INLINE inline QuickRun quick_from(LoopBlock& turn, const QuickBlock& q, uint32_t k, Cell* slot,
                                                  bool keep_last) {
    Form* f = q.f;
    stack::reg.top = slot;
    uint32_t count = f->count;
    for (const prepared::Expr* e = f->exprs.data() + k; k < count; k++, e++) {
        if (e->kind == prepared::E_LOOP) [[unlikely]] {
            WhileResume stop;
            LoopRun run = quick_loop(*e, q.b, slot, &stop);
            if (run == LOOP_DONE) continue;
            if (run == LOOP_NONE) break;
            if (run == LOOP_REFUSED) f->quick = false;
            resumed_rest(turn.block, f, k, e->pos, slot, keep_last, stop);
            return RUN_REST;
        }
        if (!quick_expression(f, *e, q.b, slot)) break;
    }
    if (k == count) {
        if (keep_last) stack::set_result(slot);
        return RUN_DONE;
    }
    stack::reg.top = slot;
    if (f->exprs[k].kind == prepared::E_BRANCH && branch_exit(f, f->exprs[k], q.b, slot)) return RUN_REST;
    if (k == 0) return RUN_NONE;
    eval_prepared_rest(turn.block, f, k, f->exprs[k].pos, slot, keep_last);
    return RUN_REST;
}

// After a plan's step missed (in its expression k): a branch that must
// run its block (its condition at slot) takes its exit in place or leaves
// the rest of the block to the general way, as quick_from goes on after
// branch_exit; any other step goes on from the form.
[[gnu::noinline]] QuickRun plan_missed(LoopBlock& turn, const QuickBlock& q, const PlanStep& s, Cell* slot,
                                       bool keep_last, bool taken, const WhileResume& stop) {
    uint32_t k = s.expr;
    if (s.code == PC_WHILE) {  // its turns stopped: it goes on from there, in the block's scope, as quick_from goes on
        stack::reg.top = slot;
        resumed_rest(turn.block, q.f, k, q.f->exprs[k].pos, slot, keep_last, stop);
        return RUN_REST;
    }
    // A call that missed has counted its miss (quick_call): the general way
    // takes it, as after quick_from's miss.
    bool call = s.code == PC_CALL || s.code == PC_HELD;
    if (!taken && !call) return quick_from(turn, q, k, slot, keep_last);
    stack::reg.top = slot;
    if (call) {
        if (k == 0) return RUN_NONE;
        eval_prepared_rest(turn.block, q.f, k, q.f->exprs[k].pos, slot, keep_last);
        return RUN_REST;
    }
    if (uint32_t exit = plan_step_exit(s, slot); exit && stack::break_in_place(exit == NAT_continue)) return RUN_REST;
    if (k == 0) return RUN_NONE;
    eval_prepared_rest(turn.block, q.f, k, q.f->exprs[k].pos, slot, keep_last);
    return RUN_REST;
}

// A turn of a ready block at slot: through its plan when it has one
// (Planned: the caller tells, for the turns of a block alone).
template <bool Planned = true>
ZEL_EVAL_INLINE inline QuickRun quick_block(LoopBlock& turn, const QuickBlock& q, const QuickPlan* plan,
                                                   Cell* slot, bool keep_last) {
    if (!q.f) {
        *slot = *q.value;
        stack::reg.top = slot + 1;
        if (keep_last) stack::set_result(slot);
        return RUN_DONE;
    }
    if (!Planned || !plan) return quick_from(turn, q, 0, slot, keep_last);
    bool taken = false;
    WhileResume stop;
    uint32_t k = plan_turn(*plan, slot, &taken, &stop);
    if (k != plan->count) return plan_missed(turn, q, plan->steps[k], slot, keep_last, taken, stop);
    stack::reg.top = slot + 1;
    if (keep_last) stack::set_result(slot);
    return RUN_DONE;
}

// Whether quick turns may go on: no collection or halt due.
ZEL_EVAL_INLINE inline bool next_quick_turn() {
    return !safe_point_due();
}

QuickWhile quick_while(LoopBlock& cond, LoopBlock& body) {
    Cell* slot = stack::reg.base + 1;
    QuickBlock c, r;
    const QuickPlan *cp = nullptr, *rp = nullptr;
    // A body known not quick ends the run after its condition's first turn,
    // so the condition's plan would serve that one turn: none is made.
    bool body_quick = !body.form || body.generation != prepared::generation || body.quick;
    if (slot + 2 >= stack::reg.limit || !quick_turns() || !quick_ready(cond, &c, &cp, body_quick)) return WHILE_NONE;
    bool body_ready = false;
    for (;;) {
        QuickRun done = quick_block(cond, c, cp, slot, false);
        if (done != RUN_DONE) return done == RUN_NONE ? WHILE_NONE : WHILE_COND;
        if (!logic::check_condition(slot)) return WHILE_END;
        if (!body_ready) {
            if (!(body_ready = quick_ready(body, &r, &rp))) return WHILE_TRUE;
            // Either block's assignments may overwrite a word the other's
            // plan checked (the condition's ran once since its plan was made).
            if (!assigns_safely(c, cp) || !assigns_safely(r, rp)) cp = rp = nullptr;
        }
        done = quick_block(body, r, rp, slot, false);  // while gives unset whatever its body gives
        if (done != RUN_DONE) return done == RUN_NONE ? WHILE_TRUE : WHILE_BODY;
        if (!next_quick_turn()) return WHILE_NONE;
    }
}

// The turns of a while called from a form (prepared_loop), before its
// frames are opened, at the value top: the condition a lone value or a
// plan, the body a plan, checked as quick_while checks them. Ended: a falsy
// condition, a lone break taken; stopped: *stop tells where the turns
// stopped before anything ran the general way: a turn that needs more, a
// due collection or halt (at the start of a turn: the native takes it), a
// condition that is unset (the native raises).
// The readiness of a while's blocks for turns without its frames (see
// PlanWhile): the body a quick form with a plan, the condition a lone value
// or a quick form with a plan, neither plan holding a while of its own
// (whose stop could not be resumed from the block's expression).
// FRAMELESS_UNREADY when only the condition, neither a lone value nor
// prepared yet, stands in the way.
Frameless while_readiness(const Cell* blocks, PlanWhile* w) {
    LoopBlock body{blocks + 1};
    if (!body.quick) return FRAMELESS_REFUSED;  // the commonest refusal first: a body that calls
    LoopBlock cond{blocks};
    QuickBlock c, r;
    const QuickPlan *cp = nullptr, *rp = nullptr;
    if (!quick_ready(body, &r, &rp) || !rp || rp->while_count) return FRAMELESS_REFUSED;
    // A condition's plan with a call is refused: its answer may be unset.
    if (!quick_ready(cond, &c, &cp) || (c.f && !cp) || (cp && (cp->while_count || cp->calls)))
        return c.f || (code_buffer(cond.block)->flags & SER_PREPARED) ? FRAMELESS_REFUSED : FRAMELESS_UNREADY;
    w->cf = c.f;
    w->bf = r.f;
    w->cp = cp;
    w->rp = rp;
    w->cond_value = c.value;
    // A condition of one value is the same on every turn unless the body's
    // plan assigns it (a word's slot): nothing else runs in these turns.
    w->constant = !cp && !plan_assigns(*rp, c.value);
    return FRAMELESS_ENDED;
}

bool while_ready(const Cell* blocks, PlanWhile* w) { return while_readiness(blocks, w) == FRAMELESS_ENDED; }

// The turns of a ready while (see frameless_while) at slot.
template <bool Constant>
ZEL_EVAL_INLINE inline Frameless frameless_turns_of(const PlanWhile& w, Cell* slot, WhileResume* stop) {
    const QuickPlan *cp = w.cp, *rp = w.rp;
    const Cell* value = w.cond_value;
    if (Constant && (cell::type(value) == T_UNSET || !logic::is_truthy(value)))
        return cell::type(value) == T_UNSET ? FRAMELESS_STOPPED : FRAMELESS_ENDED;
    // The condition's plan missing and a due collection or halt are marked
    // unlikely: without the marks the turn's blocks were laid out apart and
    // break_loop ran a tenth slower on the same instructions.
    for (;;) {
        bool taken = false;
        if (Constant) {
        } else if (!cp) {
            *slot = *value;
            if (cell::type(slot) == T_UNSET) return FRAMELESS_STOPPED;
            if (!logic::is_truthy(slot)) return FRAMELESS_ENDED;
        } else if (uint32_t k = plan_turn(*cp, slot, &taken, stop); k != cp->count) [[unlikely]] {
            if (uint32_t e = cp->steps[k].expr) *stop = {STOP_COND, e, w.cf};
            return FRAMELESS_STOPPED;
        } else if (!logic::is_truthy(slot)) {
            return FRAMELESS_ENDED;  // a plan's value is never unset (no call in it, PC_COPY's test)
        }
        if (uint32_t k = plan_turn<false>(*rp, slot, &taken, stop); k != rp->count) {
            const PlanStep& s = rp->steps[k];
            uint32_t exit = taken ? plan_step_exit(s, slot) : 0;
            if (exit == NAT_break) return FRAMELESS_ENDED;
            if (exit != NAT_continue) {
                *stop = {s.expr ? STOP_BODY : STOP_TRUE, s.expr, w.bf};
                return FRAMELESS_STOPPED;
            }
        }
        if (!next_quick_turn()) [[unlikely]] return FRAMELESS_STOPPED;
    }
}

// The top is left at slot however they end: a call's step leaves it past
// its answer, and the while's value, or its frames where the native goes
// on, belong at slot.
ZEL_EVAL_INLINE inline Frameless frameless_turns(const PlanWhile& w, Cell* slot, WhileResume* stop) {
    Frameless run = w.constant ? frameless_turns_of<true>(w, slot, stop) : frameless_turns_of<false>(w, slot, stop);
    stack::reg.top = slot;
    return run;
}

Frameless frameless_while(const Cell* blocks, WhileResume* stop) {
    if (!quick_turns()) return FRAMELESS_STOPPED;
    // A plan given out assigns nothing that holds an op! or a callable
    // (assigns_safely), so the blocks' plans cannot overwrite each other's
    // checked words (see quick_while).
    PlanWhile w;
    if (Frameless ready = while_readiness(blocks, &w); ready != FRAMELESS_ENDED) return ready;
    return frameless_turns(w, stack::reg.top, stop);
}

// A while's step in a plan's turn at slot (see PlanWhile), with
// quick_loop's checks that a run may change: room on the stacks, no
// collection or halt due. False when its turns stopped (*stop tells where)
// or were not taken (*stop at the start).
[[gnu::noinline]] bool plan_while(const PlanWhile& w, Cell* slot, WhileResume* stop) {
    *stop = {STOP_NONE, 0, nullptr};
    if (!loop_room(slot) || nesting_near_full() || !next_quick_turn())
        return false;
    if (frameless_turns(w, slot, stop) != FRAMELESS_ENDED) return false;
    *slot = statics::unset_cell;
    return true;
}

WhileResume take_while_resume() {
    WhileResume r = while_resume;
    while_resume.stop = STOP_NONE;
    return r;
}

// The rest of a stopped turn runs in the loop's frame as quick_while runs
// it (quick_from, plan_missed).
QuickWhile first_while(LoopBlock& cond, LoopBlock& body, const WhileResume& resume) {
    switch (resume.stop) {
    case STOP_NONE: return quick_while(cond, body);
    case STOP_TRUE: return WHILE_TRUE;
    default: {
        bool in_cond = resume.stop == STOP_COND;
        Cell* slot = stack::reg.base + 1;
        stack::reg.top = slot;
        const Cell* block = (in_cond ? cond : body).block;
        if (resume.form) eval_prepared_rest(block, resume.form, resume.k, resume.form->exprs[resume.k].pos, slot, false);
        else compiled::rest_of_block(block, resume.k, slot);  // stopped in a program's flat steps, k its cell
        return in_cond ? WHILE_COND : WHILE_BODY;
    }
    }
}

// The turns of quick_count, made apart for a body with a plan and one
// without, whose turns then test nothing more.
template <bool Planned>
ZEL_EVAL_INLINE inline QuickCount count_turns(LoopBlock& body, const QuickBlock& r, const QuickPlan* rp,
                                                     Cell* target, int64_t* turns, int64_t count) {
    Cell* slot = stack::reg.base + 1;
    for (;;) {
        ++*turns;
        if (target) cell::make_integer(target, int32_t(*turns));
        QuickRun done = quick_block<Planned>(body, r, rp, slot, true);
        if (done != RUN_DONE) return done == RUN_NONE ? COUNT_BEGUN : COUNT_BODY;
        if (*turns >= count) return COUNT_END;
        if (!next_quick_turn()) return COUNT_NONE;
    }
}

// The counter word is set here only when that is a plain copy (no object
// field, whose change handler would run code); its slot stays put while
// the turns run no code. It is assigned as a plan's words are (see
// QuickPlan): the body's plan is dropped when it holds an op! or a callable.
QuickCount quick_count(LoopBlock& body, const Cell* word, int64_t* turns, int64_t count) {
    Cell* slot = stack::reg.base + 1;
    QuickBlock r;
    const QuickPlan* rp;
    if (*turns >= count) return COUNT_END;
    if (slot + 2 >= stack::reg.limit || !quick_turns() || !quick_ready(body, &r, &rp)) return COUNT_NONE;
    Cell* target = word ? context::bound_slot<true>(word) : nullptr;
    if (word && !target) return COUNT_NONE;
    if (target) context::note_store(target);  // the turns store integers over it
    if (target && guarded_value(target)) rp = nullptr;
    return rp ? count_turns<true>(body, r, rp, target, turns, count)
                    : count_turns<false>(body, r, rp, target, turns, count);
}

}  // namespace interp
}  // namespace zel
