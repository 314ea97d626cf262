// Loop sites: a while, until, loop, repeat, forall or foreach starting a
// statement of a function's body, compiled into the body's program
// (I_LOOP, Compiler::body_loop), its turns run in the body's run without
// the native's and the loop's frames, which nothing in them could see (see
// compiled.h for what a program assumes and how a run falls back, and
// compiled_run.cpp for the runs these sites stand in).
#include "interpreter/compiled_internal.h"
#include "interpreter/compiled_operands.h"

#include "core/string.h"

namespace zel {
namespace interp {
namespace compiled {
namespace internal {

// A loop site's break or continue (I_EXIT, b 1) unwinds the run's
// instructions to the site as a fall back does, the site taking it.
uint8_t loop_exit;
enum : uint8_t { LOOP_NO_EXIT, LOOP_BREAK, LOOP_CONTINUE };

// break or continue: the turn ends with the exit pending (with no loop
// frame to take it, nothing is done: the general path raises); a loop
// site's, loop_exit set.
[[gnu::noinline]] Cell exit_loop(const Ins& in) {
    if (in.b) loop_exit = uint8_t(in.a ? LOOP_CONTINUE : LOOP_BREAK);
    else stack::break_in_place(in.a != 0);
    return FELL_BACK;
}

// A loop site (I_LOOP) of a body run without its frame: its turns run
// from its blocks' instructions, without the native's and the loop's
// frames, which nothing in them could see; each value and exit as the
// native takes them (while's value unset; until's its last body's; loop's
// and repeat's their last body's, none for no turn; a break's unset, a
// continue's turn unset). Where a safe point is due, a condition is unset,
// a count is no integer or a turn falls back, the run falls back, and the
// general path runs the body from its start. In a framed run the loop is
// its native's (the statement falls back at once, nothing done, counted:
// Program::loop_misses), but for one that calls nothing and stores only
// into the function's own words (loop_in_frame).
Cell turn_sequence(const Program& p, const Ins& in, Cell* frame);

// A loop site's turn: a store into a local of the sum or difference of two
// leaves (a counter's `i: i + 1`) made in line where they are integers and
// it does not overflow, as exec's I_ARITH and set_local make it (else
// set_local, its leaves read again); a sequence's expressions each as a
// turn (turn_sequence); any other statement as a sequence's.
[[gnu::always_inline]] inline Cell loop_turn(const Program& p, uint32_t x, Cell* frame) {
    const Ins& in = p.code[x];
    if (in.op == I_SET_LOCAL) {
        const Ins& a = p.code[in.b];
        if (a.op == I_ARITH && (a.int_op == INT_ADD || a.int_op == INT_SUBTRACT) && a.count != O_EXPR &&
            a.rmode != O_EXPR) {
            Cell lc, rc;
            int32_t v;
            if (int_pair(p, a, frame, &lc, &rc) &&
                !(a.int_op == INT_ADD ? __builtin_add_overflow(cell::get_int(&lc), cell::get_int(&rc), &v)
                                      : __builtin_sub_overflow(cell::get_int(&lc), cell::get_int(&rc), &v))) {
                frame[in.a] = Cell{lc.header, lc.w1, uint32_t(v), lc.w3};
                return frame[in.a];
            }
        }
        return set_local(p, in, frame);
    }
    if (in.op == I_SEQ) return turn_sequence(p, in, frame);
    return quiet_statement(p, x, frame);
}

// A turn's body of several expressions (I_SEQ), each run as a turn's
// statement, as exec runs the sequence: the last one's value, or a fall back.
[[gnu::noinline]] Cell turn_sequence(const Program& p, const Ins& in, Cell* frame) {
    const uint32_t* e = p.lists.data() + in.a;
    Cell v = FELL_BACK;
    for (uint32_t k = 0; k < in.count; k++) {
        v = loop_turn(p, e[k], frame);
        if (fell_back(v)) break;
    }
    return v;
}

// A turn's body and its exit as loop_site takes them: 2 it ran (*last its
// value), 1 a continue ended it, 0 a break, -1 the run falls back.
[[gnu::always_inline]] inline int loop_body(const Program& p, const Ins& in, Cell* frame, Cell* last) {
    const Cell v = loop_turn(p, in.a, frame);
    if (fell_back(v)) [[unlikely]] {
        const uint8_t exit = loop_exit;
        loop_exit = LOOP_NO_EXIT;
        if (exit == LOOP_NO_EXIT) return -1;
        *last = statics::unset_cell;
        return exit == LOOP_CONTINUE;
    }
    *last = v;
    return 2;
}

// foreach over a block or a string (its characters): of one word
// (LOOP_EACH), the word given each value from the series' position to its
// tail as it stands at each turn, as the native's step gives it (a value a
// word simply pushes, else the run falls back), into its frame slot or,
// kept first, the slot a quiet store takes;
// of a block of words (LOOP_EACH_WORDS), each slot the value at its offset
// from the turn's position (none past the tail), the position moving by
// their count, as the native's many-word step gives them; the last body's
// value, unset for none.
template <bool ONE, bool TEXT>
[[gnu::always_inline]] inline Cell each_site_turns(const Program& p, const Ins& in, Cell* frame, const Cell& series,
                                                   Cell* to) {
    const uint32_t words = ONE ? 1 : in.count;
    const uint32_t* slots = p.lists.data() + in.c;
    const Node node = cell::series_node(&series);
    auto value = [&](const SeriesBuffer* b, uint32_t at) {
        return TEXT ? Cell{T_CHAR, 0, string::char_at(&series, at), 0} : series::cells(b)[at];
    };
    Cell last = statics::unset_cell;
    for (uint32_t at = uint32_t(cell::series_index(&series));; at += words) {
        if (!attention::quiet_but_stress()) [[unlikely]]
            return FELL_BACK;
        const SeriesBuffer* b = node::buffer(node);
        const uint32_t length = series::length(b);
        if (at >= length) return last;
        if (ONE) {
            const Cell v = value(b, at);
            if (WORD_CLASSES.of[cell::type(&v)] != WORD_PUSH) return FELL_BACK;
            *to = v;
        } else {
            for (uint32_t k = 0; k < words; k++) {
                const Cell v = at + k < length ? value(b, at + k) : statics::none_cell;
                if (WORD_CLASSES.of[cell::type(&v)] != WORD_PUSH) return FELL_BACK;
                frame[slots[k]] = v;
            }
        }
        const int on = loop_body(p, in, frame, &last);
        if (on <= 0) return on ? FELL_BACK : last;
    }
}

[[gnu::noinline]] Cell each_words_site(const Program& p, const Ins& in, Cell* frame) {
    const Cell series = exec(p, in.b, frame);
    if (fell_back(series)) return FELL_BACK;
    if (cell::type(&series) == T_BLOCK) return each_site_turns<false, false>(p, in, frame, series, nullptr);
    if (cell::type(&series) == T_STRING) return each_site_turns<false, true>(p, in, frame, series, nullptr);
    return FELL_BACK;
}

[[gnu::noinline]] Cell each_site(const Program& p, const Ins& in, Cell* frame) {
    const Cell series = exec(p, in.b, frame);
    if (fell_back(series) || (cell::type(&series) != T_BLOCK && cell::type(&series) != T_STRING)) return FELL_BACK;
    Cell* to = frame + in.c;
    if (in.count) {
        to = store_slot(p, in.c);
        if (!to || WORD_CLASSES.of[cell::type(to)] != WORD_PUSH || !keep_store(to)) return unstored(p, to);
    }
    if (cell::type(&series) == T_STRING) [[unlikely]]
        return each_site_turns<true, true>(p, in, frame, series, to);
    return each_site_turns<true, false>(p, in, frame, series, to);
}

// forall of one of the function's own words over a block (LOOP_ALL): the
// body run while the word's block has a value at its position, the word
// moved one value on after each turn (where a turn left it a value of
// another type or another series the run falls back, the native's check
// raising), and given back the block as it was where no break ended the
// loop, as the native leaves it; the last body's value, unset for none.
[[gnu::noinline]] Cell all_site(const Program& p, const Ins& in, Cell* frame) {
    Cell* word = frame + in.c;
    const Cell start = *word;
    if (cell::type(&start) != T_BLOCK) return FELL_BACK;
    const Node node = cell::series_node(&start);
    Cell last = statics::unset_cell;
    for (;;) {
        if (!attention::quiet_but_stress()) [[unlikely]]
            return FELL_BACK;
        if (uint32_t(cell::series_index(word)) >= series::length(node::buffer(node))) break;
        const int on = loop_body(p, in, frame, &last);
        if (on <= 0) return on ? FELL_BACK : last;
        if (cell::type(word) != T_BLOCK || cell::series_node(word) != node) return FELL_BACK;
        cell::set_series_index(word, cell::series_index(word) + 1);
    }
    *word = start;
    return last;
}

Cell loop_turns(const Program& p, const Ins& in, Cell* frame);

// A loop site in a framed run (LOOP_IN_FRAME): its turns store only into
// the function's own words, in the frame, whose slots are kept first and
// put back where it falls back, the general path then running the
// statement from its start as if nothing had run.
[[gnu::noinline]] Cell loop_in_frame(const Program& p, const Ins& in, Cell* frame) {
    Cell kept[64];
    for (uint64_t m = p.stored; m; m &= m - 1) kept[__builtin_ctzll(m)] = frame[__builtin_ctzll(m)];
    const Cell v = loop_turns(p, in, frame);
    if (fell_back(v))
        for (uint64_t m = p.stored; m; m &= m - 1) frame[__builtin_ctzll(m)] = kept[__builtin_ctzll(m)];
    return v;
}

[[gnu::noinline]] Cell loop_site(const Program& p, const Ins& in, Cell* frame) {
    if (in.rmode & LOOP_FRAMED) [[unlikely]] {
        if (in.rmode & LOOP_IN_FRAME) return loop_in_frame(p, in, frame);
        count_miss(p, p.loop_misses, MAX_LOOP_MISSES);
        return FELL_BACK;
    }
    return loop_turns(p, in, frame);
}

// The turns of a while, until, loop or repeat site, made for its kind.
template <uint8_t KIND>
[[gnu::noinline]] Cell counted_turns(const Program& p, const Ins& in, Cell* frame) {
    int32_t count = 0;
    if (KIND >= LOOP_COUNT) {
        const Cell n = exec(p, in.b, frame);
        if (fell_back(n) || cell::type(&n) != T_INTEGER) return FELL_BACK;
        count = cell::get_int(&n);
        if (count <= 0) return Cell{T_NONE, 0, 0, 0};
    }
    Cell last = statics::unset_cell;
    for (int32_t turn = 1;; turn++) {
        if (!attention::quiet_but_stress()) [[unlikely]]
            return FELL_BACK;
        if (KIND == LOOP_WHILE) {
            const int t = truth(p, in.b, frame, [&](uint32_t y) { return exec(p, y, frame); });
            if (t < 0) return FELL_BACK;
            if (!t) return statics::unset_cell;
        } else if (KIND == LOOP_REPEAT) {
            cell::make_integer(frame + in.c, turn);
        }
        const int on = loop_body(p, in, frame, &last);
        if (on <= 0) return on ? FELL_BACK : last;
        if (KIND == LOOP_UNTIL && on == 2) {  // not after a continue
            if (cell::type(&last) == T_UNSET) return FELL_BACK;
            if (logic::is_truthy(&last)) return last;
        }
        if (KIND >= LOOP_COUNT && turn >= count) return last;
    }
}

// The turns of a loop site, by its kind.
Cell loop_turns(const Program& p, const Ins& in, Cell* frame) {
    switch (in.int_op) {
    case LOOP_WHILE: return counted_turns<LOOP_WHILE>(p, in, frame);
    case LOOP_UNTIL: return counted_turns<LOOP_UNTIL>(p, in, frame);
    case LOOP_COUNT: return counted_turns<LOOP_COUNT>(p, in, frame);
    case LOOP_REPEAT: return counted_turns<LOOP_REPEAT>(p, in, frame);
    case LOOP_ALL: return all_site(p, in, frame);
    case LOOP_EACH: return each_site(p, in, frame);
    default: return each_words_site(p, in, frame);
    }
}

}  // namespace internal
}  // namespace compiled
}  // namespace interp
}  // namespace zel
