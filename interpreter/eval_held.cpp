// Chains that call, from prepared forms: argument trees and the runner of a
// block's form.
#include "interpreter/eval_forms_internal.h"

namespace zel {
namespace interp {

namespace {

// The arguments of a call from the form, each checked as plain_arguments
// checks it: one written as a value, or a word holding one, with no
// operator after it now, pushed as plain_arguments pushes it; one that is a
// chain from its chain. From the argument that misses, or after the form
// broke, the rest come from the cells. False on a pending exit.
ZEL_EVAL_INLINE inline bool tree_arguments(Tree& t, const prepared::CallNode& c, uint32_t* pos, Cell* name,
                                                  const stack::Frame* frame) {
    for (uint32_t k = 0; k < c.arg_count; k++) {
        uint32_t next = 0;
        Cell entry;
        if (!t.broken) {
            const prepared::Arg& a = t.f->args[c.args + k];
            entry = a.entry;
            switch (a.kind) {
            case prepared::A_VALUE:
            case prepared::A_WORD: {
                const Cell* value = &a.cell;
                if (a.kind == prepared::A_WORD) {
                    value = context::bound_slot(value);
                    if (!value || word_class(value) != WORD_PUSH) break;
                }
                if (a.word_after && infix_op_at(code_buffer(t.code), a.end)) break;
                stack::push(value);
                next = a.end;
                break;
            }
            case prepared::A_CHAIN:
                if (!prepared_chain(t.f, t.f->chains[a.chain])) break;
                next = a.end;
                if (!a.word_after) break;
                if (SeriesBuffer* b = code_buffer(t.code); infix_op_at(b, next)) {  // an operator there now: infix applies it
                    next = infix(t.code, next, b);
                    if (exits::pending()) {
                        *pos = next;
                        return false;
                    }
                    cell::set_word_context(name, frame->word_context);
                    t.holds();
                }
                break;
            default:
                next = tree_chain(t, a.chain);
                if (!next) break;
                if (exits::pending()) {
                    *pos = next;
                    return false;
                }
                cell::set_word_context(name, frame->word_context);
            }
            // An argument that ended elsewhere than decoded (an operator word
            // of its chain no longer holds its op!, or one after it now does)
            // leaves the form's positions behind: the rest of the expression
            // comes from the cells.
            if (next && next != a.end) t.broken = true;
        }
        if (!next) {  // the callable lies below the frame: its list gives the entries
            Cell entries[MAX_PLAIN_ARGS];
            copy_entries(entries, arg_list(stack::reg.base - 1), c.arg_count);
            return plain_arguments(t.code, pos, name, entries + k, c.arg_count - k, frame);
        }
        *pos = next;  // an exit taken in the argument has returned above: the others run no code
        check_type(name, entry);
    }
    return true;
}

// A call from the form (its word at pos): the position after it, its value
// pushed; 0 with nothing done when the word holds another callable or a
// trace runs. function_call and native_call with the arguments taken from
// their chains. The callable compared equal has the argument list it had
// when decoded (a list is made once per callable and not changed): its
// arity and entries are the form's.
ZEL_EVAL_INLINE inline uint32_t tree_call(Tree& t, const prepared::Leaf& leaf, uint32_t pos) {
    prepared::CallNode c = t.f->calls[leaf.call];
    const Cell* value = same_callable(&leaf.cell, leaf.cache, &c.callable);
    if (!value || general_only()) return 0;
    Cell name = leaf.cell;
    pos++;
    if (cell::type(value) == T_FUNCTION) {
        const Cell* fn = stack::push(value);
        stack::Frame* frame = enter_function(&name, cell::callable_context(value));
        if (tree_arguments(t, c, &pos, &name, frame)) function_body(fn, &name, frame, c.arg_count);
        return pos;
    }
    const stack::Frame* frame = enter_native(value, &name);
    if (tree_arguments(t, c, &pos, &name, frame)) run_native_in_frame(t.code, pos, &name, frame);
    return pos;
}

// The operators of a chain that runs code, from the k-th (at pos), each
// compared and applied as prepared_chain applies it. Where one does not
// apply, infix goes on from it.
ZEL_EVAL_INLINE inline uint32_t tree_operators(Tree& t, uint32_t ops, uint32_t count, uint32_t pos) {
    for (uint32_t k = 0; k < count; k++) {
        prepared::OpStep& s = t.f->ops[ops + k];
        const Cell* op = same_op(s);
        if (!op) break;
        FastOp fast = fast_of(s, op);
        Cell scratch;
        Cell* result = stack::last();
        const Cell* right = fast.takes & takes_of(result) ? leaf_value(s.right, &scratch) : nullptr;
        if (!right || !takes_both(fast.takes, result, right) || !binary_inline(fast.fast, result, right)) break;
        pos = s.end;
    }
    return pos;
}

}  // namespace

namespace detail {

uint32_t tree_chain(Tree& t, uint32_t index) {
    const prepared::Chain* ch = &t.f->chains[index];  // read before code runs, found again after
    uint32_t pos = tree_call(t, ch->first, ch->start);
    if (!pos || exits::pending()) return pos;
    if (!t.holds()) return infix_after(t.code, pos, code_buffer(t.code));
    ch = &t.f->chains[index];
    if (ch->op_count) {
        pos = tree_operators(t, ch->ops, ch->op_count, pos);
        if (exits::pending()) return pos;
        if (!t.broken) ch = &t.f->chains[index];
    }
    // Where the chain ended as decoded while its form holds, only a word
    // there could hold an operator now.
    if (!t.broken && pos == ch->end && !ch->word_after) return pos;
    SeriesBuffer* b = code_buffer(t.code);
    if (!infix_op_at(b, pos)) return pos;
    pos = infix(t.code, pos, b);
    t.holds();
    return pos;
}

[[gnu::noinline]] bool pure_expression_at(Form* f, const prepared::Expr& e, SeriesBuffer* b) {
    return pure_at_top(f, e, b);
}

}  // namespace detail

namespace detail {

[[gnu::noinline]] void eval_prepared_rest(const Cell* block, Form* f, uint32_t k, uint32_t pos, Cell* slot,
                                          bool keep_last) {
    rest_in_scope(block, f, k, pos, slot, keep_last);
}

[[gnu::noinline]] bool eval_prepared(const Cell* block, SeriesBuffer* b, bool keep_last) {
    if (!general_only() && compiled::run_block(block, keep_last)) return true;  // its program's, where it holds
    Form* f = prepared::find(cell::series_node(block));
    uint32_t pos = uint32_t(cell::series_index(block));
    if (!f || !prepared::holds(f, b) || f->start != pos || general_only()) return false;
    prepared::check_unchanged(f, b);
    eval_prepared_rest(block, f, 0, pos, stack::reg.top, keep_last);
    return true;
}

[[gnu::noinline]] void note_run(const Cell* block, SeriesBuffer* b) {
    if (!prepared::enabled) return;
    if (!(b->flags & SER_RAN)) {
        b->flags |= SER_RAN;
        return;
    }
    Form* f = prepared::find(cell::series_node(block));
    if (!f || !prepared::holds(f, b)) prepared::make(block);
}

void eval_for_error(const Cell* block) {
    eval_raising(anon(), block);
    stack::pop(1);
}

void forget_memos() {
    forget_ops();
    prepared::forget_all();
    compiled::forget();
    for (ListMemo& m : list_memo) m = ListMemo{0, 0, -1};
}

void mark_roots() {
    mark_trace();
    for (CodeScope* scope = CodeScope::innermost; scope; scope = scope->outer)
        collector::mark_cells(scope->code, scope->code + 1);
    forget_memos();
}

bool lexer_call(const Cell* callback, const Cell* args) {
    Cell* top = stack::reg.top;
    invoke_raising(callback, words::word(words::W_tag_lexer_callback), args, 5);
    bool answer = logic::is_truthy(stack::top());
    stack::reg.top = top;
    return answer;
}

}  // namespace detail

}  // namespace interp
}  // namespace zel
