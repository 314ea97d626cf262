// Compiled function bodies and loop blocks: the contract. The code:
// compiled_compile.cpp the compiler, compiled_session.cpp the sessions
// that check, compile, settle and stamp programs, compiled_run.cpp the
// runner, compiled_blocks.cpp a loop block's turns, compiled_steps.cpp its
// flat steps, compiled_paths.cpp field paths, compiled_natives.cpp calls of
// natives and actions and a set-word's store in its frame,
// compiled_foreach.cpp foreach's turns; the parts
// they share in compiled_internal.h.
//
// What is compiled. A function body (a library function's too, run in the
// library's scope, BodyScope, as call_function runs it) is compiled on its
// second run into a program, which runs from its third: a tree of instructions kept in a
// vector, each naming its operands by index (its second run, which
// compiles it, is still the general path's). It runs so however it is
// called: by a call in one step (function_body), or in a frame the general
// call filled whole (a refinement used, apply, a handler the runtime
// calls: try_frame, whose body is compiled at its eighth run, every slot
// of the frame checked as the arguments are below). So is
// the block a loop runs each turn (the body of loop, repeat and foreach, the
// condition and body of while), as a body without arguments whose
// statements may have effects, whose branch blocks may hold a lone
// `break` or `continue` (it leaves the exit pending for the loop frame, as
// the native does in place), and whose statements may be a `while` of two
// literal blocks, compiled as a loop's blocks are (no while in them, no
// exit in its condition's; only a block whose statements run no code may
// hold one). So is a block run without a frame of its own name by do or a
// native (a branch the general path takes, switch's) from its second run,
// as a loop's turn (run_block), and a block reduce runs from its second
// (reduce_block, while its statements run no code): its program is checked at a moved epoch
// only after a few runs there (RUN_BLOCK_PATIENCE), as library code runs
// many blocks a few times between two moves. So is a block run in a frame
// of its own name (a parse rule's paren): without the frame while its
// statements run no code, else in the frame made as the general path
// makes it (named_run). The subset: integer literals, and any other value written in
// the code that pushes itself (a string or block literal the same series
// at each run; a lit-word, the word it spells; a get-word, read as its
// word is when that holds a plain value); the function's own arguments and its other words (its
// refinements and their arguments, /local's words), all at their frame
// slot, those past the arguments filled at a call as the general call
// without refinements fills them (Program::pads, interp::each_pad); words of
// the global context or an object holding a plain value, in a loop's
// block the words of a running function it stands in holding a plain
// value (a loop in a function's body), a field of the
// object such a word holds (o/x) as field_ref finds it, and a field of the
// object an argument holds (arg/x) as the path's object step finds it, a
// path through objects from either (a/b/c: I_FIELDS, each field found as
// the object step finds it, the path read as code; a map's value on the
// way found as the map's path step finds it, m/x too where m holds a map
// when the program is made) (all read at each run);
// parens of one expression, in line; the integer case
// of + - * % (other operands, and an integer overflow, as the operator's
// fast path applies it, actions::arith_inline: floats, logic!; so too
// divide, and, or, xor: I_OPERATE) and the comparisons (and = and <> of two words of any kind,
// through the compare action, which for them neither raises nor
// allocates), leaves (arguments, literals, a global's
// or an object's word) read in place; `either`, `if`, `unless` on literal
// blocks; `any` and `all` of a literal block (its expressions run in turn
// as the native runs them); `not`; `zero?` of an integer; a datatype
// predicate (none?, word?: the type tested in line, routine::tested_type);
// same? (natives::is_same); type? without /word; calls of functions whose arguments
// are all evaluated, by their word or as the callable of an op! of two
// arguments (`a // b`: the left operand and the one value after the op!,
// as the general path's op! call takes them; never framed); calls of the actions whose fast path answers without
// a frame (pick, select, find of a word or a number in a block or of a
// datatype in a typeset, length? and the other queries; add, subtract and
// the other arithmetic actions of numbers, negate and absolute of a
// number, odd? and even? of an integer), their arguments evaluated,
// answered so: such an answer can neither raise, allocate nor run code,
// so nothing could see the frame it does without, and it changes nothing
// (where the fast path has no answer for the values at hand, the run
// falls back with nothing done), at a statement's start too; `reduce` and `compose` of a
// literal block whose expressions (compose's parens) are all of this
// subset without a function's call, the new block made as the native
// makes it from the values computed first, from the memory at hand only
// (such an allocation takes no pages, so it can neither fail nor collect,
// and nothing could see the native's frame it does without; else the run
// falls back with nothing done). An expression followed by a
// word that holds a plain value is taken while that word holds no op!
// (checked at each run before the expression: a store of an op! over a
// plain value counts nothing, nor does any store into a function's
// words). Statements: a block where
// statements may have effects is the body's own, a loop's block, or a
// branch block of an `if`, `either` or `unless` that starts a statement of
// such a block (a loop's block takes no `return` or `exit`, which leave
// its function through the general path, and no framed call; in a block
// run by do or by name, where calls are framed, a `return` is the native's
// call, as `exit` is, its exit travelling from its frame; a branch of
// it with effects runs framed, as a body's does, but one whose statements
// neither run code nor raise runs without the native's frame until one of
// them falls back: quiet_branch; such a branch leaves the turn's statements
// running no code, and one of its statements that falls back after the
// first makes the turn's scope too: scoped_branch). There, a statement may
// start with an effect: a set-word
// (`x: expr`, chained or not) storing into one of the arguments or into any
// other word as the general path stores; a set-path (`o/x: expr`) storing
// a value without effects into a field of the object that a word of the
// global context or an object holds, as the general path's field_ref
// finds the field and set_field stores it (the statement falls back
// before its store where field_ref finds none: change handlers, another
// binding); a call of a native, action or routine (call_routine, in its
// frame) whose arguments are all evaluated (or, by its word, taken as written where its list quotes them:
// foreach's and repeat's word; a paren or get-word there, which the
// argument's fetch evaluates, is the general path's), by its word or
// through a path of its refinements (copy/part:
// the path read as code, the refinements' frame positions given to the
// routine as the general path's gather gives them); a call of a function,
// the call framed when its callee's body is (below); an `if`, `unless` or
// `either` whose condition is such a native's call with its frame
// (I_CONTROL: the control native's cell and frame made first, the
// condition's call made in that frame as the general path's argument
// gathering makes it, then the control native's routine run there, which
// takes its block as on the general path; an action answered without its
// frame stays so there); `return expr` or `exit`; a call of the function
// of no arguments that an object's field holds (`o/f`, o a word of the
// global context or an object: I_METHOD), the object and its field found
// at each run, the callee's program run without its frame where it holds
// and runs so, as the outermost entry runs one (its stores kept and put
// back where it falls back), else the statement falls back (not counted a
// miss while the callee has no program: its general calls compile it).
// A set-word's value may be such a call. Inside an operand, a set-word
// may store into one of the function's words (one in a statement) a value
// computed without effects that reads no cell naming that word: the
// general path that takes the statement again from its start after a fall
// back stores the same value again. An effect's arguments have none,
// and nothing follows it in its statement: a statement cannot start again
// once it took place. A call elsewhere (an operand, an argument, a
// condition) must reach no framed body, and a native's or action's call
// there must be one answered without its frame (above), which a later
// guard of its statement may run again. A program hangs on its
// function (the table below, by the node of the function's extra block) or
// on its loop's block (by the block's node, for the position it was made
// at), and a call in it names its callee's program. Anything else refuses
// the body or block, which then runs through the general evaluator.
//
// Framed bodies. A body is framed when it has an effect or calls a framed
// body: it runs in its function's frame. Bodies that store only into their
// own words: a body whose effects are all stores into its own words (at a
// frame slot below 64: Program::own_stores, Program::stored) is not framed
// by them, as nothing outside its run can see its slots: it runs as a body
// without effects, its branches' blocks of such stores in place too.
// Stores outside the frame: a statement's set-word storing, in such a body,
// into a word of the global context or an object (I_SET_QUIET), or its
// set-path into an object's field (I_SET_FIELD, count 1), does not
// frame it either: it stores only a value a word simply pushes over another
// (where the word's slot is found in place, store_slot: no change handler),
// so that no code runs and the epoch does not move, and the run keeps each
// slot's value before its first store (keep_store) and puts them all back
// where it falls back, with its own slots (run_own_stores): the general
// path then runs the body from its start as if nothing had run. Such a body,
// and one calling it unframed, logs (Program::logs); a framed body or a
// block calls it framed (calls_framed), so that the run keeping its stores
// is always the outermost entry's, which no other run stands inside. A
// session (below) settles which
// bodies are framed and patches each call of a framed body into a framed
// call, the store of its value into the set-word's frame, and each branch
// whose taken block has a framed statement into a framed branch. A framed
// call is made as the general path's call makes it: the callable's cell,
// the function's frame under the call's word, its arguments at their
// slots, then function_body, which runs the callee's program in that frame
// (or the general evaluator) and closes it. A framed body whose effects may
// run code or raise (a native's call, a store through the set-word's frame,
// a framed call or branch: Program::opens) gives its frame at its start
// what the general path adds to it (the context's values at the frame, the
// frame taking returns, the body's block as the current code at each
// statement's position, its nesting level); a framed branch makes the
// native's frame as take_block makes it (the native's cell, the frame
// under the native's word, the condition and the blocks) and runs the
// block with its nesting level and as the current code. So at every
// framed activation, at any depth, the value stack, the call frames, the
// context values, the nesting and the current code are what the general
// path would have made, whatever a native, an error report, a trace or a
// stack listing looks at. A frame is made for each framed activation,
// whether or not anything looks at it. Bodies without effects run with no
// frame, context values, nesting or scope per call: nothing inside such a
// run can look at them.
//
// What a program assumes. It was made from the cells of its blocks and from
// the values of the words it names: callables (`either`, `return`, the
// functions and natives it calls) and op! values (`<`, `+`), read only from
// contexts whose stores count the epoch (the global context, objects; never
// a function's values on the stack). A plain value it reads from such a
// word is read where the word's slot is at each run, and checked to be one
// a word simply pushes; so is a loop block's word of a running function,
// whose stores count nothing and which it never calls: its slot on the
// value stack is found for the activation running (Program::frames), and
// a run starts only where that activation still runs, the slots found
// again (and the flat steps made again) for another, but not while a run
// of the block that may run code stands (frames_hold: that run's slots are
// its own activation's, and a native of it may call the function again);
// an object's field path (o/x, o/x:) is read as code
// (its cells and extent guarded as a block's), its object's word never one
// of a function's (but in a loop's block, of the running function it
// stands in, as above), and the object that word holds compared at each read or
// store with the one whose field the path's record found (another object
// is looked up again, as field_ref looks it up: a store of a plain value
// into the word does not count the epoch); an argument's field path
// (arg/x) is read from its cells as they are at each run, its head the
// argument it was. Its own arguments are read as they are: each is checked,
// on entry and at each compiled call, to be a value that a word simply
// pushes (a function, an op! or unset in an argument sends the run back),
// and a store of any other value into one ends the compiled run of that
// body (below). An exit's unset value is never stored, nor taken as a
// condition: the run falls back there.
//
// Its one guard. node::epoch counts every writer that can break what a
// program assumes: a writer of a block's cells or extent (series::unprepare,
// as each block and field path a program reads is marked SER_COMPILED, one
// of the code marks; not the walk's rebinding of a path's field word, which
// nothing takes on trust: see series::binding_cells), a
// store over a callable or op! (context::note_store, which the program's
// own stores call too), a move of a context's values or words or of
// code, the programs forgotten (a
// collection). A program is stamped with the epoch at which it was last
// found to hold, and the outermost compiled entry (function_body) compares
// that stamp alone: every program reachable through its calls holds at the
// same stamp. So does a loop block's turn (try_turn, count_turns). Where a
// word of the global context or an object has its value (Program::slots,
// and a field path's head word: Program::paths) is found when a program is
// stamped, and a field's slot when a run first reads it for an object: a
// move of a context's values or words counts the epoch, so that a program that holds reads and
// stores its words and fields there. When the epoch moved, an entry
// starts a session: it checks again what each reachable program recorded
// (each block still marked, at its extent; each word holding the same
// value; its context's size), compiles only what no longer holds,
// settles which are framed and which run, patches their calls and
// branches, and stamps them. A mark set again by another compile
// (a block changed and compiled anew) cannot be told from one never
// cleared, so a change or move of any marked block makes every program
// made before it compile again at its next check (node::compiled_changes,
// Program::marks). A body refused is stamped too and stays refused
// until what it read changes. A program with a framed run under way
// (Program::active: a native or a framed call inside it may run code that
// starts a session) is neither compiled again nor patched: the session
// refuses it at that epoch, and the next one after the epoch moves again
// compiles it. A loop block's turn that may run code is such a run
// (run_observed): while it stands its block takes general turns (a native
// it calls may run that block again), and other blocks compile in
// sessions of their own (a loop that a native of the turn runs).
// Programs name nodes, which a collection may free or
// renumber: a collection forgets them all, like every other memo, and a
// body compiles again after it; a collection while a framed body runs keeps
// the programs until the outermost such run ends, and each framed run
// leaves its program at its next statement (the epoch moved).
//
// The value stack. A compiled call of a body without effects evaluates its
// arguments into the cells above the top, raising the top past each as it
// is made; they are the callee's frame slots, and the top goes back below
// them when it returns. Nothing in a run without effects writes below the
// entry's top, and nothing but the run writes above it (no code runs,
// nothing collects; the one allocation, a reduce's or compose's new block,
// takes the memory at hand and is held in the run's values until stored). A statement with an effect that code
// could see (a native's call, a store the general path makes in the
// set-word's frame, a framed call or branch) pushes its frames and cells
// exactly as the general path pushes them, over the top, after the
// statement's values without effects are computed; its native or callee
// runs as the general path runs it, and may run any code, allocate and
// collect. A native's or action's call computes its arguments into the
// cells above the top where its frame will hold them (above the cell its
// callable will take), raising the top past each, and makes its frame
// over them; an action whose fast path answers without a frame (a put of
// a key the map holds, an append into room its series has, the queries)
// answers so first (answer_without_frame).
//
// How a fallback resumes. A body without effects (or storing only into its
// own words): a run that finds a guard broken (an argument or operand of another type, an overflow, an argument
// its callee's type check refuses, a stack that the general path might
// fill, a halt or a collection due) abandons the whole run, back to the
// outermost compiled entry or the framed statement that started it, and the
// general evaluator runs that body (or that statement) from its start: it
// finds the same values and raises the same error with the same `where`,
// `near` and stack. The stores of a body into its own words are to its
// run's slots: a callee's, above the top, are dropped with the run; the
// outermost entry's are its frame's, which it keeps first and puts back
// (run_own_stores). Such a store falls back before it takes place where
// its value is one a word does not simply push. Entries above that body's frame take the general path
// too while it stands, so a failing recursion runs once compiled, not once
// a level. A run counts its calls without effects against a depth fixed at
// its start: the levels for which the stacks and the nesting have room on
// the general path, at the most that one call of any reachable body costs
// it there (Program::unit), below the most at any block.
// A block of statements cannot start again once an effect took place, so
// it resumes at the statement: every guard of a statement is tested before
// its effect (nothing follows an effect in its statement), and a statement
// whose guard fails runs, with the rest of its block, through the general
// evaluator from that statement's position, in the frames the block runs
// in (made first where they were not: a body's frame, see open_frame). A
// framed branch's block is finished so, and its value is the branch's; a
// body's rest gives the body's value. Before each statement after the
// first of a block, a moved epoch, an argument given a value a word does
// not simply push, or a safe point due (a halt, a collection, a trace)
// hands that statement and the rest of its block to the general evaluator
// likewise: what the program assumed may no longer hold. Either way, the
// framed activations that called it are untouched: each gets the value its
// callee answered and goes on with its own statement, compiled, checking
// the epoch before its next one. An error raised by a native or by the
// general evaluator at any depth, and a return, exit, break or throw left
// pending, travel from their frame as on the general path: each framed
// activation above ends with the exit pending, its frames left as the
// general path leaves them, and each callee's function_body takes a return
// or an exit aimed at its frame. A compiled `return` or `exit` ends its
// body's run with its value (Program::returns): the blocks it stands in
// end at it, as its frame would have taken the exit. A body's last
// statement `return expr` is compiled as expr, which gives the body the
// value the return would.
// A loop block's turn resumes at the statement as a body with effects
// does, in the block's scope as the general path makes it for a turn (its
// nesting, the block the current code at the statement's position), made
// at the turn's start when a statement may run code or raise, else only
// when a statement falls back. A statement whose guard fails, and every one
// after the epoch moved, a store gave a word a value that a word does not
// simply push, or a safe point is due, runs with the rest of the turn
// (code its last statement appended to the block included) through the
// general evaluator from its position; the loop native then takes the
// turn's value and exit (break, continue, return, throw, an error raised
// from the native that raised it) as after a general turn, and goes on
// with its next turn, which the program may take again. A turn starts only
// when no safe point is due and the stacks and the nesting have room for
// what the general path holds in the program's blocks and parens and one
// of its calls (has_room; else the general turn takes it, and meets a
// limit where it would), as a body's run starts only then too; a block whose first statement fell back on eight turns
// since it compiled goes to the general evaluator until what its program
// read changes. A block compiles after two general turns, unless it has a
// program already.
// Turns whose statements run no code (their calls, of bodies without
// effects, counted against a depth reckoned once for the loop, as the
// stacks and the nesting are the same at each turn's start) run in one
// loop: count_turns, the counter word stored in place; while_turns;
// each_turns for foreach, whose step gives a single word of the global
// context or an object each value of a block in the word's slot, found
// once, as word::set_value gives it, and makes any other step as the
// native makes it, and a step that replaced a callable (the epoch moved)
// leaves that turn's block to the general path (flat_each, for a program
// of flat steps).
// Flat steps. The turns of a block whose statements run no code and call
// no body (their effects are stores, exits and the calls of actions that
// answer without their frames: pick, select, the queries, a put of a key
// its map holds and an append of one store into room its series has, whose
// frames nothing could see) run from flat steps,
// made when the program is stamped: each statement a few steps on the
// cells found then (a word's slot, an integer written in the code, a cell
// of the steps' own for an inner operation's or an answer's value), a
// statement with no step of its own and no effect but a store run through
// exec (so is an operation whose word holds no integer then, or that
// compares with a value written in the code that is none: its integer
// step would fall back at every turn). An if or unless of a block of one such statement is a step that
// tests the condition and skips the block's steps where it is not taken:
// every guard of the block's statement is tested before its store, so one
// that fails leaves the branch's whole statement to the general path, as
// nothing of it took place. A call answered so checks its arguments against their entries and
// the stacks' room the general path takes there; one that has no answer
// (a put of a new key) falls back as any guard does, and a program whose
// puts or appends keep missing takes the statement runner's turns, which
// call the native, until it is stamped again (an append that wants its
// series grown is not counted: the native's call grows it for those that
// follow). A step stores only a value a word
// simply pushes, never over an op! or a callable (it falls back, and the
// general path stores it, counting the epoch): so no step moves the epoch
// or breaks an argument, and a run of turns tests the epoch once, a safe
// point at each turn's start. The object a field path's head word holds is
// checked by a step before the first step that reads or stores its field
// (again after a step stored into the word); where no step stores into
// such a word, in a program without a while, the check is made
// once at a run's start (Program::kept_objects), and a run that stores into
// it otherwise (a counter, foreach's word, a while's other block) does not
// take the steps. A `while` of literal blocks is a step that runs its
// turns in line, without its frames (nothing can look at them while its blocks run no
// code; the stacks' room its frames take on the general path is tested
// first): a break or continue in its body ends or goes on with it alone.
// Where its turns stop short (a guard fails in its condition or body, a
// safe point is due at a turn's start), its native is called at its
// statement in the block's scope as the general path calls it, told where
// they stopped (WhileResume: the statement's cell), and goes on from
// there; the rest of the turn follows through the general evaluator.
#pragma once

