// The PARSE engine: matches a series against a block of rules of the parse
// dialect, capturing, collecting and editing the input on the way.
//
// The engine is reentrant (a paren in the rules may call parse again) and its
// nesting is bounded: every sub-rule and pending command takes an entry on a
// work stack that all active parses share, and a stack that would pass its
// limit raises parse-stack long before the machine stack is at risk.
#pragma once
#include <cstdint>

#include "kernel/cell.h"

namespace zel {
namespace parse {

// Registers the work stacks with the collector. Boot calls it once.
void init();

// Parses the input (an any-block!, any-string! or binary! series) with the
// rules block. op is the comparison op (0 equal, 2 strict-equal with /case);
// limit the absolute index where the input ends early, or -1 for its tail;
// callback a function! given the trace events, or null. The answer is a
// logic!, or the block of an outermost collect, written into *out.
void run(const Cell* input, const Cell* rules, int32_t op, int32_t limit, const Cell* callback, Cell* out);
// run, quiet, without limit or callback: for a caller whose call stands
// above a barrier frame that undoes an error (a compiled body's call, which
// nothing could see but its value). It raises before anything it would do
// could be seen: a paren run, a word set, the input edited, a collect
// begun; its caller then makes the call again as it is written.
void run_quiet(const Cell* input, const Cell* rules, int32_t op, Cell* out);

// Whether a quiet parse with these rules (a block, or a word holding one),
// as they stand now, may give up: a paren, a set-word or a keyword with an
// effect in them or in the blocks their words hold (a walk of a few hundred
// cells at most; past that, for rules that are no block, or for a
// function's word, whose value is its run's, true). A caller asks once,
// when it decides to make its calls quiet.
bool may_give_up(const Cell* rules);

}  // namespace parse
}  // namespace zel
