// Chains that call, from prepared forms: argument trees, held and answered
// calls, parens of one call, and the runner of a block's form.
#include "interpreter/eval_forms_internal.h"

namespace zel {
namespace interp {

namespace {

void code_paren(const Cell* paren, SeriesBuffer* b);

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
                if (!prepared_chain(t.f, t.f->chains[a.chain], true)) break;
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
    if (!c.framed && cell::type(&c.callable) == T_FUNCTION) {  // answered in the top cell when it can be
        Cell* top = stack::reg.top;
        uint32_t end;
        if (top + 2 < stack::reg.limit && answered_call(t.f, leaf, pos, top, &end)) {
            stack::reg.top = top + 1;
            return end;
        }
    }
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
// compared and applied as prepared_chain applies it; a right operand that is
// a paren that calls takes the general application (its frame, the paren
// run as a block). Where one does not apply, infix goes on from it.
ZEL_EVAL_INLINE inline uint32_t tree_operators(Tree& t, uint32_t ops, uint32_t count, uint32_t pos) {
    for (uint32_t k = 0; k < count; k++) {
        prepared::OpStep& s = t.f->ops[ops + k];
        const Cell* op = same_op(s);
        if (!op) break;
        FastOp fast = fast_of(s, op);
        if (s.right.kind == prepared::L_CODE_PAREN) {  // infix's step
            // The form holds: the paren lies at pos + 1, and one that starts
            // with a call does not apply in place.
            bool takes = fast.takes & takes_of(stack::last());
            uint32_t next = takes && !starts_with_call(&s.right.cell)
                                ? infix_in_place(fast, code_buffer(t.code), pos + 1)
                                : 0;
            pos = next ? next : infix_call(t.code, pos, code_buffer(t.code), op, fast);
            if (exits::pending() || !t.holds()) return pos;
            continue;
        }
        Cell scratch;
        Cell* result = stack::last();
        const Cell* right = fast.takes & takes_of(result) ? leaf_value(s.right, &scratch, true) : nullptr;
        if (!right || !takes_both(fast.takes, result, right) || !binary_inline(fast.fast, result, right)) break;
        pos = s.end;
    }
    return pos;
}

}  // namespace

namespace detail {

uint32_t tree_chain(Tree& t, uint32_t index) {
    const prepared::Chain* ch = &t.f->chains[index];  // read before code runs, found again after
    uint32_t pos = ch->first_end;
    prepared::LeafKind first = ch->first.kind;
    if (first == prepared::L_CALL) {
        pos = tree_call(t, ch->first, ch->start);
        if (!pos) return 0;
    } else if (first == prepared::L_CODE_PAREN) {
        code_paren(&ch->first.cell, code_buffer(&ch->first.cell));
    } else {
        Cell scratch;
        const Cell* value = leaf_value(ch->first, &scratch, true);
        if (!value || stack::reg.top + 2 >= stack::reg.limit) return 0;
        stack::push(value);
    }
    if (exits::pending()) return pos;
    if (first == prepared::L_CALL || first == prepared::L_CODE_PAREN) {
        if (!t.holds()) return infix_after(t.code, pos, code_buffer(t.code));
        ch = &t.f->chains[index];
    }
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

uint32_t lone_exit(uint32_t index, const Cell* slot, const Cell* const* branch) {
    bool truthy = logic::is_truthy(slot);
    if (index == NAT_either ? cell::type(slot) == T_UNSET : truthy != (index == NAT_if)) return 0;
    const Cell* chosen = branch[index == NAT_either && !truthy ? 1 : 0];
    SeriesBuffer* cb = code_buffer(chosen);
    uint32_t at = uint32_t(cell::series_index(chosen));
    if (at + 1 != cell_count(cb) || cell::type(series::cells(cb) + at) != T_WORD) return 0;
    const Cell* value = context::bound_slot(series::cells(cb) + at);
    if (!value || cell::type(value) != T_NATIVE) return 0;
    uint32_t exit = cell::callable_index(value);
    return (exit == NAT_break || exit == NAT_continue) && list_memo_of(value).plain_args == 0 ? exit : 0;
}

}  // namespace detail

namespace {

// Such an exit taken in place of the branch: the general path would open
// the branch's frame, run the block and take the exit from its word
// (word_call), which pops that frame again, so nothing could see it. False
// with nothing done when the block is anything else or no loop takes the
// exit (the general path then raises the error with the branch's frame in
// place).
bool exit_in_place(uint32_t index, const Cell* slot, const Cell* const* branch) {
    uint32_t exit = lone_exit(index, slot, branch);
    return exit && stack::break_in_place(exit == NAT_continue);
}

}  // namespace

namespace detail {

[[gnu::noinline]] bool branch_exit(Form* f, const prepared::Expr& e, SeriesBuffer* b, Cell* slot) {
    const Cell* native = same_callable(e);
    const Cell* branch[2] = {nullptr, nullptr};
    return native && branch_arguments(f, e, b, native, branch, slot) &&
           exit_in_place(cell::callable_index(native), slot, branch);
}

[[gnu::noinline]] bool pure_expression_at(Form* f, const prepared::Expr& e, SeriesBuffer* b) {
    return pure_at_top(f, e, b);
}

[[gnu::noinline]] const Cell* answered_call(Form* f, const prepared::Leaf& leaf, uint32_t start, Cell* out,
                                            uint32_t* end) {
    const prepared::CallNode& c = f->calls[leaf.call];
    if (c.framed || cell::type(&c.callable) != T_FUNCTION) return nullptr;
    const Cell* fn = same_callable(&leaf.cell, leaf.cache, &c.callable);
    if (!fn || general_only()) return nullptr;
    SeriesBuffer* bb;
    bool framed;
    Form* bf = answering_body(fn, c.arg_count, &bb, &framed);
    if (!bf) {
        c.framed = framed;
        return nullptr;
    }
    Cell* cc = context::cell_of(cell::callable_context(fn));
    // The cell at the top may be the caller's out: the arguments go above it.
    AboveTop above(stack::reg.top + 1, c.arg_count);
    Cell* args = above.cells;
    if (!args || stack::reg.call_top >= stack::reg.call_limit || nesting_near_full()) return nullptr;
    uint32_t after = held_arguments(f, start, c, node::buffer_in_line(f->node), args);
    bool answered = after != 0;
    uint32_t values = cell::context_values(cc);
    if (answered) cell::set_context_values(cc, stack::index_of(args));
    for (const prepared::Expr *e = bf->exprs.data(), *last = e + bf->exprs.size(); answered && e < last; e++) {
        if (e->kind == prepared::E_RETURN) {
            const Cell* native = same_callable(*e);
            if (native && e->fit == prepared::FIT_UNKNOWN) learn_fit(*e, native, 0);
            answered = native && e->fit == prepared::FIT_YES && whole_chain_value(bf, *e, bb, out) &&
                       entry_takes(&e->condition_entry, cell::type(out));
        } else {
            answered = whole_chain_value(bf, *e, bb, out);
        }
    }
    cell::set_context_values(cc, values);
    if (!answered) return nullptr;
    if (end) *end = after;
    return out;
}

[[gnu::noinline]] uint32_t held_native_call(const Cell* code, Form* f, const prepared::Expr& e, SeriesBuffer* b,
                                            const Cell* value) {
    const prepared::CallNode& c = f->calls[e.call];
    Cell* top = stack::reg.top;  // the callable's cell, below its frame
    Cell* args = top + 1;
    uint32_t pos;
    {
        AboveTop above(args, c.arg_count);
        if (!above.cells || !(pos = held_arguments(f, e.pos, c, b, args))) return 0;
    }
    if (cell::type(value) == T_ACTION && stack::reg.call_top < stack::reg.call_limit &&
        answer_without_frame(fast_action(cell::callable_index(value)), args, c.arg_count, top)) {
        stack::reg.top = top + 1;
        return infix_after(code, pos, code_buffer(code));
    }
    Cell name = e.word;
    *top = *value;
    stack::reg.top = args;
    const stack::Frame* frame = stack::enter_frame(&name, stack::KIND_NATIVE | interp_bit());
    stack::reg.top = args + c.arg_count;
    run_native_in_frame(code, pos, &name, frame);
    return exits::pending() ? pos : infix_after(code, pos, code_buffer(code));
}

[[gnu::noinline]] uint32_t held_set_call(const Cell* code, Form* f, const prepared::Expr& e, SeriesBuffer* b) {
    const prepared::Chain& ch = f->chains[e.chain];
    const prepared::CallNode& c = f->calls[e.call];
    const Cell* value = same_callable(&ch.first.cell, ch.first.cache, &c.callable);
    if (!value) return 0;
    Cell* args = stack::reg.top + 2;  // above the assignment's frame: the set-word, then the callable
    uint32_t pos;
    {
        AboveTop above(args, c.arg_count);
        if (!above.cells || !(pos = held_arguments(f, ch.start, c, b, args))) return 0;
    }
    Cell target = e.word, name = ch.first.cell;
    uint32_t count = c.arg_count;  // the form may be gone after the native
    return set_word_framed(code, &target, [&] {
        stack::push(value);
        const stack::Frame* frame = stack::enter_frame(&name, stack::KIND_NATIVE | interp_bit());
        stack::reg.top = args + count;
        run_native_in_frame(code, pos, &name, frame);
        return exits::pending() ? pos : infix_after(code, pos, code_buffer(code));
    });
}

[[gnu::noinline]] uint32_t answered_expression(Form* f, const prepared::Expr& e) {
    f->chains[e.chain].runs = false;
    f->exprs[size_t(&e - f->exprs.data())].runs = false;
    prepared::settle(f);
    return e.next;
}

}  // namespace detail

namespace {

}  // namespace

namespace detail {

[[gnu::noinline]] void eval_prepared_one(const Cell* block, Form* f, Cell* slot, bool keep_last) {
    run_one_call(block, code_buffer(block), f, slot, keep_last);
}

}  // namespace detail

namespace {

// A form of one branch is quick, and runs from the quick path
// while its branch takes no block; once its branch ran a block, the quick
// attempt (its condition computed for nothing) is dropped for the one-call
// path, which takes the branch itself: a function body such as
// `either n < 2 [n] [...]` runs its blocks on every call.

// A paren that calls, as eval() runs it: from its form when that is one
// expression that calls (no collection or halt due, no trace); b the
// paren's buffer, found by the caller with nothing run since.
[[gnu::noinline]] void code_paren(const Cell* paren, SeriesBuffer* b) {
    Form* f = (b->flags & SER_PREPARED) ? prepared::find(cell::series_node(paren)) : nullptr;
    if (f && prepared::holds(f, b) && f->start == uint32_t(cell::series_index(paren)) && one_call(f) &&
        !attention_due()) {
        prepared::check_unchanged(f, b);
        run_one_call(paren, b, f, stack::reg.top, false);
        return;
    }
    Cell code = *paren;
    eval_block(anon(), &code, false);
}

}  // namespace

namespace detail {

[[gnu::noinline]] void eval_prepared_rest(const Cell* block, Form* f, uint32_t k, uint32_t pos, Cell* slot,
                                          bool keep_last) {
    rest_in_scope(block, f, k, pos, slot, keep_last);
}

[[gnu::noinline]] void note_turn(LoopBlock* turn, const Cell* block, SeriesBuffer* b) {
    if (++turn->general_turns != 2 || !prepared::enabled || (b->flags & SER_PLAIN)) return;
    if (Form* f = prepared::make(block)) keep_form(turn, f);
}

template <bool Nested>
[[gnu::noinline]] bool eval_prepared(const Cell* block, SeriesBuffer* b, bool keep_last, LoopBlock* turn) {
    return eval_prepared_in<Nested>(block, b, keep_last, turn);
}
template bool eval_prepared<false>(const Cell*, SeriesBuffer*, bool, LoopBlock*);
template bool eval_prepared<true>(const Cell*, SeriesBuffer*, bool, LoopBlock*);

[[gnu::noinline]] void note_run(const Cell* block, SeriesBuffer* b, LoopBlock* turn) {
    if (!prepared::enabled) return;
    if (!(b->flags & SER_RAN)) {
        b->flags |= SER_RAN;
        return;
    }
    Form* f = prepared::find(cell::series_node(block));
    if (!f || !prepared::holds(f, b)) f = prepared::make(block);
    if (f && turn && f->start == uint32_t(cell::series_index(block))) keep_form(turn, f);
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