#include <cstdint>
#include <vector>

#include "core/stack.h"
#include "interpreter/eval.h"
#include "interpreter/form_table.h"
#include "kernel/cell.h"
#include "kernel/memory.h"

namespace zel {
namespace interp {
namespace compiled {

// One instruction; its operands are other instructions named by index, or a
// run of such indexes in Program::lists (a call's arguments, a block's
// expressions). See compiled_internal.h.
struct Ins {
    uint8_t op, int_op, count, rmode;
    uint32_t a, b, c;
};

// A loop block's statement as a flat step on cells found when its program
// is stamped (compiled_steps.cpp).
struct Step {
    uint8_t code, op, exit;
    uint8_t stmt;   // its statement's index in the turn's block
    uint32_t pos;   // its statement's cell position
    uint32_t a, b;  // an instruction, a literal; a while's: its body's first step, the step past its body
    Cell* out;
    const Cell* left;
    const Cell* right;
    const Cell* third;    // a put's value
    const Cell* entries;  // a call's argument typesets (Program::entries)
};

struct Program {
    uint64_t epoch = 0;  // node::epoch at which it was last found to hold; 0 none
    bool ok = false;     // it runs (else refused), its callees' programs included
    bool own_ok = false; // its own body compiled
    bool made = false;   // compiled once at least: the records below say what it read
    bool effects = false;  // its body sets words or calls natives
    // Its only effects are stores into its own words, at the frame slots
    // whose bits are in `stored` (below 64): it runs as a body without
    // effects does (see "Bodies that store only into their own words").
    bool own_stores = false;
    uint64_t stored = 0;
    // Of those stores, the set-words' (I_SET_QUIET, instructions named
    // here) into words of the global context or an object, each of a value
    // a word simply pushes over another: a run of the body without its frame
    // keeps each word's value before its first store and puts it back where
    // the run falls back (see "Stores outside the frame" above).
    std::vector<uint32_t> quiet_sets;
    // Settled by a session: its run without its frame stores outside it (its
    // own quiet_sets, or an unframed call of a body that logs). A framed body
    // or a block calls such a body framed: function_body's run of it keeps
    // and puts back what it stored.
    bool logs = false;
    bool observes = false;  // an effect of it may run code or raise: its frame is made first
    bool block = false;     // a loop's block (fn holds it), not a function's body
    bool returns = false;   // its body holds a return or an exit
    // Settled by a session from its own and its callees': it runs in its
    // function's frame (effects of its own, or a call of a framed body),
    // and makes that frame at its start (observes, or a framed call).
    bool framed = false;
    bool opens = false;
    bool plain_calls = false;  // it calls a body that is not framed (counted against a depth)
    // Runs of it with its frame made, under way: a session does not
    // compile or patch it while one stands.
    mutable uint32_t active = 0;
    uint8_t runs = 0;
    uint8_t waits = 0;  // runs of a block run by do or a native at an epoch it was not checked at (run_block)
    uint32_t args = 0;
    uint32_t root = 0;
    uint32_t body = 0;  // its statements (I_BODY), for a framed run
    uint32_t session = 0;
    uint64_t marks = 0;  // node::compiled_changes when made
    uint32_t ctx_count = 0;
    // Its frame's slots past the arguments (refinements, /local's words) as
    // a call without refinements fills them (interp::each_pad).
    std::vector<Cell> pads;
    // Upper bounds of what the general path holds in a body: value-stack
    // cells, call frames and nesting levels pending at each call (its
    // callee's frame and arguments included), and the most at any block or
    // paren it enters.
    struct Cost {
        uint32_t values, frames, levels;
    };
    std::vector<Cost> sites;  // by call, as its entries (4 a call)
    Cost peak{};
    // The most of each over the programs its calls reach, itself included:
    // a call site's cost (one level of a recursion) and a peak; and the
    // room a run needs on each stack and in the nesting to start (spares,
    // the peak and one call: see has_room).
    Cost unit{}, reach{}, need{};
    Cell fn{};
    std::vector<Ins> code;
    std::vector<uint32_t> lists;
    std::vector<Cell> literals;
    // Where each word or set-word among the literals has its value, for
    // those of the global context or an object (null for any other, and
    // for a set-word whose store is more than a copy): found when the
    // program is stamped, good while the epoch stands (a buffer's move
    // counts it).
    std::vector<Cell*> slots;
    // The contexts of running functions whose words a loop's block reads or
    // stores (a loop in a function's body), and the value-stack index of
    // the values their slots in slots were found at (0: not found, the
    // function not running). Their stores count nothing: a run starts only
    // where each context's values are those (frames_hold), its slots found
    // again for another activation.
    struct Frame {
        Node ctx;
        uint32_t values;
    };
    std::vector<Frame> frames;
    std::vector<Cell> entries;  // each call's argument types, 4 a call, less what a word would not push
    std::vector<Program*> callees;
    // A field path (o/x, or o/x: to store into it), its object held by a
    // word of the global context or an object: the path's literal, its
    // head word's slot (found when the program is stamped), and the object
    // that word held when the field was last found, with the field's slot
    // and its word in the object's symbol block (good while the epoch
    // stands: see compiled_paths.cpp).
    struct Path {
        uint32_t literal;
        bool setting;
        const Cell* head;
        mutable Cell object;
        mutable Cell* slot;
        mutable Cell* mark;
    };
    std::vector<Path> paths;
    // Reads and stores of field paths that found no field (kept across
    // compiles): past a few, a compile refuses paths (see compiled_paths.cpp).
    mutable uint8_t path_misses = 0;
    // The position of the field an I_METHOD last found in its object.
    mutable uint32_t field_hint = 0;
    // Each call, beside its callee: its instruction; the set-word's store
    // that takes its value (or NO_SET); whether it may be a framed call
    // (it starts a statement of the body's own block or is such a
    // set-word's value, its arguments without effects, nothing after it);
    // the word that names it.
    static constexpr uint32_t NO_SET = UINT32_MAX;
    struct Site {
        uint32_t ins, set;
        bool may_frame, set_local;  // set_local: the store is at an argument's slot (I_SET_LOCAL)
        Cell word;
    };
    std::vector<Site> calls;
    // A branch block whose statements have effects or calls that may be
    // framed: its calls (from first to end in calls), whether it has
    // effects of its own, whether it is framed (its own, or a framed call).
    struct Stmts {
        uint32_t ins, first, end;
        bool effects, framed;
        bool observes;  // a statement of it may run code or raise
    };
    std::vector<Stmts> stmts;
    // An if, either or unless starting a statement whose block is such
    // (I_BRANCH): its word and native, its blocks' cells, its instruction
    // and the one without frames (I_IF, I_EITHER), and each block's
    // statements (a Stmts index, or NO_SET).
    struct Branch {
        Cell word, native, then_block, else_block;
        uint32_t ins, plain, then_stmts, else_stmts;
        uint32_t pos;  // its statement's position in the body's or block's own cells
    };
    std::vector<Branch> branches;
    struct Name {
        Cell word, value;  // value of type 0: none found
    };
    std::vector<Name> names;
    struct Block {
        Node node;
        uint32_t head, tail;
#ifdef ZEL_CHECK_FORMS
        std::vector<Cell> snapshot;  // its cells when read (sanitizer builds)
#endif
    };
    std::vector<Block> blocks;
    // A loop block's turn as flat steps (flat), made when the program is
    // stamped: their integers and inner values in cells (never grown once
    // made, so that steps point into it), the turn's value where its last
    // statement leaves it.
    bool flat = false;
    bool whiles = false;  // its steps hold a while
    std::vector<Step> steps;
    // The steps of the blocks of its branches (an if's block of one
    // statement), each run from its branch's step.
    std::vector<Step> branch_steps;
    std::vector<Cell> cells;
    const Cell* value = nullptr;
    // Where each statement of the block leaves its value once the steps ran
    // (reduce's values, read after the steps of a block without effects).
    std::vector<const Cell*> values;
    // The changed marks of the fields its steps store into that were set
    // when the steps were made, which the steps do not set again: nothing a
    // run of turns does clears one, so they are tested at its start.
    std::vector<const Cell*> kept_marks;
    // The objects whose fields its steps read and store, where no step
    // stores into the word holding one: that word's slot and the object its
    // fields' slots were found in (a cell of cells), compared at a run's
    // start instead of at each turn (the steps are made again for another).
    struct KeptObject {
        const Cell* head;
        const Cell* object;
    };
    std::vector<KeptObject> kept_objects;
    // Calls its steps could not answer (a put of a key the map did not
    // hold, an append other than into room): past a few, the turns run
    // without the steps until it compiles again.
    uint8_t call_misses = 0;
    size_t bytes = sizeof(Program);  // its memory when last compiled, counted in programs.bytes
    uint32_t traced = 0;             // the collection that last marked what it holds (its cycle + 1)
};

// The programs, by the node of their function's extra block.
inline FormTable<Program> programs;

// Past this much programs' memory no new program is made and a collection
// is asked for, which forgets them all: a script that makes and runs a
// million distinct blocks peaks as one making a tenth as many does.
constexpr size_t MAX_PROGRAM_BYTES = size_t(8) << 20;
// A new program for a first run, counted; null (a collection asked for)
// when the programs are at their bound.
Program* new_program();
// Counts p's memory again after it compiled.
void account(Program& p);

// Frames above this one take the general path (see "How a fallback
// resumes").
inline stack::Frame* deep_limit = reinterpret_cast<stack::Frame*>(UINTPTR_MAX);

// What an entry did: nothing (the frame untouched for the general path);
// ran a body without effects (its value in the frame's base cell, the
// frame as it was); ran a body with effects in the frame made as the
// general path makes it (its value in the base cell, or an exit pending).
enum Ran : uint32_t { NOT_RUN, RAN, RAN_IN_FRAME };

// The entry's slow path: counts a first run, checks or compiles the program
// when the epoch moved, then runs it as run_body does.
uint32_t enter(const Cell* fn, uint32_t args);
// Runs the program for the frame on top, its arguments in.
uint32_t run_body(const Program& p, uint32_t args);
// As try_body, for a frame the general call filled whole (refinements used,
// apply, a handler the runtime calls): every slot past the arguments is
// checked too, as a refinement's argument may hold anything.
uint32_t try_frame(const Cell* fn);
// Forgets every program.
void forget();
// The programs as a weak table of the collector (collector::WeakFn): a
// program lives while its function's or block's node does (or while a run
// of it stands), and the collector keeps what it holds and assumed; all are
// forgotten where a collection renumbers nodes or they are past their
// memory bound.
bool keep_programs(bool sweep);

// A loop's turn of a block: true when its program ran it, its value where
// eval_turn leaves it or an exit pending; false when nothing was done (the
// turn is the general path's). The slow path counts a first run, checks or
// compiles the program when the epoch moved.
bool enter_turn(const Cell* block, bool keep_last);
bool run_turn(Program& p, const Cell* block, bool keep_last);
// The turns of loop and repeat from the block's program while it takes
// them (takes_turns).
QuickCount count_turns(const Cell* block, const Cell* word, int64_t* turns, int64_t count);
// The turns of while from the programs of its condition and body while
// both take them.
QuickWhile while_turns(const Cell* cond, const Cell* body);
// A while of literal blocks among a loop block's flat steps whose turns
// stopped short calls its native told where (compiled_steps.cpp): in its
// condition or its body, at the statement whose cell is k (the ones before
// it done).
enum WhileStop : uint8_t { STOP_NONE, STOP_COND, STOP_BODY };
struct WhileResume {
    WhileStop stop;
    uint32_t k;
};
// The stop handed to the while native now running, taken (STOP_NONE for
// any other call).
WhileResume take_while_resume();
// The native's first turn after a stop: the rest of the stopped block from
// that statement through the general evaluator, in the block's scope, its
// value in the loop frame's first free cell; answered as while_turns
// answers (WHILE_COND, WHILE_BODY).
QuickWhile resume_while_turn(const Cell* cond, const Cell* body, const WhileResume& resume);
// The turns of foreach from the block's program while it takes them, the
// loop frame on top and the loop's state below it (loop::each_step): each
// a step (a single word over a block stored in place) and the block's
// statements; answered as count_turns answers, COUNT_END when a step found
// the series' end (compiled_foreach.cpp).
QuickCount each_turns(const Cell* block, bool one_word, uint32_t n);

// A block run in a frame of its own name (a parse rule's paren), from its
// program: one of flat steps (which run no code) without the frame,
// which nothing could see, the rest of the block from a statement whose
// guard fails in the frame made as the general path makes it
// (eval_in_frame); one whose statements may run code in that frame, as a
// loop's turn runs them, the rest from a statement whose guard fails
// through the general evaluator there. True when the block ran (its value
// as eval leaves it) or an exit is pending; false with nothing done where
// no program holds or a flat one fell back at its first statement.
bool named_run(const Cell* name, const Cell* block, bool keep_last);

// A block run by do or a native without a frame of its own name, from its
// program as a loop's turn (flat steps where it has them): true when it
// ran, its value as eval leaves it (the rest of it through the general
// evaluator from a statement whose guard failed); false, nothing done, when
// it has no program that holds or the first of its flat steps fell back.
bool run_block(const Cell* block, bool keep_last);

// reduce of a block from its program, where its statements run no code:
// each statement's value (from the flat steps of a block without effects,
// read where they leave it; else statement by statement), kept above the
// top, then appended to out (a set-word's statement stores as the general
// reduce's step does). A
// statement whose guard fails (nothing of it done), and each one after the
// epoch moved or a store broke an argument, is left with the rest of the
// block to the general reduce: the answer is the position it goes on
// from (the block's tail when every statement ran, or when an exit is
// pending); -1 when the program took nothing (none that holds, or one
// whose statements may run code).
int64_t reduce_block(const Cell* block, Cell* out);

// The block's program holds and takes its turns.
[[gnu::always_inline]] inline bool takes_turns(const Cell* block) {
    const Program* p = programs.find(cell::series_node(block));
    return p && p->epoch == node::epoch && p->block && p->ok &&
           cell::series_index(&p->fn) == cell::series_index(block);
}

// The block's program was refused at this epoch (or the block's node is
// not a loop block's).
bool is_refused(const Cell* block);

[[gnu::always_inline]] inline bool try_turn(const Cell* block, bool keep_last) {
    Program* p = programs.find(cell::series_node(block));
    if (p && p->epoch == node::epoch && p->block && cell::series_index(&p->fn) == cell::series_index(block))
        [[likely]]
        return p->ok && run_turn(*p, block, keep_last);
    return enter_turn(block, keep_last);
}

// fn's program was refused at this epoch: its body is the general path's.
[[gnu::always_inline]] inline bool refused(const Cell* fn) {
    const Program* p = programs.find(cell::callable_extra(fn));
    return p && p->epoch == node::epoch && !p->ok;
}

[[gnu::always_inline]] inline uint32_t try_body(const Cell* fn, uint32_t args) {
    const Program* p = programs.find(cell::callable_extra(fn));
    if (p && p->epoch == node::epoch && stack::reg.call_top <= deep_limit) [[likely]]
        return p->ok ? run_body(*p, args) : NOT_RUN;
    return enter(fn, args);
}

}  // namespace compiled
}  // namespace interp
}  // namespace zel
