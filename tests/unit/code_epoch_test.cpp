// The code epoch (node::epoch): counted by every writer that can break what
// a compiled program assumes of a block that ran as code or of a word
// holding a callable or op!, and by nothing else, so that loops writing data
// and numbers keep their programs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/block.h"
#include "core/context.h"
#include "kernel/buffer.h"
#include "kernel/memory.h"
#include "test_values.h"

using namespace zel;

namespace {

using test_values::integer;

// A block of n integers, its buffer marked as the evaluator marks code.
Cell marked_block(uint32_t n, uint32_t marks) {
    std::vector<Cell> cells;
    for (uint32_t i = 0; i < n; i++) cells.push_back(integer(int32_t(i)));
    Cell b = test_values::block_of(cells);
    node::buffer(cell::series_node(&b))->flags |= marks;
    return b;
}

SeriesBuffer* buffer_of(const Cell& b) { return node::buffer(cell::series_node(&b)); }

struct Writer {
    std::string name;
    std::function<void(Cell&)> write;
};

// Each way a block's cells or extent change outside the actions.
const std::vector<Writer>& writers() {
    static const std::vector<Writer> all = {
        {"writable cells", [](Cell& b) { series::writable_cells(buffer_of(b))[0] = integer(9); }},
        {"append slot", [](Cell& b) { *series::append_slot(buffer_of(b)) = integer(9); }},
        {"reserve", [](Cell& b) { series::reserve(buffer_of(b), sizeof(Cell)); }},
        {"truncate", [](Cell& b) { block::truncate_at(&b, 1); }},
        {"remove last", [](Cell& b) { block::remove_last(&b); }},
        {"buffer clear", [](Cell& b) { buffer::clear(cell::series_node(&b)); }},
        {"buffer length", [](Cell& b) { buffer::set_length(cell::series_node(&b), 2); }},
        {"buffer remove", [](Cell& b) { buffer::remove_at(cell::series_node(&b), 0, sizeof(Cell)); }},
        {"growth", [](Cell& b) { series::expand(buffer_of(b), 0); }},
    };
    return all;
}

TEST(CodeEpoch, EveryWriterOfACodeBlockCountsAndDropsItsMarks) {
    for (uint32_t marks : {uint32_t(SER_RAN), uint32_t(SER_RULES), uint32_t(SER_COMPILED)}) {
        for (const Writer& w : writers()) {
            Cell b = marked_block(3, marks);
            uint64_t before = node::epoch, changes = node::compiled_changes;
            w.write(b);
            EXPECT_GT(node::epoch, before) << w.name << ", marks " << marks;
            EXPECT_EQ(buffer_of(b)->flags & series::SER_CODE_MARKS, 0u) << w.name;
            // A change of a block a compiled program read is told apart from
            // its being marked again by a later compile.
            if (marks == SER_COMPILED) {
                EXPECT_GT(node::compiled_changes, changes) << w.name;
            }
        }
    }
}

TEST(CodeEpoch, WritersOfDataBlocksCountNothing) {
    for (const Writer& w : writers()) {
        Cell b = marked_block(3, 0);
        uint64_t before = node::epoch;
        w.write(b);
        EXPECT_EQ(node::epoch, before) << w.name;
    }
}

// A growth that moves a buffer counts where forms and programs may point
// into it (a context's values and words; code, whose marks the writers
// test above); the move of a data block, a string or a binary counts
// nothing, so that blocks and text built in a loop keep them.
TEST(CodeEpoch, OnlyMovesOfContextsCount) {
    struct Case {
        const char* name;
        Node node;
        bool counts;
    };
    Node ctx = context::create(1, false, false, 0, context::KIND_OBJECT);
    Node copy = context::create(1, false, false, ctx, context::KIND_OBJECT);
    Cell block = test_values::block_of({integer(1)});
    const Case cases[] = {{"values", cell::context_values(context::cell_of(ctx)), true},
                          {"words", context::symbols_node(context::cell_of(ctx)), true},
                          {"copied words", context::symbols_node(context::cell_of(copy)), true},
                          {"data block", cell::series_node(&block), false},
                          {"bytes", series::new_bytes(16), false},
                          {"wide text", series::new_units(8, 2), false}};
    for (const Case& c : cases) {
        SeriesBuffer* was = node::buffer(c.node);
        uint64_t before = node::epoch;
        series::expand(was, 0);
        ASSERT_NE(node::buffer(c.node), was) << c.name;
        EXPECT_EQ(node::epoch != before, c.counts) << c.name;
    }
}

// A store over a word's value counts when it replaces one a form calls or
// applies; anything over numbers, series, objects and unset counts nothing.
TEST(CodeEpoch, StoresOverCallablesAndOperatorsCount) {
    struct Case {
        uint32_t old_type, new_type;
        bool counts;
    };
    const Case cases[] = {
        {T_INTEGER, T_INTEGER, false}, {T_INTEGER, T_FLOAT, false},   {T_UNSET, T_BLOCK, false},
        {T_STRING, T_UNSET, false},    {T_OBJECT, T_INTEGER, false},   {T_INTEGER, T_FUNCTION, false},
        {T_UNSET, T_OP, false},        {T_FUNCTION, T_INTEGER, true},  {T_NATIVE, T_NATIVE, true},
        {T_ACTION, T_NONE, true},      {T_ROUTINE, T_FUNCTION, true}, {T_OP, T_OP, true},
    };
    Node ctx = context::create(1, false, false, 0, context::KIND_OBJECT);
    Cell word = test_values::word_of("code-epoch-word");
    for (const Case& c : cases) {
        *context::slot(ctx, context::find_or_add(ctx, &word)) = Cell{c.old_type, 0, 0, 0};
        Cell value{c.new_type, 0, 0, 0};
        uint64_t before = node::epoch;
        context::put(ctx, &word, &value);
        EXPECT_EQ(node::epoch != before, c.counts) << c.old_type << " over " << c.new_type;
    }
}

}  // namespace
