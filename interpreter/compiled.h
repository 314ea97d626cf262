// The compiled engine: its contract, on one page.
//
// The general evaluator (eval*.cpp) is the reference: all that
// ZEL_SHORTCUTS=0 runs; every shortcut answers as it would, on every program.
// A block that runs again (a function's body from its second run, a loop's
// block after two general turns, a block run by do, a native, by name or by
// reduce from its second run) is compiled into a program: a tree of
// instructions (Ins) hung on the node of the function's extra block or of the
// block. A block holding anything outside the subset (compiled_compile.cpp)
// is refused, and runs on the general path until what it read changes.
//
// The instructions are defined once, in ZEL_COMPILED_OPS
// (compiled_internal.h), from which exec's dispatch, the dumps' names and the
// statistics build (ZEL_COMPILED_STATS: makes, patches, runs and fallbacks
// per instruction) are made. Each instruction is a site: it answers as the
// general path would for the values it meets, testing on them what it
// specialised on (their types, an integer overflow, a key its map holds, the
// room a series has), or falls back. A site with an effect code could see (a
// native's call, a store through a set-word's frame, a framed call or branch)
// makes the frames, values, nesting and current code the general path makes,
// so that whatever looks at them finds the same; a body with no such site
// runs with no frame at all, as nothing could look at one.
//
// The guard. A program assumes what no run tests: the cells and extent of the
// blocks and paths it read (each marked SER_COMPILED), the values of the
// words it named (callables and op!s, and the contexts they lie in) and its
// context's size. One counter, node::epoch (kernel/memory.h says what counts
// it), moves at every writer that can break that: series::unprepare (a
// marked block written), context::note_store (a store over a callable or an
// op!), a move of a context's values or words or of code, a node freed or
// moved by a collection; and a site's counted misses reaching their limit
// (count_miss, change_missed), so that its body compiles again in the form
// that does not miss so. A program is stamped with the epoch at which it was
// last found to hold, and the outermost entry compares that stamp alone, as
// every program its calls reach holds at it.
// Where the epoch moved, a session (compiled_session.cpp) checks again what
// each reachable program recorded, compiles only what no longer holds,
// settles which bodies are framed, patches their calls and stamps them; a
// program compiled again by sessions in a row (what it calls made anew at
// each of its runs) has its next entries run the general path for a while
// before its next check (remade_patience, compiled_internal.h). What
// no writer counts is tested where it is read: a plain value read from a word
// (word_value), the object a path's head word holds, a run's own store of a
// value a word does not simply push (regs.broken), and each slot of a framed
// run's frame after each statement (frame_plain).
//
// Falling back. Nothing is evaluated twice where that could differ, and a
// fallback resumes with what was computed (compiled_run.cpp says how each
// does):
// - A run without effects, or whose only effects are stores and the changes
//   compiled_changes.cpp makes in place, each kept first and put back
//   (run_own_stores, keep_text), is abandoned whole: the general path runs
//   the body (the statement) from its start, finding the same values and
//   raising the same error with the same near, where and stack. Where the run fell back from
//   inside a call it entered, the entries above that body's frame take the
//   general path while it stands (under_fallen_body): a recursion that fails
//   at its bottom runs once compiled, not once a level.
// - A statement with an effect tests every guard before the effect, and
//   nothing follows the effect in it. A statement whose guard fails, and each
//   one after the epoch moved, a word was broken or a safe point is due, runs
//   with the rest of its block through the general evaluator from its
//   position, in the frames the block runs in.
// - Inside an expression, a site hands the values it computed to the general
//   path's continuation: an operator applied to its operands whatever their
//   types (int_pair), an operator chain continued with its left value
//   (infix_with_left, I_RIGHT_CALL), a call's arguments gathered with the
//   values in hand (I_NESTED), a statement's end after a call that gave a
//   word an op! (statement_end).
// - A call whose only effect is the value it makes (I_PURE; a build past the
//   memory at hand) runs above a barrier frame: an error it raises is dropped
//   there and the call falls back with nothing done, the general path making
//   it again in its own frames.
// - A store inside an operand into a function's own word is compiled only
//   where the general path, taking the statement again from its start, stores
//   the same value (names_word, names_before).
// Errors and exits travel as on the general path.
//
// Collections. The programs are a weak table of the collector
// (keep_programs): a program lives while its function's or block's node is
// kept or a run of it stands, and the collector keeps what it was made from
// and assumed, so that a program survives a collection and finds again at its
// next stamp what it pointed into (a move counted the epoch). A collection
// that renumbers nodes, or programs past MAX_PROGRAM_BYTES, forget them all.
//
// The general path's own shortcuts (eval_internal.h) keep the same rule and
// are off under ZEL_SHORTCUTS=0 too.
//
// The heads of compiled_compile*.cpp (what is compiled), compiled_session.cpp
// (checking, stamping, collections), compiled_run.cpp (framed bodies, the
// value stack, fallbacks), compiled_blocks.cpp and compiled_steps.cpp (loops'
// turns, blocks), compiled_loops.cpp (a body's loop sites),
// compiled_paths.cpp, compiled_methods.cpp (a method's call through a
// path), compiled_natives.cpp, compiled_changes.cpp (changes made in place,
// kept and put back) and compiled_reads.cpp (comparisons answered through
// the compare action) say what holds for their part;
// compiled_calls.h (a call of a body without its frame) and
// compiled_operands.h (operands, a call's argument, comparisons and a
// condition's truth) hold what several of them run in line.
// docs/architecture.md ("Shortcuts agree with the general path") describes
// the sites by kind (calls made above a barrier, comparisons in line,
// changes kept and put back, methods, quiet stores) and points here for
// this contract.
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
    // effects does (see "Bodies that store only into their own words" in compiled_run.cpp).
    bool own_stores = false;
    uint64_t stored = 0;
    // Of those stores, the set-words' (I_SET_QUIET or its forms I_SET_VALUE,
    // I_SET_ANSWER, I_SET_SELECT, I_SET_PURE and I_SET_CALL, instructions named here) into words of the global context or an object, each of a value
    // a word simply pushes over another: a run of the body without its frame
    // keeps each word's value before its first store and puts it back where
    // the run falls back (see "Stores outside the frame" in compiled_run.cpp);
    // and its method calls (I_METHOD), whose callees' stores are kept so.
    std::vector<uint32_t> quiet_sets;
    // Settled by a session: its run without its frame stores outside it (its
    // own quiet_sets, or an unframed call of a body that logs). A framed body
    // or a block that does not keep calls such a body framed: function_body's run of it keeps
    // and puts back what it stored.
    bool logs = false;
    bool observes = false;  // an effect of it may run code or raise: its frame is made first
    bool own_observes = false;  // a block's own code observes (its callees aside): set when compiled
    // Settled by a session: a block whose turns run no code calling bodies
    // that log, unframed; each of its statements keeps what they store and
    // puts it back where the statement falls back (see calls_framed).
    bool keeps = false;
    bool block = false;     // a loop's block (fn holds it), not a function's body
    // A block whose changes in a row were fused into one statement
    // (I_CHANGES): reduce, which takes each statement's value, leaves it
    // to the general path.
    bool fused = false;
    bool returns = false;   // its body holds a return or an exit
    // Settled by a session from its own and its callees': it runs in its
    // function's frame (effects of its own, or a call of a framed body),
    // and makes that frame at its start (observes, or a framed call).
    bool framed = false;
    bool opens = false;
    bool plain_calls = false;  // it calls a body that is not framed (counted against a depth)
    // Runs of it with its frame made, under way: a session does not
    // compile it while one stands, and keeps its patch only where that
    // leaves its code as those runs have it (patched_as_running).
    mutable uint32_t active = 0;
    uint8_t runs = 0;
    uint8_t waits = 0;  // runs of a block run by do or a native at an epoch it was not checked at (run_block)
    // Sessions in a row that found what it read changed and compiled it
    // again (a function made anew and stored into a word it calls, at each
    // turn of its loop or call of its body): see remade_patience.
    uint8_t remade = 0;
    uint32_t args = 0;
    uint32_t root = 0;
    uint32_t body = 0;  // its statements (I_BODY), for a framed run
    uint32_t session = 0;
    uint64_t marks = 0;  // node::compiled_changes when made
    uint32_t ctx_count = 0;
    // Its frame's slots past the arguments (refinements, /local's words) as
    // a call without refinements fills them (interp::each_pad): pushed so
    // by a call without its frame, and by function_body (push_pads).
    std::vector<Cell> pads;
    // Its function's argument list when compiled (its arguments' typesets
    // first, args of them; its refinements, each followed by its
    // arguments'), for a caller that finds it at each run (I_METHOD).
    std::vector<Cell> arg_list;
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
    // Where each set-word among the literals bound to an object's field
    // stores (null slot for any other), found with slots: the field's slot,
    // its word in the object's symbol block (its changed mark) and the
    // object's owner cell, whose change handlers are looked at each store
    // (store_slot, compiled_internal.h).
    struct FieldSet {
        Cell* slot;
        Cell* mark;
        const Cell* owner;
    };
    std::vector<FieldSet> field_sets;
    // The contexts of running functions whose words a loop's block reads or
    // stores (a loop in a function's body), and the value-stack index of
    // the values their slots in slots were found at (0: not found, the
    // function not running). Their stores count nothing: a run starts only
    // where each context's values are those (frames_hold), its slots moved
    // to another activation of the same functions (move_frames), or found
    // again.
    struct Frame {
        Node ctx;
        uint32_t values;
    };
    std::vector<Frame> frames;
    std::vector<uint32_t> frame_literals;  // the literals whose slots are in those frames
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
        // the field's position in the last object it was found in
        // (find_field; UINT16_MAX for none or a position past it: clamped,
        // holds_word_at checks it)
        mutable uint16_t at;
        bool setting;
        const Cell* head;
        mutable Cell object;
        mutable Cell* slot;
        mutable Cell* mark;
    };
    std::vector<Path> paths;
    // A field named through `in` (get in o 'x, set in o 'x v): the word's
    // symbol, and the object context it was last found in, with its slot,
    // its word in the symbol block (the changed mark) and the object's
    // owner cell (good while the epoch stands; forgotten at each stamp).
    struct InField {
        uint32_t symbol;
        mutable Node ctx;
        mutable Cell* slot;
        mutable Cell* mark;
        mutable const Cell* owner;
    };
    std::vector<InField> in_fields;
    // Reads and stores of field paths that found no field (kept across
    // compiles): past a few, a compile refuses paths (see compiled_paths.cpp).
    mutable uint8_t path_misses = 0;
    // Puts, clears and appends of a body run without its frame
    // (I_PUT_QUIET) that could not be made in place (a key the map did not
    // hold, a block, no room; kept across compiles): at MAX_PUT_MISSES the
    // body compiles with the natives' calls. A key missed while a body that
    // missed so at its top stands below is not counted, a store past the
    // count a run keeps counts to the last at once (change_missed).
    mutable uint8_t put_misses = 0;
    // Calls answered without their frame (I_ANSWER) that found no answer
    // since one last did (kept across compiles): at MAX_ANSWER_MISSES the
    // body compiles once
    // more with the calls that may be made in a frame made so (I_NATIVE),
    // and the count goes one past it.
    mutable uint8_t answer_misses = 0;
    // The position of the field an I_METHOD last found in its object.
    mutable uint32_t field_hint = 0;
    // Fall backs of its I_METHODs other than for a callee's program not
    // made yet (kept across compiles): at MAX_METHOD_MISSES the body
    // compiles once more without them, and the count goes one past it.
    mutable uint8_t method_misses = 0;
    // The epoch at which an I_METHOD of it last fell back for a callee
    // whose program was made but stamped at another epoch (callee_unready).
    mutable uint64_t stale_epoch = 0;
    // Quiet stores (I_SET_QUIET and its forms, I_SET_LOCAL) that fell back
    // for a value a word does not simply push, or a word holding one (kept
    // across compiles): at MAX_STORE_MISSES the body compiles once more with
    // its set-words' stores made in its frame, which takes any value, and
    // the count goes one past it.
    mutable uint8_t store_misses = 0;
    // Runs of a loop site (I_LOOP) in a framed run, which leaves the loop
    // to its native (kept across compiles): at MAX_LOOP_MISSES the body
    // compiles once more with the natives' calls, as it does at once where
    // its own effects frame it.
    mutable uint8_t loop_misses = 0;
    std::vector<uint32_t> loops;  // its loop sites' instructions (patched as it is framed or not)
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
    // statements (a Stmts index, or NO_SET). A case or switch starting a
    // statement (kind CASE, SWITCH; plain its I_CASE or I_SWITCH) keeps its
    // cases block in then_block and, from pairs in lists, two entries for
    // each of its plain instruction's pairs: the block's statements (or
    // NO_SET) and the literal of the block's cell.
    enum BranchKind : uint8_t { EITHER, CASE, SWITCH };
    struct Branch {
        Cell word, native, then_block, else_block;
        uint32_t ins, plain, then_stmts, else_stmts;
        uint32_t pos;  // its statement's position in the body's or block's own cells
        BranchKind kind = EITHER;
        uint32_t pairs = 0;
    };
    std::vector<Branch> branches;
    // An operator of a statement's own expression whose operand is a call
    // of a function (or a paren holding calls): its instruction as made
    // when no such call is framed (plain) and as the operator's frame with
    // the values in hand (framed, I_RIGHT_CALL), chosen by a session; its
    // calls (from first to end in calls) and the set-word's store that
    // takes its value (or NO_SET; set_local as Site's); a branch right
    // operand whose blocks run as statements (its I_BRANCH's instruction,
    // or NO_SET), which makes the site framed where it is.
    struct OpSite {
        uint32_t ins, first, end, set;
        bool set_local;
        Ins plain, framed;
        uint32_t branch = NO_SET;
    };
    std::vector<OpSite> opsites;
    // A call starting a statement of a body or a loop block's own statement
    // (or such a statement's set-word's value) whose arguments are calls of
    // functions: its instruction as
    // made (plain) and as a call made in its frame with its arguments
    // computed into it (nested, I_NESTED), chosen by a session, nested
    // where an argument has an effect once patched (a framed call); the
    // set-word's store that takes its value (or NO_SET; set_local as
    // Site's; inner: the value had an effect of its own when compiled).
    struct NestSite {
        uint32_t ins, set;
        bool set_local, inner;
        Ins plain, nested;
    };
    std::vector<NestSite> nestsites;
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
    // What its steps were made for that words of running functions held
    // (Program::frames): each slot whose integer or other value an
    // operation's steps were chosen by, with whether it held an integer;
    // whether a field was found through the object one held. Steps made so
    // serve another activation of those functions only where each of those
    // slots holds the same kind of value and no field was found so
    // (move_frames); else they are made again.
    struct FrameRead {
        const Cell* slot;
        bool integer;
    };
    std::vector<FrameRead> frame_reads;
    bool frame_objects = false;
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
// The program of a function's extra block or of a block that has none, at
// a run that compiles it at its run compiles_at (0: not at a run, null
// before the first). Up to two runs that do not compile it are counted in
// the buffer's flags (SER_COUNTED, SER_COUNTED_TWICE) instead; the program
// is made at the next with the runs counted before it. Most bodies made as
// a script runs (an object's methods) run once or twice: a program made
// for each, walked at every collection and freed, cost more than their
// runs.
Program* counted_program(Node n, uint32_t compiles_at);
// Counts p's memory again after it compiled.
void account(Program& p);

// Frames above this one take the general path (see under_fallen_body).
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
// the series' end.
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

// The slots of fn's frame past those pushed, up to count, filled from its
// program's pads (what pad_frame pushes, kept when the body was
// compiled): false, nothing done, where it has none for those counts, the
// stack has no room (pad_frame then raises as it fills them) or only the
// general path runs.
bool push_pads(const Cell* fn, uint32_t count);

[[gnu::always_inline]] inline uint32_t try_body(const Cell* fn, uint32_t args) {
    const Program* p = programs.find(cell::callable_extra(fn));
    if (p && p->epoch == node::epoch && stack::reg.call_top <= deep_limit) [[likely]]
        return p->ok ? run_body(*p, args) : NOT_RUN;
    return enter(fn, args);
}

}  // namespace compiled
}  // namespace interp
}  // namespace zel
