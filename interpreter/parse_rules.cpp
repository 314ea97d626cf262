// PARSE: the table of keywords by symbol and the making of a rules block's
// form and the slots its steps keep (see parse_rules.h).
#include "interpreter/parse_rules.h"

#include <utility>

#include "core/block.h"
#include "core/runtime_words.h"
#include "core/series.h"
#include "core/word.h"
#include "interpreter/parse.h"

namespace zel {
namespace parse {

std::vector<uint8_t> keyword_table;

void fill_keywords() {
    const std::pair<uint32_t, Keyword> names[] = {
        {cell::word_symbol(words::keyword(words::K_bar)), KW_BAR}, {words::symbol(words::S_skip), KW_SKIP}, {words::symbol(words::S_end), KW_END},
        {words::symbol(words::S_none), KW_NONE}, {words::symbol(words::S_fail), KW_FAIL}, {words::symbol(words::S_break_), KW_BREAK},
        {words::symbol(words::S_reject), KW_REJECT}, {words::symbol(words::S_any), KW_ANY}, {words::symbol(words::S_some), KW_SOME},
        {words::symbol(words::S_opt), KW_OPT}, {words::symbol(words::S_while_), KW_WHILE}, {words::symbol(words::S_to), KW_TO},
        {words::symbol(words::S_thru), KW_THRU}, {words::symbol(words::S_not_), KW_NOT}, {words::symbol(words::S_ahead), KW_AHEAD},
        {words::symbol(words::S_remove), KW_REMOVE}, {words::symbol(words::S_copy), KW_COPY}, {words::symbol(words::S_set), KW_SET},
        {words::symbol(words::S_case_), KW_CASE}, {words::symbol(words::S_into), KW_INTO}, {words::symbol(words::S_quote), KW_QUOTE},
        {words::symbol(words::S_if_), KW_IF}, {words::symbol(words::S_insert), KW_INSERT}, {cell::word_symbol(words::word(words::W_change)), KW_CHANGE},
        {words::symbol(words::S_collect), KW_COLLECT}, {words::symbol(words::S_keep), KW_KEEP}, {words::symbol(words::S_only), KW_ONLY},
        {words::symbol(words::S_pick), KW_PICK}, {words::symbol(words::S_after), KW_AFTER},
    };
    for (const auto& n : names) {
        uint32_t id = symbol::resolve(n.first);
        if (id >= keyword_table.size()) keyword_table.resize(id + 1, KW_NONE_WORD);
        keyword_table[id] = n.second;
    }
}

namespace {

// What the cell may be as a rule, which tells the form's quick paths to try.
StepKind step_kind(const Cell* v, Keyword k) {
    switch (cell::type(v)) {
    case T_WORD:
        if (rows[k].shape == SHAPE_MODIFIER) return STEP_VALUE;
        if (k == KW_BAR) return STEP_BAR;
        if (rows[k].shape == SHAPE_PLAIN) return STEP_PLAIN;
        if (k == KW_ANY || k == KW_SOME || k == KW_OPT || k == KW_WHILE) return STEP_REPEAT;
        return k == KW_COPY || k == KW_SET || k == KW_NOT || k == KW_AHEAD ? STEP_TAKE : STEP_OTHER;
    case T_SET_WORD: return STEP_SET;
    case T_CHAR: return STEP_CHAR;
    case T_GET_WORD:
    case T_INTEGER: return STEP_OTHER;
    case T_PAREN: return STEP_PAREN;
    case T_BLOCK: return STEP_BLOCK;
    default: return STEP_VALUE;
    }
}

}  // namespace

FormTable<Form> forms;

// Whether a slot of the context stays where it is while the epoch stands:
// the global context's and an object's (their values blocks), not a
// function's, whose values lie on the stack of the activation running now.
[[gnu::always_inline]] static inline bool slot_stays(Node ctx) {
    return ctx == context::global_values.context || !context::is_on_stack(context::cell_of(ctx));
}

// A slot bound_slot finds is word_slot's answer too.
const Cell* find_step_slot(const Cell* w, const Step& s) {
    const Cell* held = context::bound_slot(w);
    if (!held) return word_slot(w);
    if (slot_stays(cell::word_context(w))) {
        s.held = held;
        s.store = false;
        s.held_epoch = node::epoch;
    }
    return held;
}

bool find_step_store(Cell* w, const Step& s, const Cell* value) {
    effect();
    Cell* slot = word::set_plain(w, value);
    if (!slot) return false;
    Node ctx = cell::word_context(w);
    if (slot_stays(ctx)) {
        const Cell* cc = context::cell_of(ctx);
        bool object = ctx != context::global_values.context && context::kind_of(cc) == context::KIND_OBJECT;
        s.held = slot;
        s.assigned = object ? context::word_at(cc, cell::word_index(w)) : nullptr;
        s.owner = object ? context::owner_of(ctx) : nullptr;
        s.store = true;
        s.held_epoch = node::epoch;
    }
    return true;
}
// What a word of the rules holds as they stand, into *value (null: none):
// false where that is not known here, a function's word, whose value is
// that of its run.
static bool standing(const Cell* w, const Cell** value) {
    *value = nullptr;
    Node ctx = cell::word_context(w);
    if (ctx == 0 || cell::word_index(w) < 0) return true;
    if (ctx != context::global_values.context && context::kind_of(context::cell_of(ctx)) == context::KIND_FUNCTION)
        return false;
    *value = word_slot(w);
    return true;
}

// may_give_up's walk over the rules, budget the cells it may still read.
static bool gives_up(const Cell* blk, uint32_t& budget) {
    if (cell::type(blk) == T_WORD) {  // rules a word holds
        const Cell* held;
        if (!standing(blk, &held) || !held) return true;
        blk = held;
    }
    if (cell::type(blk) != T_BLOCK) return true;
    uint32_t length = block::buffer_length(blk);
    for (uint32_t i = uint32_t(cell::series_index(blk)); i < length; i++) {
        if (budget-- == 0) return true;
        const Cell* v = block::cell_at(blk, i);
        switch (cell::type(v)) {
        case T_PAREN:
        case T_SET_WORD: return true;
        case T_BLOCK:
            if (gives_up(v, budget)) return true;
            break;
        case T_WORD: {
            Keyword k = keyword_of(v);
            if (k == KW_COPY || k == KW_SET || k == KW_REMOVE || k == KW_INSERT || k == KW_CHANGE || k == KW_COLLECT ||
                k == KW_KEEP || k == KW_IF)
                return true;
            if (rows[k].shape == SHAPE_MODIFIER) {  // a word standing for its value
                const Cell* held;
                if (!standing(v, &held)) return true;
                if (held && (cell::type(held) == T_PAREN || (cell::type(held) == T_BLOCK && gives_up(held, budget))))
                    return true;
            }
            break;
        }
        default: break;
        }
    }
    return false;
}

bool may_give_up(const Cell* rules) {
    uint32_t budget = 256;
    return gives_up(rules, budget);
}

constexpr uint32_t MAX_FORM_CELLS = 4096;
static_assert(MAX_FORM_CELLS < 0x10000, "a step's indexes are 16 bits wide");
constexpr size_t MAX_FORM_BYTES = size_t(4) << 20;  // past it every form is forgotten

Form* make_form(Node n, SeriesBuffer* b, const Cell* blk) {
    uint32_t length = series::length(b);
    if (length > MAX_FORM_CELLS) return nullptr;
    if (forms.bytes > MAX_FORM_BYTES) forms.forget();
    Form*& slot = forms.entry(n);
    if (!slot) {
        slot = new Form;
        forms.bytes += sizeof(Form);
    }
    forms.bytes -= slot->steps.capacity() * sizeof(Step);
    slot->head = b->head;
    slot->tail = b->tail;
    slot->steps.assign(length, Step{});
    slot->count = length;
    slot->first.index = -1;
    slot->lettered = false;
    for (uint32_t i = 0; i < length; i++) {
        Step& s = slot->steps[i];
        const Cell* v = block::cell_at(blk, i);
        s.k = keyword_of(v);
        s.kind = step_kind(v, s.k);
        if (i > 0 && slot->steps[i - 1].k == KW_BAR && (s.kind == STEP_CHAR || cell::type(v) == T_STRING))
            slot->lettered = true;
    }
    forms.bytes += slot->steps.capacity() * sizeof(Step);
#ifdef ZEL_CHECK_FORMS
    slot->snapshot.assign(series::cells(b), series::cells(b) + length);
#endif
    b->flags |= SER_RULES;
    return slot;
}

#ifdef ZEL_CHECK_FORMS
void check_unchanged(Form* f, const Cell* blk) {
    check_snapshot(f->snapshot, node::buffer(cell::series_node(blk)), "prepared rules block");
}
#endif

}  // namespace parse
}  // namespace zel
