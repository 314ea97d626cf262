// The carried heap (see boot_made.h): its writer, for the build's second
// stage, and its reader, for start-up. One file holds both, so the layout
// has one home.
//
// Layout, 32-bit little-endian words:
//   magic, version,
//   the marks (node mark after boot_modules, replay range),
//   the last class id, the private context's node, the error module's
//   kept cells (its catalog, prototype, state, spare error and spare stack
//   block: 4 words each), the bound natives' and actions' root
//   indexes (count, then the table), the routine table's entry count,
//   the global context's look-up index (the words it covers, its slot
//   count, then the slots), the run count, then each run: its length in
//   bytes and its segments (put_run), which hold its buffers in node order,
//   each as a frame lays it (header with the carried flags and its node,
//   data area, spare word), the bytes outside head and tail zero.
#include "console/boot_made.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "console/input.h"
#include "core/block.h"
#include "core/context.h"
#include "core/exits.h"
#include "core/native.h"
#include "core/object.h"
#include "core/roots.h"
#include "core/routine.h"
#include "core/runtime_words.h"
#include "core/stack.h"
#include "core/support.h"
#include "core/symbol.h"
#include "core/error.h"
#include "core/handle.h"
#include "interpreter/eval.h"
#include "io/lexer.h"
#include "kernel/boot.h"
#include "kernel/collector.h"
#include "kernel/memory.h"
#include "kernel/os.h"
#include "kernel/print.h"
#include "kernel/runtime.h"
#include "kernel/temp_roots.h"
#include "library/library.h"
#include "library/system_values.h"
#include "platform/pages.h"

