// Compiled function bodies and loop blocks: the sessions, which check the
// programs a run reaches when the epoch moved, compile those that changed,
// settle which bodies are framed, patch their calls and branches, and
// stamp them (see compiled.h).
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
// a run starts only where that activation still runs, the slots moved
// (or found again) and the flat steps moved (or made again) for another,
// but not while a run of the block that may run code stands (frames_hold: that run's slots are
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
// and a store of any other value into one, by the run (regs.broken) or by
// code that a native's call of it ran (frame_plain, compiled_internal.h),
// ends the compiled run of that body (compiled_run.cpp). An exit's unset value is never stored, nor taken as a
// condition: the run falls back there.
//
// Its one guard is the epoch, moved by the writers compiled.h lists. Not by
// the walk's rebinding of a path's field word, which nothing takes on trust
// (see series::binding_cells); a program's own stores over a callable call
// context::note_store too. The entries that compare a stamp alone are
// function_body, a loop block's turn (try_turn, count_turns) and the runs of
// blocks (compiled_blocks.cpp). Where a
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
// starts a session) is not compiled again: where it no longer holds, the
// session refuses it at that epoch, and again at each check while a run
// of it stands; the first check after they all ended (the epoch moved)
// compiles it. A function's body with runs under way that holds (a
// collection moved what it points into, or another body changed) is
// stamped and runs on, new calls of it compiled, where it is framed and
// logs as before and its patch leaves its code, its statements' frames and
// what its runs read of its calls as those runs have them
// (patched_as_running); else it is
// refused as above. A block's is always refused so (its flat steps and
// frames, made again or moved at its stamp, are its standing turn's:
// move_frames, find_frames). A loop block's turn that may run code is
// such a run (run_observed): while it stands its block takes general turns
// (a native it calls may run that block again), and other blocks compile
// in sessions of their own (a loop that a native of the turn runs).
//
// Why the runs standing stay right in a body so stamped: they run the very
// code a new call runs, and it holds at the stamp (each word it named
// holds the value it read, each block it read is marked at its extent).
// What such a run reads after an effect:
// - Before its block's next statement (a body's, a framed branch's), the
//   epoch against the one its block started at, not the program's stamp:
//   any session since hands the rest to the general evaluator.
// - Inside the statement, after the effect: the store's look for an op!
//   after the value (store_held, set_native's store, control, nested_call)
//   is skipped only at the program's stamp where it runs (p.ok): the word
//   there is one of the function's own (its rmode looks always), or a word
//   the program named holding a callable (a plain value's cannot follow an
//   effect: not_op), whose change to an op! counts the epoch, so that the
//   body either was found not holding (refused) or is checked against an
//   epoch that moved since. The operand after a framed call (site_call) and
//   a nested call's arguments after an effect run compiled under the same
//   test, never at a refused program's stamp (that says only that its slots
//   were found again: what it calls may have changed). The slots those read
//   (Program::slots, the field paths' heads) are found again at each stamp.
// - A loop site in a framed run is its native's (it falls back, nothing
//   done); the stores a run keeps and puts back are those of runs that run
//   no code, which no session falls inside.
// - What runs share of their program (its miss counts, the objects its
//   paths found, each compared at its read) is shared by any two calls.
// A run that falls back after a session stamped its program (refused or
// not) marks its frame as one whose epoch stood (mark_fallen): the calls
// above it then take the general path while it stands, a cost, not an
// answer.
//
// A collection keeps the programs whose functions or blocks it keeps
// (keep_programs, below): each is checked again at its next entry, the
// epoch having moved where a buffer it points into moved, and compiles
// again only where what it read changed.
#include "interpreter/compiled_internal.h"

#include <algorithm>
#include <vector>

#include "kernel/collector.h"

