// What the files of compiled programs share: the compiler
// (compiled_compile.cpp), the sessions (compiled_session.cpp), the runner
// (compiled_run.cpp) and the parts beside them (a loop block's turns, flat
// steps, field paths, native calls, foreach).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <vector>

#include "core/context.h"
#include "core/exits.h"
#include "datatypes/map.h"
#include "interpreter/compiled.h"
#include "interpreter/eval_blocks_internal.h"
#include "interpreter/fastpath.h"
#include "interpreter/word_classes.h"
#include "kernel/stack_guard.h"

namespace zel {
namespace interp {
namespace compiled {
namespace internal {

// A run's values are returned whole, in registers; a cell of type 0 (no
// type has it) says the run falls back, or, with an exit pending, that the
// exit travels.
constexpr Cell FELL_BACK{0, 0, 0, 0};
inline bool fell_back(const Cell& c) { return c.header == 0; }

// The instructions, listed once: the enum, their names (OP_NAMES) and the
// counts of a statistics build (ZEL_COMPILED_STATS) are made from the list.
#define ZEL_COMPILED_OPS(X) \
    X(I_INT) X(I_LOCAL) X(I_ARITH) X(I_COMPARE) X(I_EITHER) X(I_IF) X(I_CALL) X(I_SEQ) X(I_NOT) X(I_ZERO) \
    X(I_SET_LOCAL) X(I_SET) X(I_NATIVE) X(I_BODY) X(I_GLOBAL) X(I_FIELD) X(I_EXIT) X(I_FRAMED_CALL) \
    X(I_RETURN) X(I_RSEQ) X(I_RETURNS) X(I_STMTS) X(I_BRANCH) X(I_ARG_FIELD) X(I_WHILE) X(I_SET_FIELD) \
    X(I_LIT) X(I_ANSWER) X(I_NOT_OP) X(I_BUILD) X(I_ANY_ALL) X(I_CASE) X(I_SWITCH) X(I_FIELDS) X(I_IS_TYPE) X(I_SAME) X(I_TYPE_OF) \
    X(I_CONTROL) X(I_OPERATE) X(I_SET_QUIET) X(I_METHOD) X(I_PUT_QUIET) X(I_RIGHT_CALL) \
    X(I_NESTED) X(I_IN_GET) X(I_IN_SET) X(I_SET_ANSWER) X(I_CHANGE_QUIET) X(I_PURE) X(I_SET_VALUE) X(I_CHANGES) X(I_SET_SELECT) \
    X(I_SET_PURE) X(I_SET_CALL) X(I_POKE_QUIET) X(I_LOOP) X(I_PURE_FRESH)

enum Op : uint8_t {
#define ZEL_OP_ENUM(name) name,
    ZEL_COMPILED_OPS(ZEL_OP_ENUM)
#undef ZEL_OP_ENUM
    OP_COUNT
};

constexpr const char* OP_NAMES[OP_COUNT] = {
#define ZEL_OP_NAME(name) #name,
    ZEL_COMPILED_OPS(ZEL_OP_NAME)
#undef ZEL_OP_NAME
};

// A statistics build (cmake -DZEL_COMPILED_STATS=ON) counts, for each
// instruction, how many the compiler made (made), how many a session's
// patch turned into it (patched: a call framed or not, a store quiet or
// framed, a branch framed), how often exec ran it (runs) and how often it
// answered FELL_BACK there (fallbacks), and prints them at exit; flat steps
// and the statement runner's paths taken in line are not counted. The
// normal build counts nothing.
#ifdef ZEL_COMPILED_STATS
struct OpStats {
    uint64_t made, patched, runs, fallbacks;
};
extern OpStats op_stats[OP_COUNT];
#define ZEL_OP_STAT(op, field) (::zel::interp::compiled::internal::op_stats[op].field++)
#else
#define ZEL_OP_STAT(op, field) ((void)0)
#endif

// The most values an I_BUILD makes.
constexpr uint32_t MAX_BUILT = 16;

// An operator's operands are read in place when they are leaves: `count`
// (the left operand's mode) and `rmode` say how a and b are read (an
// Operand); a comparison's c is the compare action's op it applies (= and
// == share INT_EQUAL). A call: count its arguments, a its callee (Program::callees),
// b the start of its arguments in lists, c its entries (4 a call). A
// branch: a its condition, b and c its blocks (`unless`: I_IF with count
// 1). `not` and `zero?`: a their argument. A sequence: count expressions
// from a in lists (b the first, c the last).
//
// With effects (a body's own statements only, see compiled.h): I_SET_LOCAL
// stores b's value at frame slot a; I_SET stores b's value in the word of
// the set-word that is literal a as the general path does, b run in the
// set-word's frame when it has effects (count 1; int_op 1 where b is a
// native's call that set_native makes in line; rmode 1 where one of the
// function's own words follows the statement, 2 for an argument of an
// I_NESTED, its value's end then in c: see store_held); I_NATIVE calls literal a
// (the native or action, its word literal a + 1) with count arguments from
// b in lists (an Arg each), their entries from c, int_op and rmode the kind
// and op of an action's fast path that may answer without its frame
// (FAST_NONE: none). I_ANSWER (no effect) is such an action's call
// answered so, its Args followed in lists by the cells and frames the
// general path holds there. I_PURE (no effect) is the call of an action
// that only reads its arguments and makes its value (pure_call: form, mold,
// to, copy; a parse made quiet), laid out as I_ANSWER's, made in its own frame where it stands
// (pure); rmode 1 a refined call's (copy/part), the refinements' count and
// frame positions following in lists. I_PURE_FRESH, laid out as I_PURE's,
// is a trim, uppercase or lowercase (changes_given) of the new series its
// argument's I_PURE makes, the two calls made above one barrier
// (pure_fresh). I_BODY is the body's block: count statements
// from a in lists, each one's cell position from b, c the position past
// the last.
// I_CONTROL (an effect) is an if, unless or either that starts a statement
// whose condition is a native's or action's call with its frame (I_NATIVE,
// instruction a): literal b its native, b + 1 its word, b + 2 and b + 3
// (count 2) its blocks.
// I_OPERATE: an operator of the arithmetic family (int_op its
// actions::ArithOp: divide, and, or, xor, which have no integer case here)
// applied as its fast path applies it (actions::arith_inline), its operands
// read as I_ARITH's; an I_ARITH whose operands are not both integers, or
// whose integer answer overflows, is applied so too.
// I_SET_QUIET: an I_SET (literal a, value b) of a body run without its
// frame, its word's value kept first (keep_store); so is an I_SET_FIELD's
// field with count 1. I_SET_ANSWER is an I_SET_QUIET whose value is an
// I_ANSWER, the call answered in line (set_answer); I_SET_SELECT one whose
// I_ANSWER is a select (set_select: its kind known, a key written as a
// string looked up with the hash its site remembers); I_SET_PURE one whose
// value is an I_PURE, the call made in line (set_pure); I_SET_CALL one whose
// value is an I_CALL, made so (set_call); I_SET_VALUE one whose
// value is no integer operation of operands read in place (int_stored:
// `v: n + f n`, `v: case [...]`), computed whole (set_quiet_value).
// I_PUT_QUIET (I_CHANGE_QUIET: a clear, an append, an uppercase or
// lowercase, a map's remove/key): a statement's put, clear, append, case
// change or removal of a body run without its frame (an I_NATIVE of the
// action or native, int_op its fast kind, its
// arguments' records from b in lists, their entries from c, then the cells
// and frames the general path holds at the call, as I_ANSWER's): where the
// map holds the key live (map::held_value) the value is written into its
// cell in place, the cell's value kept first (keep_store; a key it holds
// removed is revived so, the map's live count kept too, as a removal
// keeps them); a case change of a narrow text that keeps its width, and a
// clear of a
// text, or an append of one into the room its buffer has (grown first where
// the memory is at hand, as the action grows it), is made in place as the
// fast path makes it, the text's tail kept first (keep_text) and the bytes
// an append writes over below it (keep_written); a block's clear, or its
// append of a value or of a block's values into the room it has (never
// grown), is kept as a text's is, its cells kept as bytes (change_block);
// I_POKE_QUIET, a poke of a block's cell in its extent, keeps the cell in
// that record too (poke_quiet); an insert into a string at its tail is
// made as an append is (insert_quiet). Any other key, series or index,
// a full keep or a growth the memory at hand cannot take falls back,
// nothing done; at the MAX_PUT_MISSES-th miss the epoch moves and the body
// compiles again with the native's call (framed).
// I_CHANGES (in a sequence only): statements in a row, each a clear, an
// append or an insert (I_CHANGE_QUIET) of the string that the same local
// or word holds (their entries take one), their values leaves: count of
// them, their instructions from a in lists, then the most cells and frames
// the general path holds at their calls; from b the local's or word's
// operand mode and index, then for each its value's record and entry's
// index (CLEAR_STEP in a clear's; INSERT_STEP set in an insert's); int_op
// CHANGES_CLEAR where one clears, with CHANGES_INSERT where one inserts;
// rmode 1 where the last appends (its answer the string at its head), 2
// where it inserts (the string past what it inserted),
// an insert made only where the string's index is at its tail. The string
// is read and kept once, the changes made in turn in line (change_run);
// anything else runs the statements in turn (framed, they are the
// natives' calls). A change that misses after others were made falls
// back as the statements would: what the run made is put back with the
// rest of the run's stores.
// I_METHOD (an effect, starting a statement of a body or a block, or, in a
// body, the right operand of an operator there whose left operand makes no
// call, the left operand of its first operator, an argument of a change
// made in line or the condition of an if, either or unless starting one, rmode's
// METHOD_OPERAND: run only where the body runs without its frame, a miss
// elsewhere): a call
// of the function that an object's field holds (o/f, its head a word of
// the global context or an object, or a running function's in a loop's
// block, the literal b, whose slot the stamp finds, or one of the body's
// own words read at its frame slot, rmode's METHOD_LOCAL; its field word
// the literal c), found at each run; from a in
// lists the callee's frame slots the site's cost counts, its count
// arguments (without effects), checked against the callee's list
// (Program::arg_list), then for each of int_op refinements its symbol, its
// arguments' count and those arguments (o/f/r 3): its flag set and its
// arguments given as the path's call gives them. The callee's program,
// where it holds and runs without its frame, is run as a plain call in a
// body run without its frame (rmode's METHOD_PLAIN, one of its quiet_sets:
// the body logs), else as the outermost such run (its stores kept and put back
// where it falls back); else the statement falls back
// (compiled_methods.cpp).
// I_RIGHT_CALL (an effect, in a statement's own expression or in a
// set-word's value starting one): an operator whose right operand is a
// call made in the operator's frame, its left operand instruction a; lists
// from c hold the operator's cell position, the position past the right
// operand and the literal of the left operand's cell (the right one's
// next); a site's, then the position past the operators it takes. rmode says how the right operand b is taken: 0 a native's,
// action's or routine's call (I_NATIVE, a loop block's own statement
// only), 1 run (a function's call, framed or not, an operand without
// calls, or a body's branch whose blocks run as statements, I_BRANCH), 2 a paren the general path evaluates, 3 a paren of one call run
// in the paren's nesting and scope (paren_call); count how the left one
// is: 0 run, 1 a paren the general path evaluates, 2 a paren of one call.
// The left operand computed (where it falls back before an effect, nothing
// is done), the operator is applied from its cell as the general path's
// infix continuation applies it, the right operand made in the operator's
// frame by the program (by the general path where it falls back, nothing of
// it done), and any operator after it applied by the general path: nothing
// in it falls back once the left operand stands. After a left operand with
// an effect, a moved epoch, a broken word, a frame slot given a callable or
// a due safe point leaves the operator and the rest to the general path
// from the operator's cell, the left value in hand (right_call,
// compiled_natives.cpp). In rmode 1 to 3 it is an operand site's framed
// form (Program::OpSite, chosen by a session where one of its calls is
// framed; else the operator made plain).
// I_NESTED (an effect, in a function's body, or in a loop block's own
// statement a nest site's or a call whose argument is a native's or
// action's call made in its frame): an I_NATIVE whose arguments
// have effects (calls made in their frames, I_NATIVE or I_NESTED, or a
// framed function's, I_FRAMED_CALL, where a session made a nest site so; a
// set-word's store; an if, either or unless whose condition is such a call,
// I_CONTROL, or whose block has statements, I_BRANCH), its Args followed in
// lists by each argument's cell position in the code it stands in (the
// current code of the run) and the position past the call. Its frame is
// opened first, as the general path's gathering opens it, and each
// argument computed into it in turn. An argument that falls back before
// any effect leaves nothing done (the frame closed again: the statement
// falls back); one that falls back, or meets a moved epoch, a broken word,
// a function's word that no longer holds a plain value or a due safe
// point, after an effect resumes there: the general path gathers that
// argument and the rest from its cell, with the values in hand, and the
// call is made (nested_call, compiled_natives.cpp); after an argument with
// an effect, where the epoch moved or one of the function's own words
// follows it (bit k of rmode for argument k), a word there given an op!
// takes the argument as its left operand before its check, and the rest are
// gathered from where the operators end. Where the general path
// ended the call elsewhere (a word given a callable took more cells),
// regs.ended says where: a call around it gathers the rest from there, an
// if's condition its blocks, and a body's or a branch's statements go on
// from there through the general evaluator.
// I_IS_TYPE: whether a's value is of type b (a datatype predicate); with
// int_op 1, whether its type is in the typeset held by the global context's
// word at slot b (a type-set predicate), falling back where that is none.
// I_SAME: same? of a's and b's values. I_TYPE_OF: the datatype of a's
// value (type?).
// I_FIELDS reads a field path through objects (a/b/c): a the head's
// instruction, b the path's literal, count its words.
// I_ANY_ALL (no effect) is `any` (int_op 1) or `all` (0) of a literal
// block: count expressions from a in lists, then the cells and frames the
// general path holds while they run.
// I_CASE (no effect) is `case` of a literal block: count pairs from a in
// lists (a condition's instruction, its block's), then the cells and
// frames the general path holds there. I_SWITCH (no effect) is `switch` of
// a's value and a literal block: count pairs from b in lists (an integer
// key's literal, the instruction of the first block after it or NONE; with
// int_op 1, switch/default's, its last pair the default block's, keyed
// NONE), then the cells and frames as I_CASE's (case_taken, switch_taken in
// compiled_operands.h). Starting a
// statement whose blocks have statements (Program::Stmts), either is an
// I_BRANCH as an either's is (its Program::Branch of kind CASE or SWITCH),
// its plain instruction in its place where no block it may take is framed.
// I_BUILD (no effect) is the block that reduce (int_op 0) or compose (1)
// makes of a literal block: count values from b in lists (an Arg each: an
// expression of reduce's, a paren of compose's or a value it keeps),
// followed by the cells and frames the general path holds there at most.
// I_GLOBAL reads the word that is literal a (of the global context or an
// object), which must hold a value a word simply pushes; I_FIELD the field
// that the path of record a names (o/x, Program::paths); I_ARG_FIELD the
// field of the object that argument a holds, that the path literal b names
// (arg/x). I_SET_FIELD stores b's value, which has no effect, into the
// field of record a (o/x:), as set_field stores it. I_IN_GET is
// `get in o 'x` (a the object's word, I_LOCAL or I_GLOBAL; b its record in
// Program::in_fields): the field `in` finds, a value a word simply pushes;
// I_IN_SET, starting a statement, is `set in o 'x v` (a the object's word,
// b v's instruction, which has no effect, c its record): v stored into that
// field as a plain store stores it (count 1: kept first, as I_SET_QUIET's),
// a value a word simply pushes over another; any other falls back, nothing
// done (compiled_paths.cpp). I_LIT is the literal a
// (a value written in the code that pushes itself); I_NOT_OP runs a while
// the word that is literal b holds no op!. I_FRAMED_CALL is an I_CALL of a
// framed body (patched in by a session): made as the general path makes
// it, in the callee's frame. I_EXIT, in a loop's block or a loop site's (I_LOOP) only, is `break` (a
// 0) or `continue` (a 1): it leaves the exit pending for the loop frame, as
// the native does in place. I_WHILE, a statement of a loop's block only, is
// a `while` of two literal blocks: literal a its native (a + 1 its word,
// a + 2 and a + 3 its blocks), b and c the blocks' statements (I_BODY);
// only flat steps run it (compiled_steps.cpp), exec falls back. I_LOOP,
// a statement of a body only, is a while, until, loop or repeat of
// literal blocks, a forall, or a foreach over a block (int_op its
// LoopKind; a its body block's instruction, b the condition's, the count's
// or the series'; c repeat's, forall's or foreach's frame slot, or with count 1
// foreach's word's literal as a set-word, stored as I_SET_QUIET stores,
// or for a block of words (LOOP_EACH_WORDS) their count slots in lists;
// rmode LOOP_FRAMED where the body is framed: the native's, unless
// LOOP_IN_FRAME), its turns run by exec
// (loop_site); a break or continue in its body is an I_EXIT with b 1,
// which it takes.
//
// `return` and `exit` (I_RETURN, count 1 with its value a, or 0) stand at a
// statement's start in the body's own block or in a branch block of an
// `if`, `either` or `unless` that starts such a statement: the value taken
// is the body's, and `returning` says so on the way out. A block holding
// one runs as I_RSEQ, which ends at it; the root of a body holding one is
// I_RETURNS, which takes it (a body's statements in a framed run take it
// as they end).

// How an instruction reads an operand: O_EXPR runs the instruction it
// names; O_LOCAL reads the frame slot; O_INT is the integer itself;
// O_GLOBAL reads the word of the global context or an object that is the
// literal it names (word_value); O_LIT is the literal it names.
enum Operand : uint8_t { O_EXPR, O_LOCAL, O_INT, O_GLOBAL, O_LIT };

// An argument of a native's or action's call (I_NATIVE, I_ANSWER), three
// entries of Program::lists: its operand's mode and index, and the
// literal of a word after it that must hold no op! (else NO_GUARD). A
// call's site (the cells and frames pending there) follows its arguments'
// records; a select's or put's, its key's four words for
// hashtable::find_text (Compiler::remembered_key).
struct Arg {
    static constexpr uint32_t NO_GUARD = UINT32_MAX;
    uint32_t mode, x, guard;
};

// The value of the word that is the literal x (of the global context or an
// object) where a word simply pushes it, else null.
[[gnu::always_inline]] inline const Cell* word_value(const Program& p, uint32_t x) {
    const Cell* v = p.slots[x] ? p.slots[x] : context::bound_slot(&p.literals[x]);
    return v && WORD_CLASSES.of[cell::type(v)] == WORD_PUSH ? v : nullptr;
}

// Every slot of a function body's frame holds a value a word simply
// pushes. A native the run called may have run a block that stored a
// callable or an op! into one (`do [p: :negate]`), which no store of the
// run saw: the program reads its words as plain values, so the statements
// after such a call are the general path's.
[[gnu::always_inline]] inline bool frame_plain(const Program& p, const Cell* frame) {
    for (uint32_t k = 0; k < p.ctx_count; k++)
        if (WORD_CLASSES.of[cell::type(frame + k)] != WORD_PUSH) [[unlikely]]
            return false;
    return true;
}

// Each block of a branch that has statements: f(its Stmts index, its cell).
template <class F>
inline void each_branch_block(const Program& p, const Program::Branch& br, F f) {
    if (br.kind == Program::EITHER) {
        if (br.then_stmts != Program::NO_SET) f(br.then_stmts, br.then_block);
        if (br.else_stmts != Program::NO_SET) f(br.else_stmts, br.else_block);
        return;
    }
    const uint32_t* pair = p.lists.data() + br.pairs;
    for (uint32_t k = 0, count = p.code[br.plain].count; k < count; k++, pair += 2)
        if (pair[0] != Program::NO_SET) f(pair[0], p.literals[pair[1]]);
}

// A session (compiled_session.cpp) checks, compiles and stamps programs:
// begun, given the programs it starts from (visit for a function's, queued
// unless it holds at this epoch already; visit_block for a loop's block),
// and ended, which settles every program their calls reach. session_for
// makes one session of the program of fn. The programs a session visited
// and those still to check.
void begin_session();
Program* visit(const Cell* fn);
void visit_block(Program* p);
void end_session();
Program* session_for(const Cell* fn);
extern std::vector<Program*> session, worklist;
// A program its sessions compiled again twice or more in a row (remade:
// code it calls made anew at each of its runs, such as a function stored
// into a word at each turn of a loop) is checked again only after its
// entries ran the general path that many times: 2 to the power of remade,
// up to 64. Each check would pay a session and a compile that the one run
// between two changes does not repay. A check that finds it holding ends
// the wait (remade back to 0).
constexpr uint8_t REMADE_WAITS = 2, REMADE_MOST = 6;
inline uint8_t remade_patience(const Program& p) { return p.remade < REMADE_WAITS ? 0 : uint8_t(1u << p.remade); }
// The compiler (compiled_compile.h): a program made anew from its
// function's body or its loop's block.
void compile(Program& p);

Cell exec(const Program& p, uint32_t i, Cell* frame);
// The value of a word that is not one of the function's own (own), in a
// context whose stores count the epoch; null for any other.
const Cell* lookup(const Cell* w, Node own);
// A statement of a loop's block (no frame): exec's value, the shapes of
// hot loops taken in line.
Cell statement(const Program& p, uint32_t i);
// An integer operation (I_ARITH) whose operands may be operations of any
// depth or actions' answers, computed without exec's dispatch as exec
// computes it: false when it falls back (c holds it, the left operand's
// header kept).
bool int_tree(const Program& p, const Ins& in, Cell* c);
// A set-word's store (I_SET); set_framed: its store in the set-word's frame,
// the value computed in that frame when value is null.
Cell set_word(const Program& p, const Ins& in, Cell* frame);
Cell set_framed(const Program& p, const Ins& in, Cell* frame, const Cell* value);
// A set-word's store in its frame of a native's call (its value, I_NATIVE)
// that answers nothing without its frame, its arguments leaves (I_SET's
// int_op; compiled_natives.cpp).
Cell set_native(const Program& p, const Ins& in, Cell* frame);
// A framed body's call (I_FRAMED_CALL; compiled_run.cpp), and the
// instruction x run where it may be one: such a call taken without exec's
// dispatch (a statistics build counts it there).
Cell framed_call(const Program& p, const Ins& in, Cell* frame);
inline Cell call_or_exec(const Program& p, uint32_t x, Cell* frame) {
#ifndef ZEL_COMPILED_STATS
    if (p.code[x].op == I_FRAMED_CALL) return framed_call(p, p.code[x], frame);
#endif
    return exec(p, x, frame);
}
// The calls a run may enter from the stacks' room now.
uint32_t depth_room(const Program& p);
// Whether the stacks and the nesting have room now for what the general
// path holds in p's blocks and parens and for one of its calls (depth_room
// is not 0; nesting_full() is then false): else the general path runs it,
// and meets the limit where it would. The room is Program::need, reckoned
// by room_needed when the program is stamped.
Program::Cost room_needed(const Program& p);
bool has_room(const Program& p);
// has_room in line (where a framed run starts, and a run of a body that
// calls nothing).
[[gnu::always_inline]] inline bool room_for(const Program& p) {
    return uint32_t(stack::reg.limit - stack::reg.top) >= p.need.values &&
           uint32_t(stack::reg.call_limit - stack::reg.call_top) >= p.need.frames &&
           MAX_NESTING - eval_state.nesting >= p.need.levels;
}
// The calls a run of p may enter (regs.depth_max), 0 where it has no room:
// a program that calls nothing (no call site, no method's) counts no call,
// so room for its own blocks and parens will do (has_room, which holds
// where depth_room is not 0).
inline uint32_t entry_depth(const Program& p) { return p.sites.empty() ? uint32_t(room_for(p)) : depth_room(p); }
// A word of a function's context (a word of the function a loop's block
// stands in), whose values are on the value stack while it runs: its slot
// there now, or null (not such a word, or the function not running).
bool frame_word(const Cell* w);
Cell* frame_slot(const Cell* w);
// A loop block's word of a running function: its slot now (null when the
// function is not running), its context recorded in Program::frames.
Cell* frame_found(Program& p, const Cell* w);
// The slots of a loop block's words of running functions found for the
// activations running now (Program::frames): moved where the same functions
// run at other places on the value stack (move_frames), else found again,
// and the flat steps moved or made again; false when one is not running or
// a run of the program that may run code is under way (its slots are the
// outer activation's).
bool find_frames(Program& p);
// The frame of Program::frames whose values hold slot, as found: null for
// a slot of no running function's frame.
const Program::Frame* frame_of(const Program& p, const Cell* slot);
// The slots found are the running activations' (each context's values
// where Program::frames found them).
[[gnu::always_inline]] inline bool frames_current(const Program& p) {
    for (const Program::Frame& f : p.frames)
        if (f.values == 0 || cell::context_values(context::cell_of(f.ctx)) != f.values) [[unlikely]]
            return false;
    return true;
}
[[gnu::always_inline]] inline bool frames_hold(Program& p) { return frames_current(p) || find_frames(p); }
// A loop block's run may start: the stacks' room, its frames' slots.
// Sanitizer builds: aborts when a block the program read changed while its
// stamp says nothing did (a writer that did not unprepare).
#ifdef ZEL_CHECK_FORMS
inline void check_blocks(const Program& p) {
    if (p.epoch != node::epoch) return;
    for (const Program::Block& k : p.blocks) check_snapshot(k.snapshot, node::buffer(k.node), "compiled block");
}
#else
inline void check_blocks(const Program&) {}
#endif
[[gnu::always_inline]] inline bool may_start(Program& p) {
    check_blocks(p);
    return has_room(p) && frames_hold(p);
}
// The slot a loop's word (a counter, foreach's word) is given its values
// in, stored in place: a word of the global context, an object or a
// running function; null for any other.
Cell* loop_slot(const Cell* word);

// A loop block's turns (compiled_blocks.cpp): the rest of a turn from the
// statement at pos through the general evaluator, the block's scope made
// first; a turn that fell back at its statement k (counted when k is its
// first: a block that keeps missing goes back to the general evaluator).
bool rest_of_turn(Cell* code, uint32_t start, uint32_t pos, Cell* slot, bool keep_last);
// Where a statement really ends, as the general path's look for an
// operator after a value finds it (compiled_run.cpp): at pos, its end as
// compiled, a word that code the statement ran gave an op! (the call
// itself, a handler, a block the native ran) takes the value at slot as
// its left operand, and the operators after it are applied as infix()
// applies them; pos where none stands there; an exit may be pending.
// statement_after: the same before the rest of a block from pos, after its
// statement stmt ran from the program, its value at slot; a store's
// statement ends at pos, its value looked past before the store
// (store_held), as the general path looks before it stores.
uint32_t statement_end(Cell* code, uint32_t pos, Cell* slot);
uint32_t statement_after(const Program& p, uint32_t stmt, Cell* code, uint32_t pos, Cell* slot);
// The end as compiled of the statement of p that starts at code's position
// (the current code of a run whose statements may run code: p's block or a
// block of its branches): the next statement's start, or the block's tail
// as it was read; 0 where no statement of p starts there.
uint32_t compiled_end(const Program& p, const Cell* code);
bool rest_scoped(const Cell* block, uint32_t pos, Cell* slot, bool keep_last);
void missed(Program& p, uint32_t k);

// Flat steps (compiled_steps.cpp): made for a loop block's program when it
// is stamped (Program::flat when its statements run no code; a program
// holding a while that has none is refused); the turns of loop, repeat and
// while run from them, as count_turns and while_turns answer.
void make_steps(Program& p);
QuickCount flat_count(Program& p, const Cell* block, Cell* counter, int64_t* turns, int64_t count);
QuickWhile flat_while(Program& pc, Program& pb, const Cell* cond, const Cell* body);
// foreach's turns of a single word (its slot to) over a block (series, the
// loop's copy, advanced a turn at a time), as each_turns answers; none for
// a word whose object the steps check once at a run's start (keeps_object:
// each_turns gives those to the statement runner).
QuickCount flat_each(Program& p, const Cell* block, Cell* series, Cell* to);
// Whether the word whose slot is given holds an object whose check p's
// steps left to a run's start: a run whose turns store into it otherwise
// than through p's steps (a loop's counter, foreach's word, the other
// block of a while) cannot take them.
bool keeps_object(const Program& p, const Cell* slot);
// A block run by name (named_run) from its flat steps, which hold no
// while: true when they all ran (the value at slot, the top past it) or an
// exit is pending; false when the rest of the block, from *pos, takes the
// block's frame.
bool named_steps(Program& p, Cell* slot, uint32_t* pos);
// A block without effects reduced from its flat steps: each statement's
// value into values; false when they did not all run (nothing else was
// done: the statements have no effect).
bool reduce_steps(Program& p, Cell* values);

// A block (or a path) the program reads the cells of: marked SER_COMPILED,
// its extent recorded (Program::blocks), so that a change of it counts the
// epoch.
SeriesBuffer* mark_read(Program& p, const Cell* block);

// Field paths (compiled_paths.cpp). A path of an object's word (of the
// global context or an object, not the function's own) and a field word,
// read (o/x) or stored into (o/x:): its record in Program::paths, the
// path marked and its literal kept; -1 for any other path.
int32_t path_record(Program& p, const Cell* path, Node own, bool setting);
// The records' head slots and objects found anew (Program::slots's time).
void find_paths(Program& p);
// The objects and fields its paths and `in` found, forgotten: each is found
// again at its next read or store.
void forget_fields(Program& p);
// The field's slot for the object its head word holds now, the record
// filled, as field_ref finds it; null when field_ref finds none.
Cell* find_field(const Program& p, const Program::Path& f);
#ifdef ZEL_CHECK_FORMS
// Sanitizer builds: aborts when a record's slot is not the one field_ref
// finds.
void check_field(const Program& p, const Program::Path& f);
#endif
// The field's slot: the record's while the head word holds the object it
// held, else found again.
[[gnu::always_inline]] inline Cell* field_slot(const Program& p, const Program::Path& f) {
    uint64_t x[2], y[2];
    std::memcpy(x, f.head, sizeof x);
    std::memcpy(y, &f.object, sizeof y);
    if (((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0) [[likely]] {
#ifdef ZEL_CHECK_FORMS
        check_field(p, f);
#endif
        return f.slot;
    }
    return find_field(p, f);
}
// A field's value read (I_FIELD, record a) when a word would simply push it.
Cell read_field(const Program& p, uint32_t path);
// get in o 'x and set in o 'x v (I_IN_GET, I_IN_SET).
Cell in_get(const Program& p, const Ins& in, Cell* frame);
Cell in_set(const Program& p, const Ins& in, Cell* frame);
// The slot of in-field record r in the object that the word whose slot is
// head holds now, the record taking it; null for no object, a field the
// object lacks, or, for a store, an object that tells its changes.
Cell* in_field_now(const Program& p, uint32_t r, const Cell* head, bool setting);
// The record of a set-word bound to an object's field (Program::field_sets)
// filled where w is one (found: its slot, as lookup found it).
void find_field_set(Program::FieldSet& f, const Cell* w, const Cell* found);
// The slot a plain store through set-word literal x writes, as
// context::store_slot finds it (an object's field marked assigned, where
// its object has no change handler), or null; found in place.
[[gnu::always_inline]] inline Cell* store_slot(const Program& p, uint32_t x) {
    if (Cell* to = p.slots[x]) [[likely]]
        return to;
    const Program::FieldSet& f = p.field_sets[x];
    if (f.slot && cell::object_handlers(f.owner) == 0) [[likely]] {
#ifdef ZEL_CHECK_FORMS
        if (f.slot != context::bound_slot(&p.literals[x])) {
            std::fprintf(stderr, "zel: a compiled field store is stale\n");
            std::abort();
        }
#endif
        f.mark->header |= HDR_ASSIGNED;
        return f.slot;
    }
    return context::store_slot(&p.literals[x]);
}
// A store into a field (I_SET_FIELD): b's value, computed first, set as
// set_field sets it.
Cell store_field(const Program& p, const Ins& in, Cell* frame);

// Turns of a loop block's program that run no code (compiled_blocks.cpp):
// whether its turns may run in one loop (no statement runs code or raises;
// its calls, of bodies without effects, counted against a depth reckoned
// once for the loop, as the stacks and the nesting are the same at each
// turn's start); the run's state set for such turns of p (and q), the loop
// frame on top, answering its first free cell, where each turn's values go;
// one turn's statements, as quiet_statements runs them: true when they all
// ran (the last value in *v), false when the general evaluator finished the
// turn or an exit is pending.
bool quiet_turns(const Program& p);
inline Cell* start_quiet(const Program& p, const Program* q = nullptr);
bool quiet_turn(Program& p, const Cell* block, Cell* slot, uint64_t stamp, Cell* v);

// The state of the run under way: the calls entered and how many may be;
// the top when it started; for a run with effects its block's code cell
// (the current code, whose index is the statement's), whether a store gave
// a word a value that a word does not simply push (the rest is then the
// general path's), and whether its frame and scope are made as the general
// path makes them (a store may then take the framed path): kept together,
// so that a RunState copies them whole.
struct RunRegs {
    Cell* top;
    Cell* code;
    uint32_t depth, depth_max;
    // The position in the current code where the statement that ran last
    // ended when that is not where its program says (an I_RIGHT_CALL whose
    // call, or a set-word's store whose value's call, gave an op! to the
    // word after it: the general path applied it; an I_NESTED whose
    // arguments the general path gathered), else 0; the rest goes on from
    // there.
    uint32_t ended;
    bool broken, framed;
};
extern RunRegs regs;

// The run's state, kept while code it calls runs another and put back
// after.
struct RunState {
    RunRegs saved = regs;
    stack::Frame* limit = deep_limit;
    ~RunState() {
        regs = saved;
        deep_limit = limit;
    }
};

// An error raised by the general code a run calls becomes the pending exit
// there, as the block run that the general path is in makes it.
template <class F>
[[gnu::always_inline]] inline bool caught(F f) {
    try {
        f();
    } catch (const Throw& t) {
        exits::keep_pending(t);
    }
    return !exits::pending();
}

// A run of a program that may run code (Program::active).
struct Active {
    const Program& p;
    explicit Active(const Program& p) : p(p) { p.active++; }
    ~Active() { p.active--; }
};

// Calls of natives and actions (compiled_natives.cpp). native: a call that
// starts a statement or is a set-word's value (I_NATIVE), made as the
// general path makes it; answer: an action's call answered without its
// frame (I_ANSWER), anywhere an operand stands; guarded: an expression
// followed by a word that holds no op! now (I_NOT_OP).
Cell native(const Program& p, const Ins& in, Cell* frame);
Cell control(const Program& p, const Ins& in, Cell* frame);
Cell case_run(const Program& p, const Ins& in, Cell* frame);
Cell switch_run(const Program& p, const Ins& in, Cell* frame);
Cell right_call(const Program& p, const Ins& in, Cell* frame);
Cell site_call(const Program& p, const Ins& in, Cell* frame);
Cell nested_call(const Program& p, const Ins& in, Cell* frame);
// An instruction of op has an effect that a nested call's argument may
// have (see I_NESTED); args: some of the n arguments' instructions has one.
inline bool has_effect(uint8_t op) {
    return op == I_NATIVE || op == I_NESTED || op == I_SET || op == I_SET_LOCAL || op == I_BRANCH || op == I_CONTROL ||
           op == I_FRAMED_CALL || op == I_LOOP;
}
inline bool nests_calls(const Program& p, const uint32_t* args, uint32_t n) {
    for (uint32_t k = 0; k < n; k++) {
        uint32_t x = args[k];
        if (p.code[x].op == I_NOT_OP) x = p.code[x].a;
        if (has_effect(p.code[x].op)) return true;
    }
    return false;
}
Cell answer(const Program& p, const Ins& in, Cell* frame);
// An operand's value: an action's answer taken without exec's dispatch.
[[gnu::always_inline]] inline Cell operand_answer(const Program& p, uint32_t x, Cell* frame) {
    const Ins& i = p.code[x];
    return i.op == I_ANSWER ? answer(p, i, frame) : exec(p, x, frame);
}
// The actions whose call an operand may make without the frames and
// nesting of its statement (I_PURE): what they do with arguments of the
// types pure_arguments takes runs no code, writes no series they were
// given and takes no exit; their only effect is the new value they make.
// pure: such a call made in a frame of its own over a barrier, an error
// raised in it undone into a fall back (the general path raises it again
// in its own frames, with its own near, where and stack).
bool pure_call(const Cell* callable);
// A parse is such a call too: made quiet (parse::run_quiet), it gives up
// before any effect, an error the barrier undoes. It is compiled so only
// where its rules, a literal block or a word's, have no effect as they
// stand now (parse::may_give_up): true for the other pure calls.
bool quiet_rules(const Program& p, const Ins& in);
// An I_PURE that is a parse's call: pure makes it, and a store of its
// value is an I_SET_VALUE's (set_pure takes the actions' calls alone).
inline bool pure_parse(const Program& p, const Ins& in) { return cell::type(&p.literals[in.a]) == T_NATIVE; }
// Where the general path would meet a stack's limit at a site (its cells
// and frames at the call: a list's last two entries), the run falls back
// there.
inline bool site_full(const uint32_t* site) {
    return stack::reg.top + site[0] + 2 >= stack::reg.limit || stack::reg.call_top + site[1] >= stack::reg.call_limit;
}
// f run above a barrier frame that it may build on: true where it ran,
// the stacks then put back as they were. An error it raised stops its
// walk at the barrier and is undone: the stacks as they were, no exit
// pending, false. Only for code that nothing could see but what it
// makes (no code run, nothing it was given written). Barrier false: f
// pushes the barrier itself, as the first frame it makes (a pure call's
// own frame, pure_frame).
template <bool Barrier = true, class F>
[[gnu::always_inline]] inline bool undone_on_error(const Cell* name, F f) {
    Cell* const top = stack::reg.top;
    Cell* const base = stack::reg.base;
    stack::Frame* const call_top = stack::reg.call_top;
    bool ran = true;
    try {
        if (Barrier) stack::enter_frame(name, stack::KIND_BARRIER);
        f();
    } catch (const Throw& t) {
        if (t.code != EXIT_ERROR) throw;
        runtime::record.pending_code = EXIT_NONE;
        ran = false;
    }
    stack::reg.call_top = call_top;
    stack::reg.base = base;
    stack::reg.top = top;
    return ran;
}
// trim, uppercase and lowercase: calls that change the series they are
// given, and nothing else; of the new series a pure copy, form or mold
// makes, which nothing else holds, such a call is pure too.
bool changes_given(const Cell* callable);
Cell pure(const Program& p, const Ins& in, Cell* frame);
Cell pure_fresh(const Program& p, const Ins& in, Cell* frame);
Cell set_pure(const Program& p, const Ins& in, Cell* frame);
Cell set_call(const Program& p, const Ins& in, Cell* frame);
Cell guarded(const Program& p, const Ins& in, Cell* frame);
Cell call(const Program& p, const Ins& in, Cell* frame);
Cell compared(const Program& p, const Ins& in, Cell* frame);

// An operator of the arithmetic family applied to values of any type as
// its fast path applies it (I_ARITH's case for what is not two integers, or
// an overflow); a fall back where that has no answer (compiled_run.cpp).
Cell operate_values(uint32_t op, Cell l, Cell r);
// The actions::ArithOp of an I_ARITH's integer case.
inline uint32_t arith_op(uint8_t int_op) {
    return int_op == INT_ADD        ? actions::ARITH_ADD
           : int_op == INT_SUBTRACT ? actions::ARITH_SUBTRACT
           : int_op == INT_MULTIPLY ? actions::ARITH_MULTIPLY
                                    : actions::ARITH_REMAINDER;
}

// The value of instruction x where a store or an operand of one takes it,
// as exec gives it: a literal, a word's, a field's or an action's answer
// read, a pure call's value, a comparison, a plain function's call or a
// case run, without
// exec's dispatch (a statistics build takes exec, which counts it).
[[gnu::always_inline]] inline Cell direct_value(const Program& p, uint32_t x, Cell* frame) {
#ifndef ZEL_COMPILED_STATS
    const Ins& i = p.code[x];
    switch (i.op) {
    case I_INT: return p.literals[i.b];
    case I_LIT: return p.literals[i.a];
    case I_LOCAL: return frame[i.a];
    case I_GLOBAL: {
        const Cell* v = word_value(p, i.a);
        return v ? *v : FELL_BACK;
    }
    case I_FIELD: return read_field(p, i.a);
    case I_IN_GET: return in_get(p, i, frame);
    case I_ANSWER: return answer(p, i, frame);
    case I_PURE: return pure(p, i, frame);
    case I_PURE_FRESH: return pure_fresh(p, i, frame);
    case I_CALL: return call(p, i, frame);
    case I_CASE: return case_run(p, i, frame);
    case I_COMPARE: return compared(p, i, frame);
    default: break;
    }
#endif
    return exec(p, x, frame);
}

// An operand of the value a statement stores, read as exec's operand reads
// it, without exec's dispatch where direct_value has none.
[[gnu::always_inline]] inline Cell stored_operand(const Program& p, uint8_t mode, uint32_t y, Cell* frame) {
    if (mode == O_INT) return Cell{T_INTEGER, 0, y, 0};
    if (mode == O_LOCAL) return frame[y];
    if (mode == O_GLOBAL) {
        const Cell* v = word_value(p, y);
        return v ? *v : FELL_BACK;
    }
    return direct_value(p, y, frame);
}

// An integer operand of a store's operation read in place, into *c: a
// literal (Literal: a left one's too, its cell whole), an argument's or a
// local's slot, a word's slot found at the stamp, a field's slot while its
// head word holds the object it was found for, or the field `in` found in
// the object its word holds. False for
// anything else, nothing done (the general reading takes it: reading a
// leaf has no effect).
template <bool Literal = false>
[[gnu::always_inline]] inline bool int_in_place(const Program& p, uint8_t mode, uint32_t x, const Cell* frame,
                                                Cell* c) {
    const Cell* from;
    switch (mode) {
    case O_INT: *c = Cell{T_INTEGER, 0, x, 0}; return true;
    case O_LOCAL: from = frame + x; break;
    case O_GLOBAL:
        from = p.slots[x];
        if (!from) return false;
        break;
    case O_EXPR: {
        const Ins& in = p.code[x];
        if (in.op == I_FIELD) {
            const Program::Path& f = p.paths[in.a];
            if (std::memcmp(f.head, &f.object, sizeof(Cell)) != 0) return false;
            from = f.slot;
        } else if (in.op == I_IN_GET) {  // the field the record found in the object held
            const Program::InField& f = p.in_fields[in.b];
            const Ins& held = p.code[in.a];
            const Cell* object = held.op == I_LOCAL ? frame + held.a : held.op == I_GLOBAL ? p.slots[held.a] : nullptr;
            if (!object || cell::type(object) != T_OBJECT || cell::object_context(object) != f.ctx) return false;
            from = f.slot;
        } else if (Literal && in.op == I_INT) {  // a left operand's literal, read whole (its header is the result's)
            from = &p.literals[in.b];
        } else {
            return false;
        }
        break;
    }
    default: return false;
    }
    if (cell::type(from) != T_INTEGER) return false;
    std::memcpy(c, from, sizeof(Cell));
    return true;
}

// An operation of integers that a statement stores, computed in place
// into *v where its operands are integers int_in_place reads and it does
// not overflow; false for anything else, nothing done (stored_value takes
// it, reading each operand once). RightFirst: the right operand read
// first (a word's store: where one is not a leaf it is mostly that one,
// `v: n + f n`, and the miss then costs least). Literal: a left literal
// read in place too (set in's value, a callee's root: a word's and a
// field's store do without that test).
template <bool RightFirst = false, bool Literal = false>
[[gnu::always_inline]] inline bool int_stored(const Program& p, uint32_t x, const Cell* frame, Cell* v) {
    const Ins& in = p.code[x];
    Cell rc;
    int32_t r;
    if (in.op != I_ARITH ||
        (RightFirst ? !int_in_place<Literal>(p, in.rmode, in.b, frame, &rc) ||
                          !int_in_place<Literal>(p, in.count, in.a, frame, v)
                    : !int_in_place<Literal>(p, in.count, in.a, frame, v) ||
                          !int_in_place<Literal>(p, in.rmode, in.b, frame, &rc)) ||
        !int_arith(IntOp(in.int_op), cell::get_int(v), cell::get_int(&rc), &r)) [[unlikely]]
        return false;
    v->w2 = uint32_t(r);
    return true;
}

// Whether int_stored may compute instruction x in place: an operation of
// the arithmetic family whose operands are leaves int_in_place reads.
inline bool stored_in_place(const Program& p, uint32_t x) {
    const Ins& in = p.code[x];
    auto leaf = [&](uint8_t mode, uint32_t y) {
        return mode != O_EXPR || p.code[y].op == I_FIELD || p.code[y].op == I_IN_GET;
    };
    return in.op == I_ARITH && leaf(in.count, in.a) && leaf(in.rmode, in.b);
}

// The value a statement stores (a set-word's, a field's, set in's), as
// exec gives it: an operation of the arithmetic family on two such values
// or integers computed in line (each operand once: not integers, or an
// overflow, applies the operator to the values computed, as exec does).
[[gnu::always_inline]] inline Cell stored_value(const Program& p, uint32_t x, Cell* frame) {
    const Ins& in = p.code[x];
    if (in.op != I_ARITH) return direct_value(p, x, frame);
    Cell l = stored_operand(p, in.count, in.a, frame);
    if (fell_back(l)) return FELL_BACK;
    Cell r = stored_operand(p, in.rmode, in.b, frame);
    int32_t v;
    if (cell::type(&l) != T_INTEGER || cell::type(&r) != T_INTEGER ||
        !int_arith(IntOp(in.int_op), cell::get_int(&l), cell::get_int(&r), &v)) [[unlikely]]
        return operate_values(arith_op(in.int_op), l, r);
    return Cell{l.header, l.w1, uint32_t(v), l.w3};
}
Cell build(const Program& p, const Ins& in, Cell* frame);
// A build fell back for want of memory at hand: the general path's
// allocation takes a frame with room, so missed() does not count it.
inline bool memory_wanted = false;
// A comparison (I_COMPARE) of values other than two integers, as the
// comparison's native answers it (compiled_reads.cpp): 1 true, 0 false, -1
// a fall back (an operand fell back; else a miss counted: the compare
// raised, as an ordering of values it cannot compare does).
int compare_other(const Program& p, const Ins& in, Cell l, Cell r);
// The compare action's op applied to l and r as compare_other answers
// them (two integers too), the logic! value into *out: false where it has
// no answer so, nothing done (a comparison native's call, I_ANSWER).
bool compared_in_line(uint8_t op, const Cell* l, const Cell* r, Cell* out);
// A call or comparison answered without its frame found no answer: counted
// (answer_misses, note_miss).
void answer_missed(const Program& p);
// A statement's put of a body run without its frame (I_PUT_QUIET), its
// store kept as a quiet set-word's is: put_quiet; the other changes made in
// place, kept and put back (compiled_changes.cpp).
Cell put_quiet(const Program& p, const Ins& in, Cell* frame);
Cell change_quiet(const Program& p, const Ins& in, Cell* frame);
Cell poke_quiet(const Program& p, const Ins& in, Cell* frame);
Cell change_run(const Program& p, const Ins& in, Cell* frame);
constexpr uint32_t CLEAR_STEP = UINT32_MAX;
// An I_CHANGES step's entry index with this bit set: an insert's, made at
// the text's tail only (one before it, which insert_quiet makes alone, is
// a miss here).
constexpr uint32_t INSERT_STEP = 1u << 31;
constexpr uint8_t CHANGES_CLEAR = 1, CHANGES_INSERT = 2;
// The instruction that makes a body's quiet change (quiet_sets) where it
// runs without its frame: I_PUT_QUIET for a put, I_POKE_QUIET for a poke,
// else I_CHANGE_QUIET.
uint8_t quiet_op(const Ins& in);
// The quiet store of an I_ANSWER's value: I_SET_SELECT for a select's,
// else I_SET_ANSWER.
uint8_t answer_store_op(const Ins& call);
constexpr uint8_t MAX_PUT_MISSES = 8;
constexpr uint8_t MAX_ANSWER_MISSES = 8;
// A call answered without its frame (I_ANSWER, I_PURE, I_PURE_FRESH) found
// its answer: the misses counted before it are forgotten short of the
// limit (misses among answers: the call stays answered so).
[[gnu::always_inline]] inline void answer_found(const Program& p) {
    if (p.answer_misses && p.answer_misses < MAX_ANSWER_MISSES) [[unlikely]]
        p.answer_misses = 0;
}
// An I_METHOD fell back for want of its callee's program, which the general
// call compiles: missed() does not count it either.
inline bool callee_pending = false;
// I_METHOD (compiled_methods.cpp), its rmode's bits, and the misses of its
// sites after which a program compiles again without them
// (Program::method_misses).
Cell method_call(const Program& p, const Ins& in, Cell* frame);
// The same from a loop block's statement (statement), whose runner puts
// back the stores of a statement that falls back.
Cell method_statement(const Program& p, const Ins& in);
constexpr uint8_t METHOD_PLAIN = 1, METHOD_LOCAL = 2, METHOD_OPERAND = 4;
constexpr uint8_t MAX_METHOD_MISSES = 8;
// A quiet store's fall back for a value a word does not simply push
// (Program::store_misses): counted, the epoch moved at the
// MAX_STORE_MISSES-th.
constexpr uint8_t MAX_STORE_MISSES = 8;
constexpr uint8_t MAX_LOOP_MISSES = 2;
// A loop site's native (I_LOOP's int_op); LOOP_EACH_WORDS is foreach of a
// block of the function's own words (count of them, at most MAX_EACH_WORDS).
enum LoopKind : uint8_t { LOOP_WHILE, LOOP_UNTIL, LOOP_COUNT, LOOP_REPEAT, LOOP_ALL, LOOP_EACH, LOOP_EACH_WORDS };
constexpr uint32_t MAX_EACH_WORDS = 8;
// I_LOOP's rmode: LOOP_FRAMED where its body runs framed (a session's
// patch), LOOP_IN_FRAME where the loop may run as a site there all the same
// (its compiler found no call and no store outside the frame in it).
constexpr uint8_t LOOP_FRAMED = 1, LOOP_IN_FRAME = 2;
Cell store_missed(const Program& p);
// A quiet store into the slot to fell back: a miss where it holds a
// value a word does not simply push.
Cell unstored(const Program& p, const Cell* to);
// The run at which a body entered with its frame whole is compiled. Such
// bodies are mostly handlers, and an object made from a prototype has its
// own copies of the prototype's functions, each called a few times: a
// layout of faces compiled some 27,000 of them at their second run, which
// cost 3.6% more instructions than the general path saved. A method that a
// compiled site calls a second time is compiled at that run, as a plain
// call's body is (method_call): the site is in code that runs again, and
// each run it meets unmade costs a turn through the general path.
constexpr uint32_t WHOLE_FRAME_RUNS = 8;
// The field of an object that a path's word names, found as the object's
// path step finds it (by the word's binding where it is bound to that
// object, else by its symbol); null for a value that is not an object, or
// a field the object lacks. A map's value under the word as its path step
// finds it (none where the map has no such key).
inline const Cell* object_field(const Cell* object, const Cell* element) {
    if (cell::type(object) == T_MAP && cell::type(element) == T_WORD) {
        const Cell* v = map::get(object, element, false);
        return v ? v : &statics::none_cell;
    }
    if (cell::type(object) != T_OBJECT || cell::type(element) != T_WORD) return nullptr;
    Node ctx = cell::object_context(object);
    const Cell* cc = context::cell_of(ctx);
    if (context::is_on_stack(cc) || !context::has_values(cc)) return nullptr;
    int32_t i = cell::word_context(element) == ctx ? int32_t(cell::word_index(element))
                                                    : context::lookup_word(ctx, cell::word_symbol(element), true);
    return i < 0 ? nullptr : context::value_at(ctx, i);
}
// The record of a native's or action's argument, the instruction x, added
// to lists (an Arg): a leaf read in place, anything else run; the check
// of a word after it (I_NOT_OP) taken into the record. A literal is read
// in place only where its argument's entry (null: any value) takes its
// type, which the record then need not check as it runs; else it is run.
void add_arg(Program& p, uint32_t x, const Cell* entry);
// Whether the action's (or native's: native_answer) call with args
// evaluated arguments may be answered without its frame: its fast path's
// kind and op into *kind and *op (put and append change their series: only
// a statement's I_NATIVE takes them).
bool answers_in_place(const Cell* action, int32_t args, uint8_t* kind, uint8_t* op);

// A body's run without its frame that stores outside it (Program::logs):
// the value of each slot it stores into, kept before its first store, put
// back in turn where the run falls back. No code runs within such a run, so
// one stands at a time.
struct Kept {
    Cell* slot;
    Cell was;
};
constexpr uint32_t MAX_KEPT = 16;
extern Kept kept_stores[MAX_KEPT];
extern uint32_t kept_count;
// A text's record among them (keep_text, at the run's first change of
// it; a block's is alike, its tail and cells counted in bytes too): its
// slot is this tag, its `was` the buffer's node (w1), the tail
// found then (w2), and the offsets lo (w3) and hi (header) of the bytes
// below that tail the run's appends wrote over, kept in kept_bytes beside
// it from the row's start (keep_written: a run of at most MAX_KEPT_SPAN;
// a clear writes no byte). kept_texts: a text's record was kept since the
// last put back (the records may have been dropped since, as the run's
// ended). The bytes a clear keeps at once, and a run of changes before its
// steps, are at most MAX_KEPT_BYTES (else each append keeps what it writes
// over): a keep costs no more than the writes it keeps for.
extern Cell kept_text_tag;
extern bool kept_texts;
constexpr uint32_t MAX_KEPT_BYTES = 64;
constexpr uint32_t MAX_KEPT_SPAN = 64 * 1024;
// Each record's bytes: a row of MAX_KEPT_BYTES of its own at first, a
// vector grown as a run keeps more after (and kept grown for the next).
struct KeptRow {
    uint8_t* data;
    uint32_t size;
};
extern std::array<KeptRow, MAX_KEPT> kept_bytes;
// The texts of the records kept given back their tails and bytes.
void put_back_texts();
// The slot's value kept unless the run kept it already: false (nothing
// done) where MAX_KEPT slots are kept.
inline bool keep_store(Cell* slot) {
    for (uint32_t k = kept_count; k-- > 0;)  // the last kept first: a run stores into a few slots again and again
        if (kept_stores[k].slot == slot) return true;
    if (kept_count == MAX_KEPT) return false;
    kept_stores[kept_count++] = Kept{slot, *slot};
    return true;
}
// The run fell back: every slot kept given back its value, the last first
// (a text's record writes its tag, and put_back_texts puts the text back).
inline void put_back_kept() {
    if (kept_texts) [[unlikely]]
        put_back_texts();
    while (kept_count) {
        kept_count--;
        *kept_stores[kept_count].slot = kept_stores[kept_count].was;
    }
}
// The end of a quiet store (I_SET_QUIET) of v, a value a word simply
// pushes: the word's slot, found in place, kept and given v; a fall back,
// nothing done, where no slot is found, it holds a value a word does not
// simply push (a store over it counts the epoch: a miss of the store) or
// the keep is full.
[[gnu::always_inline]] inline Cell quiet_store(const Program& p, const Ins& in, const Cell& v) {
    Cell* to = store_slot(p, in.a);
    if (!to || WORD_CLASSES.of[cell::type(to)] != WORD_PUSH || !keep_store(to)) return unstored(p, to);
    *to = v;
    return v;
}
// A quiet store of a value made in line (a value's instruction's, an
// action's answer, a pure call's, a plain function's): a fall back passed
// on, a value a word does not simply push a counted miss of the store, any
// other stored by quiet_store.
[[gnu::always_inline]] inline Cell store_made(const Program& p, const Ins& in, const Cell& v) {
    if (fell_back(v)) return FELL_BACK;
    if (word_class(&v) != WORD_PUSH) [[unlikely]]
        return store_missed(p);
    return quiet_store(p, in, v);
}
// A quiet store whose value is an action's call answered without its
// frame (I_ANSWER), answered in line (compiled_natives.cpp).
Cell set_answer(const Program& p, const Ins& in, Cell* frame);
Cell set_select(const Program& p, const Ins& in, Cell* frame);
Cell set_quiet(const Program& p, const Ins& in, Cell* frame);
Cell set_quiet_value(const Program& p, const Ins& in, Cell* frame);
Cell set_local(const Program& p, const Ins& in, Cell* frame);

// An expression of a sequence: the stores of a body run without its frame
// (a word's, a field's, set in's, a put's, a clear's or an append's) taken without exec's dispatch
// (a statistics build counts them there).
[[gnu::always_inline]] inline Cell quiet_statement(const Program& p, uint32_t x, Cell* frame) {
#ifndef ZEL_COMPILED_STATS
    const Ins& in = p.code[x];
    if (in.op == I_SET_QUIET) return set_quiet(p, in, frame);
    if (in.op == I_SET_VALUE) return set_quiet_value(p, in, frame);
    if (in.op == I_SET_ANSWER) return set_answer(p, in, frame);
    if (in.op == I_SET_SELECT) return set_select(p, in, frame);
    if (in.op == I_SET_PURE) return set_pure(p, in, frame);
    if (in.op == I_SET_CALL) return set_call(p, in, frame);
    if (in.op == I_SET_FIELD) return store_field(p, in, frame);
    if (in.op == I_IN_SET) return in_set(p, in, frame);
    if (in.op == I_PUT_QUIET) return put_quiet(p, in, frame);
    if (in.op == I_POKE_QUIET) return poke_quiet(p, in, frame);
    if (in.op == I_CHANGE_QUIET) return change_quiet(p, in, frame);
    if (in.op == I_CHANGES) return change_run(p, in, frame);
#endif
    return exec(p, x, frame);
}

// A loop site (I_LOOP) and its break or continue (I_EXIT, b 1): see
// compiled_loops.cpp.
Cell loop_site(const Program& p, const Ins& in, Cell* frame);
Cell exit_loop(const Ins& in);

// Whether p calls q framed: q is framed, or q logs and p is framed or a
// block that does not keep (the run that keeps what q stores is then q's
// own, run_body's), or p is a block and q is refused (function_body runs
// it through the general evaluator in the frame made for it). A block that
// keeps (Program::keeps: its own code observes nothing and every callee
// runs unframed) calls a body that logs as one without effects: each of its
// statements is the run that keeps what its calls store, puts it back where
// the statement falls back (the general path then takes the statement from
// its start, as if nothing had run) and lets it stand where it ends.
inline bool calls_framed(const Program& p, const Program& q) {
    return q.framed || (q.logs && (p.block ? !p.keeps : p.framed)) || (p.block && !q.ok);
}

// Runs with effects under way: forget (a collection that renumbers nodes,
// or programs past their bound) keeps their programs until the outermost
// ends (retired), and the collector keeps what those hold meanwhile.
extern uint32_t running;
extern std::vector<Program*> retired;
void free_retired();
struct EffectsRun {
    EffectsRun() { running++; }
    ~EffectsRun() {
        if (--running == 0 && !retired.empty()) [[unlikely]]
            free_retired();
    }
};

// A body that fell back still stands below the top frame (deep_limit): the
// entries above its frame take the general path, and a run of a block that
// the general path starts there (a paren, a loop's turn) makes no compiled
// call, else each level of a recursion that failed at its bottom would run
// it compiled again. A limit whose frame is gone is dropped.
bool fallen_body_stands();
[[gnu::always_inline]] inline bool under_fallen_body() {
    return stack::reg.call_top > deep_limit && fallen_body_stands();
}
// The top of the run, and its program, whose own statements (no call it
// entered) met a counted miss last (note_miss), until a fall back of a
// body's run reads it (mark_fallen).
inline Cell* missed_at = nullptr;
inline const Program* missed_by = nullptr;
// A body's run of p fell back: deep_limit is its frame, unless that was a
// counted miss in its own statements (missed_at), a method's call whose
// callee had no program (callee_pending: the general call above that frame
// compiles it, which a fallen limit would stop) or the epoch moved in the
// run (a miss counted to the last: p compiles again, and the one that
// failed may not fail so now, the site that kept missing made the native's
// call), or a collection is asked for (a build found no room: the general
// path collects at its first safe point, and the runs above the frame hold
// after it, as they did before). One that missed so sets none: nothing it ran before the miss is
// run again above it but its own statements, and the general path that
// runs the body finds its calls as the run found them and runs them
// compiled (the misses counted move the epoch in time).
void mark_fallen(const Program& p);
// A counted miss. At the run's own level (no call entered): missed_at is
// the run's, and true where it is nested, the body that last missed so at
// its top still standing below (a recursion on its way down); that body's
// frame is then kept, else this one's.
bool note_miss(const Program& p);
// A site's miss of one kind (misses, its program's count of them): noted
// (note_miss) and counted; at the max-th the epoch moves, so that the body
// compiles again in the form that does not miss so.
inline void count_miss(const Program& p, uint8_t& misses, uint8_t max) {
    note_miss(p);
    if (misses < max && ++misses == max) node::code_changed();
}
// Why a quiet change missed (change_missed).
enum ChangeMiss : uint8_t { MISS_OTHER, MISS_KEY, MISS_KEPT_FULL };
// The calls a block's run may enter: none above a body that fell back, else
// as depth_room reckons them.
inline uint32_t calls_room(const Program& p) { return under_fallen_body() ? 0 : depth_room(p); }
// v, a value without effects, stored into to, a word's slot found in
// place, as set_word stores it: the store noted (over a callable or op! it
// moves the epoch), a value a word does not simply push breaking the run.
[[gnu::always_inline]] inline void store_into(Cell* to, const Cell& v) {
    context::note_store(to, &v);
    *to = v;
    if (WORD_CLASSES.of[cell::type(&v)] != WORD_PUSH) regs.broken = true;
}
// A call without effects entered: counted against the run's depth, and
// false where that passes the depth fixed at the run's start, a safe point
// is due or the machine stack is low (the run falls back; the count is the
// run's and dropped with it).
[[gnu::always_inline]] inline bool call_entered() {
    return ++regs.depth <= regs.depth_max && attention::quiet_but_stress() &&
           stack_guard::stack_point() >= stack_guard::evaluator_floor;
}

// A run of a loop block's statements starts: the calls it may enter
// (calls_room), the run's top.
[[gnu::always_inline]] inline void start_run(const Program& p) {
    if (!p.callees.empty()) regs.depth_max = calls_room(p);
    regs.top = stack::reg.top;
}

void quiet_depth(const Program& p, const Program* q);
// The calls of bodies a run of p's flat steps (and q's, a while's other
// block) may enter, as a quiet turn reckons them: none where neither calls
// any. Set by the run's caller, before flat_count, flat_each or
// flat_while (whose turns' code it leaves alone).
[[gnu::always_inline]] inline void steps_depth(const Program& p, const Program* q = nullptr) {
    regs.depth_max = 0;
    if (!p.callees.empty() || (q && !q->callees.empty())) [[unlikely]]
        quiet_depth(p, q);
}
inline Cell* start_quiet(const Program& p, const Program* q) {
    regs.framed = false;
    if (!p.callees.empty() || (q && !q->callees.empty())) [[unlikely]]
        quiet_depth(p, q);
    return stack::reg.base + 1;
}

}  // namespace internal
}  // namespace compiled
}  // namespace interp
}  // namespace zel