namespace zel {
namespace boot_made {

Marks marks;

namespace {

constexpr uint32_t MAGIC = 0x44414D5A;  // "ZMAD"
constexpr uint32_t VERSION = 4;

// A run of buffers is laid into one frame: well below the largest frame.
constexpr uint32_t RUN_LIMIT = FIRST_SERIES_FRAME;

// What a series carries of its flags: what it is, not where or how it was
// allocated nor what the evaluator made of it as code.
constexpr uint32_t CARRIED_FLAGS = SER_UNIT_MASK | SER_LIBRARY | SER_COMPLEMENT | SER_OWNED | SER_SLOTS | SER_WORDS | SER_TABLE;

// What start-up writes from the process's environment: the writer clears
// it, so that no state of the build machine is carried, and start-up runs
// the hooks, each as the library's sources do it. The view platform's init
// made the one screen face, whose size alone is the terminal's: the face is
// carried with no size, and the hook sets the size as init made it, quietly
// (a face made with it has no change to report). Making the face again
// cost 170,000 instructions, a twentieth of a start.
constexpr char SCRUB[] =
    "system/script/args: none system/options/boot: none system/options/args: none "
    "set-quiet in system/options 'path none system/options/cache: none "
    "set-quiet in first system/view/screens 'size 0x0";
// The argument vector is appended to HOOKS; HOOKS_AFTER runs next.
constexpr char HOOKS[] = "system/script/args: quote";
constexpr char HOOKS_AFTER[] =
    "extract-boot-args "
    "set-quiet in system/options 'path get-current-dir "
    "modify system/options/path 'owned reduce [system/options in system/options 'path] "
    "system/options/cache: cache-folder "
    "set-quiet in first system/view/screens 'size system/view/platform/get-screen-size 0";

void run(const char* what, const char* text, size_t length, const Cell* appended) {
    library::run_at_startup(what, "", [&] {
        Cell code = lexer::load_text(text, length);
        *stack::top() = code;
        if (appended) block::append_copy(&code, appended);
        context::bind(&code, library::private_context(), false);
        interp::eval(words::word(words::W_tag_anon), &code, false);
    });
}

// ---- writing ------------------------------------------------------------------------

struct Out {
    std::string bytes;
    void word(uint32_t w) { bytes.append(reinterpret_cast<const char*>(&w), 4); }
    void raw(const void* p, size_t n) {
        bytes.append(static_cast<const char*>(p), n);
        bytes.append((4 - n % 4) % 4, '\0');
    }
};

// A run's long stretches of zeroes (the room of large blocks and strings)
// are not written: start-up lays the run over fresh pages, which are zero
// already. The run is its length, its segment count, then each segment:
// the count of bytes to copy, the bytes, and the count of zero bytes after
// them. Stretches are whole 8-byte words, as every buffer is.
constexpr size_t ZERO_STRETCH = 512;

void put_run(Out* out, const std::string& run) {
    auto zero_word = [&](size_t at) {
        uint64_t w;
        std::memcpy(&w, run.data() + at, 8);
        return w == 0;
    };
    struct Segment {
        size_t from, copy, zeros;
    };
    std::vector<Segment> segments{{0, 0, 0}};
    for (size_t at = 0; at < run.size();) {
        size_t end = at;
        while (end < run.size() && zero_word(end)) end += 8;
        if (end - at >= ZERO_STRETCH || end == run.size()) {
            segments.back().zeros = end - at;
            if (end < run.size()) segments.push_back({end, 0, 0});
            at = end;
        } else {
            at = end == at ? at + 8 : end;
            segments.back().copy = at - segments.back().from;
        }
    }
    out->word(uint32_t(run.size()));
    out->word(uint32_t(segments.size()));
    for (const Segment& s : segments) {
        out->word(uint32_t(s.copy));
        out->raw(run.data() + s.from, s.copy);
        out->word(uint32_t(s.zeros));
    }
}

[[noreturn]] void refuse(const char* what) {
    print::Arg line[2] = {print::Arg::cstring("*** The carried heap cannot hold "), print::Arg::cstring(what)};
    print::values_line(2, line);
    runtime::at_exit(exits::UNCAUGHT_STATUS);
}

void check_cells(const SeriesBuffer* b) {
    const Cell* c = series::cells(b);
    for (uint32_t i = 0, n = series::length(b); i < n; i++) {
        switch (cell::type(c + i)) {
        case T_HANDLE:  // the null handle (null-handle) is a constant; any other names a window or file of one process
            if (handle::kind_of(c + i) != handle::NONE || handle::value_of(c + i)) refuse("a handle!");
            break;
        case T_IMAGE: refuse("an image!");
        case T_PORT: refuse("a port!");
        default: break;
        }
    }
}

bool in_use(Node n, SeriesBuffer** out) {
    uint32_t frame = (n - 1) / NODE_FRAME_NODES;
    if (!node::frame_slots[frame]) return false;
    SeriesBuffer* b = node::slot(n);
    if (!b || !(b->flags & SER_IN_USE)) return false;
    *out = b;
    return true;
}

// ---- reading ------------------------------------------------------------------------

struct In {
    const uint8_t* p;
    const uint8_t* end;
    uint32_t word() {
        if (end - p < 4) stale();
        uint32_t w;
        std::memcpy(&w, p, 4);
        p += 4;
        return w;
    }
    const uint8_t* raw(uint32_t n) {
        uint32_t padded = (n + 3) & ~3u;
        if (uint32_t(end - p) < padded) stale();
        const uint8_t* at = p;
        p += padded;
        return at;
    }
    [[noreturn]] static void stale() {
        print::Arg line[1] = {print::Arg::cstring("*** Start-up error in the carried heap: it was not made for this program")};
        print::values_line(1, line);
        runtime::at_exit(exits::UNCAUGHT_STATUS);
    }
};

}  // namespace

std::string write() {
    run("the carried heap's writer", SCRUB, sizeof SCRUB - 1, nullptr);
    *const_cast<Cell*>(boot::value_at(library::BOOT_SOURCES)) = statics::none_cell;
    *const_cast<Cell*>(boot::value_at(library::BOOT_ROUTINE_SPECS)) = statics::none_cell;
    stack::reg.top = stack::reg.bottom;
    collector::collect();

    Out out;
    out.word(MAGIC);
    out.word(VERSION);
    out.word(marks.nodes_after_modules);
    out.word(marks.replay_first);
    out.word(marks.replay_end);
    out.word(object::last_class_id());
    out.word(library::private_context());
    out.raw(error::kept_cells(), error::KEPT_CELLS * sizeof(Cell));
    uint32_t bound_count;
    uint32_t* bound = native::bound_root_table(&bound_count);
    out.word(bound_count);
    out.raw(bound, bound_count * sizeof(uint32_t));
    out.word(routine::table.count);
    uint32_t words;
    const std::vector<uint32_t>& slots = context::carried_index(&words);
    out.word(words);
    out.word(uint32_t(slots.size()));
    out.raw(slots.data(), slots.size() * sizeof(uint32_t));

    // The buffers as frames lay them, in runs that each fit a frame: the
    // bytes outside head and tail are zero, as in a fresh frame.
    std::vector<std::string> runs(1);
    for (Node n = 1, mark = node::high_mark(); n < mark; n++) {
        SeriesBuffer* b;
        // A buffer outside the frames is C++'s own scratch, made again on use.
        if (!in_use(n, &b) || (b->flags & SER_FIXED)) continue;
        if ((b->flags & SER_BIG) || b->size + BUFFER_OVERHEAD >= RUN_LIMIT) refuse("a series of a frame's size");
        if (series::unit(b) == sizeof(Cell)) check_cells(b);
        // The root block's room is the count of values a start from the
        // sources keeps; carried, it holds a few hundred and grows as any
        // block when more are kept.
        uint32_t size = n == roots::block_node ? std::max<uint32_t>(b->tail, sizeof(Cell)) : b->size;
        if (runs.back().size() + size + BUFFER_OVERHEAD > RUN_LIMIT) runs.emplace_back();
        SeriesBuffer header{(b->flags & CARRIED_FLAGS) | SER_IN_USE | SER_ALLOCATED, n, size, b->head, b->tail};
        std::string& run = runs.back();
        run.append(reinterpret_cast<const char*>(&header), sizeof header);
        run.append(b->head, '\0');
        run.append(reinterpret_cast<const char*>(series::head_ptr(b)), b->tail - b->head);
        run.append(size - b->tail + BUFFER_OVERHEAD - sizeof header, '\0');
    }
    out.word(uint32_t(runs.size()));
    for (const std::string& run : runs) put_run(&out, run);
    return out.bytes;
}

void load(const uint8_t* image, uint32_t size) {
    pages::prefault_read(image, size);
    In in{image, image + size};
    if (in.word() != MAGIC || in.word() != VERSION) In::stale();
    Marks m;
    m.nodes_after_modules = in.word();
    m.replay_first = in.word();
    m.replay_end = in.word();
    if (m.nodes_after_modules != node::high_mark()) In::stale();
    uint32_t class_id = in.word();
    Node private_ctx = in.word();
    Cell error_cells[error::KEPT_CELLS];
    std::memcpy(error_cells, in.raw(sizeof error_cells), sizeof error_cells);
    uint32_t bound_count;
    uint32_t* bound = native::bound_root_table(&bound_count);
    if (in.word() != bound_count) In::stale();
    std::memcpy(bound, in.raw(bound_count * sizeof(uint32_t)), bound_count * sizeof(uint32_t));
    uint32_t routines = in.word();
    uint32_t index_words = in.word(), index_count = in.word();
    auto index_slots = reinterpret_cast<const uint32_t*>(in.raw(index_count * uint32_t(sizeof(uint32_t))));

    // Every node start-up made so far is either carried or died while the
    // library loaded.
    memory::Placing placing{m.nodes_after_modules, 1};
    memory::begin_placing(&placing);
    for (uint32_t runs = in.word(); runs > 0; runs--) {
        uint32_t length = in.word();
        uint8_t* to = memory::carve_run(length);
        if (!to) In::stale();
        uint32_t at = 0;
        for (uint32_t segments = in.word(); segments > 0; segments--) {
            uint32_t copy = in.word();
            if (copy > length - at) In::stale();
            std::memcpy(to + at, in.raw(copy), copy);
            at += copy;
            uint32_t zeros = in.word();
            if (zeros > length - at) In::stale();
            memory::clear_placed(&placing, to + at, zeros);
            at += zeros;
        }
        if (at != length || !memory::place_run(to, length, &placing)) In::stale();
    }
    memory::end_placing(&placing);

    object::set_last_class_id(class_id);
    library::adopt_private_context(private_ctx);
    error::adopt(error_cells);
    context::forget_indexes();
    context::adopt_index(index_slots, index_count, index_words);

    // The routines' table entries and the console's terminal: made again,
    // the root block holding the routines already.
    runtime::booting = false;
    roots::replay(m.replay_first);
    console_input::bind();
    library::bind_routines();
    // A routine cell names its table entry by index: the replay must have
    // entered every routine the library met, in the same order.
    if (roots::replay(0) != m.replay_end || routine::table.count != routines) In::stale();
    collector::state.enabled = true;

    Cell args = system_values::arguments();
    temp_roots::Hold hold(&args);
    run("the start-up hooks", HOOKS, sizeof HOOKS - 1, &args);
    run("the start-up hooks", HOOKS_AFTER, sizeof HOOKS_AFTER - 1, nullptr);
}

bool chosen() {
    if (!runtime::record.made_image) return false;
    char value[2] = {};
    return !(os::get_env("ZEL_BOOT_SOURCES", value, sizeof value) == 1 && value[0] == '1');
}

}  // namespace boot_made
}  // namespace zel