namespace zel {
namespace interp {
namespace compiled {

namespace internal {

// A check or compile of programs: those it visited (to be stamped at its
// end) and those still to check.
uint32_t session_id = 0;
std::vector<Program*> session;
std::vector<Program*> worklist;

inline bool same_value(const Cell& a, const Cell& b) {
    return ((a.header ^ b.header) & ~HDR_NEW_LINE) == 0 && a.w1 == b.w1 && a.w2 == b.w2 && a.w3 == b.w3;
}

// The program of a function, visited by the session: queued to be checked
// unless it holds at this epoch already.
Program* visit(const Cell* fn) {
    Program*& entry = programs.entry(cell::callable_extra(fn));
    if (!entry) {
        entry = new Program;
        programs.bytes += sizeof(Program);
    }
    Program* p = entry;
    if (p->session == session_id) return p;
    p->session = session_id;
    session.push_back(p);
    if (p->epoch != node::epoch) {
        p->fn = *fn;
        worklist.push_back(p);
    }
    return p;
}

// What the program read is as it was: its blocks marked at their extent,
// its words holding the same values, its context of the same size.
bool holds(const Program& p) {
    Node ctx = p.block ? 0 : cell::callable_context(&p.fn);
    if (!p.block && cell::context_stack_count(context::cell_of(ctx)) != p.ctx_count) return false;
    for (const Program::Block& k : p.blocks) {
        const SeriesBuffer* b = node::buffer(k.node);
        if (!(b->flags & SER_COMPILED) || b->head != k.head || b->tail != k.tail) return false;
    }
    for (const Program::Name& n : p.names) {
        const Cell* v = lookup(&n.word, ctx);
        if (v ? !same_value(*v, n.value) : n.value.header != 0) return false;
    }
    return true;
}

// Its quiet puts missed their keys MAX_PUT_MISSES times: it compiles
// again with the natives' calls.
bool puts_missed(const Program& p) {
    if (p.put_misses < MAX_PUT_MISSES) return false;
    for (uint32_t x : p.quiet_sets)
        if (p.code[x].op == I_NATIVE || p.code[x].op == I_PUT_QUIET || p.code[x].op == I_CHANGE_QUIET ||
            p.code[x].op == I_POKE_QUIET)
            return true;
    return false;
}

// Its calls answered without their frame missed MAX_ANSWER_MISSES times: it
// compiles once more (see answer_misses).
bool answers_missed(const Program& p) {
    return p.answer_misses == MAX_ANSWER_MISSES;
}

// Its method calls missed MAX_METHOD_MISSES times: it compiles once more,
// without them (see method_misses).
bool methods_missed(const Program& p) { return p.method_misses == MAX_METHOD_MISSES; }

// Its quiet stores missed MAX_STORE_MISSES times: it compiles once more,
// its stores made in their frames (see store_misses).
bool stores_missed(const Program& p) { return p.store_misses == MAX_STORE_MISSES; }

Cell store_missed(const Program& p) {
    count_miss(p, p.store_misses, MAX_STORE_MISSES);
    return FELL_BACK;
}

// A quiet store that found its slot but could not make it (the slot holds
// a value a word does not simply push, or the keep is full, which a run
// meets at the same store every time) is a counted miss.
Cell unstored(const Program& p, const Cell* to) { return to ? store_missed(p) : FELL_BACK; }

void settle(Program* p) {
    if (p->made && p->marks == node::compiled_changes && !puts_missed(*p) && !answers_missed(*p) &&
        !methods_missed(*p) && !stores_missed(*p) && holds(*p)) {
        p->remade = 0;
        for (Program* q : p->callees) visit(&q->fn);
        return;
    }
    if (p->made && p->remade < REMADE_MOST) p->remade++;
    if (p->active) {  // its code runs: refused while a run of it stands, compiled at the first check after
        p->own_ok = false;
        p->made = false;
        return;
    }
    if (answers_missed(*p)) p->answer_misses++;
    if (methods_missed(*p)) p->method_misses++;
    if (stores_missed(*p)) p->store_misses++;
    compile(*p);
    account(*p);
}

// A call's instruction and its store as its callee runs: a framed callee's
// call makes its frame (I_FRAMED_CALL), the store of its value takes the
// set-word's frame as the general path's does.
void patch(Program& p) {
#ifdef ZEL_COMPILED_STATS
    std::vector<uint8_t> was(p.code.size());
    for (size_t k = 0; k < p.code.size(); k++) was[k] = p.code[k].op;
    struct Count {
        Program& p;
        std::vector<uint8_t>& was;
        ~Count() {
            for (size_t k = 0; k < was.size(); k++)
                if (p.code[k].op != was[k]) ZEL_OP_STAT(p.code[k].op, patched);
        }
    } count{p, was};
#endif
    for (const Program::NestSite& s : p.nestsites) p.code[s.ins] = s.plain;  // chosen again below
    for (uint32_t x : p.quiet_sets) {
        Ins& store = p.code[x];
        if (store.op == I_LOOP) continue;  // foreach's word (its native's in a framed run)
        if (store.op == I_METHOD) store.rmode = uint8_t((store.rmode & (METHOD_LOCAL | METHOD_OPERAND)) | (p.framed ? 0 : METHOD_PLAIN));
        else if (store.op == I_SET_FIELD || store.op == I_IN_SET) store.count = !p.framed;
        else if (store.op == I_NATIVE || store.op == I_PUT_QUIET || store.op == I_CHANGE_QUIET || store.op == I_POKE_QUIET)
            store.op = p.framed && !p.block ? uint8_t(I_NATIVE) : quiet_op(store);
        else store.op = p.framed                           ? uint8_t(I_SET)
                        : p.code[store.b].op == I_ANSWER     ? answer_store_op(p.code[store.b])
                        : p.code[store.b].op == I_PURE && !pure_parse(p, p.code[store.b]) ? uint8_t(I_SET_PURE)
                        : p.code[store.b].op == I_CALL       ? uint8_t(I_SET_CALL)
                        : stored_in_place(p, store.b)        ? uint8_t(I_SET_QUIET)
                                                             : uint8_t(I_SET_VALUE);
    }
    for (uint32_t x : p.loops)  // a framed run's loop is its native's, unless it may run in the frame
        p.code[x].rmode = uint8_t((p.code[x].rmode & LOOP_IN_FRAME) | (p.framed ? LOOP_FRAMED : 0));
    for (Program::Stmts& b : p.stmts) {
        // In a body that is not framed, a block's stores into the body's own
        // words run in place: a fall back runs the whole body again.
        b.framed = b.effects && p.framed;
        for (uint32_t k = b.first; k < b.end; k++) b.framed |= calls_framed(p, *p.callees[k]);
    }
    for (size_t k = 0; k < p.branches.size(); k++) {
        const Program::Branch& br = p.branches[k];
        bool framed = false;
        each_branch_block(p, br, [&](uint32_t s, const Cell&) { framed |= p.stmts[s].framed; });
        p.code[br.ins] = framed ? Ins{I_BRANCH, 0, 0, 0, uint32_t(k), 0, 0} : p.code[br.plain];
    }
    // The store of a framed call's value takes the set-word's frame.
    auto frame_store = [&](uint32_t at, bool local, bool framed) {
        if (at == Program::NO_SET) return;
        Ins& set = p.code[at];
        if (!local) set.count = framed;
        else if (framed && set.op == I_SET_LOCAL) set = Ins{I_SET, 0, 1, set.rmode, set.c, set.b, set.a};
        else if (!framed && set.op == I_SET) set = Ins{I_SET_LOCAL, 0, 0, set.rmode, set.c, set.b, set.a};
    };
    for (size_t k = 0; k < p.calls.size(); k++) {
        const Program::Site& site = p.calls[k];
        bool framed = calls_framed(p, *p.callees[k]);
        p.code[site.ins].op = framed ? I_FRAMED_CALL : I_CALL;
        frame_store(site.set, site.set_local, framed);
    }
    // A nest site with an argument that has an effect (a framed call, or a
    // nest site made so before it): its call made in its frame, its value
    // stored in the set-word's frame.
    for (const Program::NestSite& s : p.nestsites) {
        const uint32_t* a = p.lists.data() + s.nested.b;
        bool nested = false;
        for (uint32_t k = 0; k < s.nested.count; k++) nested |= a[3 * k] == O_EXPR && has_effect(p.code[a[3 * k + 1]].op);
        if (nested) p.code[s.ins] = s.nested;
        if (nested || s.plain.op != I_CALL) frame_store(s.set, s.set_local, nested || s.inner);
    }
    // An operand site with a framed call: the operator's frame and the
    // infix continuation, the values in hand.
    for (const Program::OpSite& s : p.opsites) {
        bool framed = false;
        for (uint32_t k = s.first; k < s.end; k++) framed |= calls_framed(p, *p.callees[k]);
        if (s.branch != Program::NO_SET) framed |= p.code[s.branch].op == I_BRANCH;  // patched above
        p.code[s.ins] = framed ? s.framed : s.plain;
        frame_store(s.set, s.set_local, framed);
    }
}

// What a run reads of its calls: whether one is plain, whether it opens a
// frame, a block's turns observed.
[[gnu::always_inline]] inline void settle_calls(Program& p) {
    p.plain_calls = false;
    if (p.block) p.observes = p.own_observes;
    for (const Program* q : p.callees) {
        // A block's framed call runs code: its turns are observed.
        if (p.block && calls_framed(p, *q)) p.observes = true;
        p.plain_calls |= !calls_framed(p, *q);
    }
    p.opens = p.observes;
    for (const Program* q : p.callees) p.opens |= calls_framed(p, *q);
}

// A body with a run under way, which held at this epoch (settle): patched
// as its callees run now, true where that leaves its code and what its runs
// read of its calls as they were (the runs standing go on in it, reading the
// slots found again at its stamp); else its code put back as the runs
// standing have it, false.
bool patched_as_running(Program& p) {
    if (p.block) return false;
    static std::vector<Ins> code;  // reused: a session per collection meets the bodies under way
    static std::vector<uint8_t> stmts;
    code.assign(p.code.begin(), p.code.end());
    stmts.resize(p.stmts.size());
    for (size_t k = 0; k < stmts.size(); k++) stmts[k] = p.stmts[k].framed;
    const bool plain_calls = p.plain_calls, observes = p.observes, opens = p.opens;
    patch(p);
    settle_calls(p);
    bool same = p.plain_calls == plain_calls && p.observes == observes && p.opens == opens &&
                std::equal(code.begin(), code.end(), p.code.begin(), [](const Ins& a, const Ins& b) {
                    return a.op == b.op && a.int_op == b.int_op && a.count == b.count && a.rmode == b.rmode &&
                           a.a == b.a && a.b == b.b && a.c == b.c;
                });
    for (size_t k = 0; k < stmts.size(); k++) same &= p.stmts[k].framed == bool(stmts[k]);
    if (same) return true;
    std::copy(code.begin(), code.end(), p.code.begin());  // in place: the runs standing hold its instructions
    for (size_t k = 0; k < stmts.size(); k++) p.stmts[k].framed = stmts[k];
    p.plain_calls = plain_calls, p.observes = observes, p.opens = opens;
    return false;
}

bool grow(Program::Cost* to, const Program::Cost& c) {
    Program::Cost was = *to;
    to->values = std::max(to->values, c.values);
    to->frames = std::max(to->frames, c.frames);
    to->levels = std::max(to->levels, c.levels);
    return was.values != to->values || was.frames != to->frames || was.levels != to->levels;
}

// Checks, compiles and stamps the program of fn and every program its calls
// reach. A program runs when its own body compiled and every callee runs:
// the largest such set (a recursion holds unless some member fails).
Program* session_for(const Cell* fn) {
    begin_session();
    Program* top = visit(fn);
    end_session();
    return top;
}

Cell* frame_found(Program& p, const Cell* w) {
    Node ctx = cell::word_context(w);
    Cell* slot = frame_slot(w);
    uint32_t values = slot ? cell::context_values(context::cell_of(ctx)) : 0;
    auto f = std::find_if(p.frames.begin(), p.frames.end(), [&](const Program::Frame& f) { return f.ctx == ctx; });
    if (f == p.frames.end()) p.frames.push_back(Program::Frame{ctx, values});
    else if (!slot) f->values = 0;
    return slot;
}

// Program::slots at this epoch, those of running functions' words for the
// activations running now (Program::frames).
void find_slots(Program& p) {
    p.slots.assign(p.literals.size(), nullptr);
    p.field_sets.assign(p.literals.size(), Program::FieldSet{nullptr, nullptr, nullptr});
    p.frames.clear();
    p.frame_literals.clear();
    for (size_t k = 0; k < p.literals.size(); k++) {
        const Cell* w = &p.literals[k];
        uint32_t t = cell::type(w);
        if (t != T_WORD && t != T_SET_WORD) continue;
        if (const Cell* found = lookup(w, 0)) {
            p.slots[k] = t == T_WORD ? context::bound_slot(w) : context::bound_slot<true>(w);
            if (t == T_SET_WORD && !p.slots[k]) find_field_set(p.field_sets[k], w, found);
        } else if (p.block && frame_word(w)) {
            p.slots[k] = frame_found(p, w);
            p.frame_literals.push_back(uint32_t(k));
        }
    }
    find_paths(p);
}

const Program::Frame* frame_of(const Program& p, const Cell* slot) {
    for (const Program::Frame& f : p.frames) {
        if (!f.values) continue;
        const Cell* from = stack::cell_at(f.values);
        if (slot >= from && slot < from + cell::context_stack_count(context::cell_of(f.ctx))) return &f;
    }
    return nullptr;
}

namespace {

// The frames of Program::frames as found and where each runs now: a slot in
// one's values moves by as many cells as it did.
struct Moves {
    const Cell* from[4];
    const Cell* end[4];
    ptrdiff_t by[4];
    uint32_t count = 0;
    const Cell *low = nullptr, *high = nullptr;  // around them all
    template <class C>
    [[gnu::always_inline]] void move(C*& slot) const {
        if (slot < low || slot >= high) return;
        for (uint32_t k = 0; k < count; k++)
            if (slot >= from[k] && slot < end[k]) {
                slot += by[k];
                return;
            }
    }
    template <class C>
    C* moved(C* slot) const {
        move(slot);
        return slot;
    }
};

// The steps made for the activations found before serve those running now
// where every word of theirs whose value they were chosen by holds the same
// kind of value (Program::frame_reads) and no field was found through one:
// flat steps whose cells in those frames are moved as the frames were; none
// made again where none could be made. False where they are made again.
bool move_steps(Program& p, const Moves& m) {
    if (!p.ok || p.frame_objects || p.call_misses) return false;
    for (const Program::FrameRead& r : p.frame_reads)
        if ((cell::type(m.moved(r.slot)) == T_INTEGER) != r.integer) return false;
    for (Program::FrameRead& r : p.frame_reads) m.move(r.slot);
    if (!p.flat) return true;
    for (std::vector<Step>* steps : {&p.steps, &p.branch_steps})
        for (Step& s : *steps) {
            m.move(s.out);
            m.move(s.left);
            m.move(s.right);
            m.move(s.third);
        }
    for (const Cell*& v : p.values) m.move(v);
    m.move(p.value);
    return true;
}

}  // namespace

// The slots of p's words of running functions moved to the activations
// running now, where each of those functions runs at another place on the
// value stack: a word's slot keeps its distance from its frame's values,
// where frame_found would find it, and the rest of the slots stand at the
// epoch they were found at (the objects its paths found are forgotten, as
// find_paths forgets them); its steps moved so where they serve the
// activations now (move_steps), else made again. False, nothing done,
// where one of those functions is not running.
bool move_frames(Program& p) {
    if (p.frames.empty() || p.frames.size() > 4 || p.epoch != node::epoch) return false;
    Moves m;
    for (const Program::Frame& f : p.frames) {
        const Cell* cc = context::cell_of(f.ctx);
        uint32_t now = cell::context_values(cc);
        if (!f.values || !now) return false;
        const uint32_t k = m.count++;
        m.from[k] = stack::cell_at(f.values);
        m.end[k] = m.from[k] + cell::context_stack_count(cc);
        m.by[k] = ptrdiff_t(now) - ptrdiff_t(f.values);
        m.low = k ? std::min(m.low, m.from[k]) : m.from[k];
        m.high = k ? std::max(m.high, m.end[k]) : m.end[k];
    }
    for (uint32_t k : p.frame_literals) m.move(p.slots[k]);
    for (Program::Path& f : p.paths) m.move(f.head);
    const bool steps = move_steps(p, m);
    for (Program::Frame& f : p.frames) f.values = cell::context_values(context::cell_of(f.ctx));
    forget_fields(p);
    if (!steps && p.ok) make_steps(p);
    return true;
}

bool find_frames(Program& p) {
    if (p.active) return false;
    if (move_frames(p)) return p.ok;
    find_slots(p);
    for (const Program::Frame& f : p.frames)
        if (!f.values) return false;
    if (p.ok) make_steps(p);
    return p.ok;
}

void begin_session() {
    if (++session_id == 0) session_id = 1;
    session.clear();
    worklist.clear();
}

void visit_block(Program* p) {
    p->session = session_id;
    session.push_back(p);
    if (p->epoch != node::epoch) worklist.push_back(p);
}

void end_session() {
    while (!worklist.empty()) {
        Program* p = worklist.back();
        worklist.pop_back();
        settle(p);
    }
    // How the bodies with runs under way were framed: those runs keep it.
    std::vector<std::pair<Program*, uint8_t>> running_as;
    for (Program* p : session)
        if (p->epoch != node::epoch && p->active) running_as.emplace_back(p, uint8_t(p->framed | p->logs << 1));
    for (Program* p : session) {
        if (p->epoch == node::epoch) continue;
        p->ok = p->own_ok && (!p->active || !p->block);  // a block's frames and steps are its standing turn's (the head)
        p->framed = p->effects && !p->own_stores;
    }
    // Framed: effects of its own, or a call of a framed body.
    for (bool changed = true; changed;) {
        changed = false;
        for (Program* p : session) {
            if (p->framed) continue;
            for (const Program* q : p->callees) {
                if (q->framed) {
                    p->framed = changed = true;
                    break;
                }
            }
        }
    }
    // Logs: an unframed body with stores outside its frame, or one calling
    // such a body unframed.
    for (Program* p : session)
        if (p->epoch != node::epoch) p->logs = !p->framed && !p->block && !p->quiet_sets.empty();
    for (bool changed = true; changed;) {
        changed = false;
        for (Program* p : session) {
            if (p->logs || p->framed || p->block) continue;
            for (const Program* q : p->callees) {
                if (q->logs) {
                    p->logs = changed = true;
                    break;
                }
            }
        }
    }
    // A body with a run under way that holds runs on where its patch would
    // leave its code as the run has it; else it is refused at this epoch.
    for (auto [p, as] : running_as)
        if (p->ok) p->ok = as == uint8_t(p->framed | p->logs << 1) && patched_as_running(*p);
    // Keeps: a block whose own code observes nothing, calling bodies that
    // log and none that is framed or refused (a callee found refused below
    // undoes it).
    auto keeps_broken = [](const Program* p) {
        for (const Program* q : p->callees)
            if (q->framed || !q->ok) return true;
        return false;
    };
    for (Program* p : session) {
        if (p->epoch == node::epoch || !p->block) continue;
        p->keeps = !p->own_observes && !keeps_broken(p) &&
                   std::any_of(p->callees.begin(), p->callees.end(), [](const Program* q) { return q->logs; });
    }
    // Runs: compiled, and every callee runs, a framed one called where a
    // framed call may stand.
    for (bool changed = true; changed;) {
        changed = false;
        for (Program* p : session) {
            if (p->keeps && p->epoch != node::epoch && keeps_broken(p)) {
                p->keeps = false;
                changed = true;
            }
            if (!p->ok) continue;
            for (size_t k = 0; k < p->callees.size(); k++) {
                const Program* q = p->callees[k];
                if ((!q->ok && !p->block) || (calls_framed(*p, *q) && !p->calls[k].may_frame)) {
                    p->ok = false;
                    changed = true;
                    break;
                }
            }
        }
    }
    for (Program* p : session) {
        if (p->epoch == node::epoch || !p->ok || p->active) continue;  // a running one's patched already
        patch(*p);
        settle_calls(*p);
    }
    for (Program* p : session) {
        if (p->epoch == node::epoch) continue;
        p->unit = Program::Cost{};
        for (const Program::Cost& c : p->sites) grow(&p->unit, c);
        p->reach = p->peak;
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (Program* p : session)
            for (const Program* q : p->callees) changed |= grow(&p->unit, q->unit) | grow(&p->reach, q->reach);
    }
    for (Program* p : session) {
        p->epoch = node::epoch;
        p->need = room_needed(*p);
        find_slots(*p);
        if (p->block && p->ok) make_steps(*p);
    }
    session.clear();
}

}  // namespace internal

using namespace internal;

namespace {

void mark(Cell* first, Cell* end) { collector::mark_cells(first, end); }
void mark(std::vector<Cell>& cells) { mark(cells.data(), cells.data() + cells.size()); }

// What a program was made from and assumed: its cells, its blocks, the
// values it found its words holding (a callable compared by its bits when it
// is checked again must not be a freed node's new owner), its callees'
// functions (so that their programs live too). Not what it keeps of a run
// (the objects its paths found last, its flat steps' cells), which its next
// stamp finds again where a node was freed: a reactor a path read last is
// not kept past its last holder.
void mark_program(Program& p) {
    mark(&p.fn, &p.fn + 1);
    mark(p.pads), mark(p.literals), mark(p.entries);
    for (Program::Name& n : p.names) mark(&n.word, &n.word + 1), mark(&n.value, &n.value + 1);
    for (Program::Site& s : p.calls) mark(&s.word, &s.word + 1);
    for (Program::Branch& b : p.branches)
        for (Cell* c : {&b.word, &b.native, &b.then_block, &b.else_block}) mark(c, c + 1);
    for (Program::Block& k : p.blocks) collector::mark_series(&k.node);
    for (Program::Frame& f : p.frames) collector::mark_context_node(&f.ctx);
    for (Program* q : p.callees) mark(&q->fn, &q->fn + 1);
}

}  // namespace

// Nodes stay put but where a collection renumbers them, so the programs'
// cells stay good; the pointers a program found into buffers are found again
// when it is stamped, as a buffer's move or a node's release counts the epoch.
bool keep_programs(bool sweep) {
    const uint32_t now = memory::record.cycle + 1;
    if (sweep) {
        if (collector::renumbers() || programs.bytes > MAX_PROGRAM_BYTES) {
            forget();
            return false;
        }
        size_t kept = 0;
        for (Node n : programs.made) {
            Program* p = programs.by_node[n];
            if (!p) continue;
            if (p->traced == now) {
                programs.made[kept++] = n;
                continue;
            }
            programs.bytes -= p->bytes;
            delete p;
            programs.by_node[n] = nullptr;
        }
        programs.made.resize(kept);
        return false;
    }
    if (collector::renumbers()) return false;
    bool more = false;
    for (Program* p : retired) {
        if (p->traced == now) continue;
        p->traced = now;
        mark_program(*p);
        more = true;
    }
    for (Node n : programs.made) {
        Program* p = programs.by_node[n];
        if (!p || p->traced == now || (!p->active && !collector::is_kept(n))) continue;
        p->traced = now;
        mark_program(*p);
        more = true;
    }
    return more;
}

}  // namespace compiled
}  // namespace interp
}  // namespace zel
