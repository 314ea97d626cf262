// foreach's turns from its block's program: the loop's step, then the
// block's statements as compiled_blocks.cpp runs a loop's turn (see
// compiled.h for what a program assumes and how a run falls back).
#include "interpreter/compiled_internal.h"
#include "interpreter/eval_blocks_internal.h"
#include "interpreter/natives.h"

namespace zel {
namespace interp {
namespace compiled {

using namespace internal;

// The loop's state lies below the loop frame (natives_control.cpp): the
// series copy two cells below its base, the word or words block one below.
// A single word of the global context or an object, over a block, is given
// each value in its slot, found once (a buffer's move counts the epoch),
// as word::set_value gives it; any other step is loop::each_step's. A step
// that replaced a callable leaves the turn's block to the general path.
// Turns of a single word whose statements run no code run from the
// program's flat steps (flat_each).
QuickCount each_turns(const Cell* block, bool one_word, uint32_t n) {
    Program* p = programs.find(cell::series_node(block));
    const uint64_t stamp = node::epoch;
    Cell* series = stack::reg.base - 2;
    const Cell* word = stack::reg.base - 1;
    Cell* to = one_word && cell::type(series) == T_BLOCK ? loop_slot(word) : nullptr;
    const bool roomy = may_start(*p);
    if (p->flat && to && roomy) return flat_each(*p, block, series, to);
    if (quiet_turns(*p) && roomy) {
        Cell* slot = start_quiet(*p);
        for (;;) {
            if (node::epoch != stamp || !attention::quiet_but_stress() || !p->ok) return COUNT_NONE;
            if (to) {
                SeriesBuffer* b = node::buffer(cell::series_node(series));
                uint32_t at = uint32_t(cell::series_index(series));
                if (at >= series::length(b)) return COUNT_END;
                context::note_store(to);
                *to = series::cells(b)[at];
                cell::set_series_index(series, at + 1);
            } else if (!loop::each_step(one_word, n)) {
                return COUNT_END;
            }
            if (node::epoch != stamp) return COUNT_BEGUN;
            Cell v;
            if (!quiet_turn(*p, block, slot, stamp, &v)) return COUNT_BODY;
            *stack::reg.base = v;
        }
    }
    for (;;) {
        if (node::epoch != stamp || p->epoch != stamp || !p->ok || !attention::quiet_but_stress())
            return COUNT_NONE;
        if (!loop::each_step(one_word, n)) return COUNT_END;
        stack::keep();
        if (node::epoch != stamp || !run_turn(*p, block, true)) return COUNT_BEGUN;
        if (exits::pending()) return COUNT_BODY;
    }
}

}  // namespace compiled
}  // namespace interp
}  // namespace zel
