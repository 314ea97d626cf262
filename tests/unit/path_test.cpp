// The path family and paren!: molds, forms, construction, conversion and
// the action rows they inherit.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/block.h"
#include "core/block_search.h"
#include "core/context.h"
#include "core/datatype.h"
#include "core/dispatch.h"
#include "core/path.h"
#include "core/stack.h"
#include "core/string.h"
#include "core/word.h"
#include "kernel/error_ids.h"
#include "core/typeset.h"
#include "test_support.h"
#include "test_values.h"

using namespace zel;
using test_support::raises;

namespace {

using test_values::formed;
using test_values::utf8_of;

// Makes a block with room for every cell, appends a copy of each one, then retypes the block, so
// the same helper also builds paths and parens.
Cell block_of(const std::vector<Cell>& cells, uint32_t type = T_BLOCK) {
    Cell b;
    block::write_cell(&b, int32_t(cells.size()));
    for (const Cell& c : cells) block::append_copy(&b, &c);
    cell::set_type(&b, type);
    return b;
}

Cell words_of(const std::vector<const char*>& names, uint32_t type = T_BLOCK) {
    std::vector<Cell> cells;
    for (const char* n : names) cells.push_back(word::intern(n));
    return block_of(cells, type);
}

// Molds v into a new string with a starting capacity of 16. Any limit other than INT_MAX is passed
// as a part cell, which stops the mold at that many characters; for example, a limit of 3 on a/b/c
// gives "a/b".
std::string molded(Cell v, int32_t limit = INT_MAX) {
    Cell buffer;
    string::write_cell(&buffer, 16);
    Cell part;
    cell::make_integer(&part, limit);
    actions::mold_dispatch(&v, &buffer, false, false, false, limit == INT_MAX ? nullptr : &part, limit, 0);
    return utf8_of(&buffer);
}

// Each path type adds its own mark when molded, while form always writes the bare a/b.
TEST(PathTest, PathsMoldWithTheirMarks) {
    const struct {
        uint32_t type;
        const char* expected;
    } cases[] = {
        {T_PATH, "a/b"},
        {T_LIT_PATH, "'a/b"},
        {T_SET_PATH, "a/b:"},
        {T_GET_PATH, ":a/b"},
    };
    for (const auto& c : cases) {
        Cell p = words_of({"a", "b"}, c.type);
        EXPECT_EQ(molded(p), c.expected);
        EXPECT_EQ(formed(p), "a/b");
    }
}

TEST(PathTest, PathElementsMoldAsThemselves) {
    // The paren, the get-word and the plain word each keep their own mold as elements inside the
    // path.
    Cell paren = words_of({"c", "d"}, T_PAREN);
    Cell get = word::intern("x");
    cell::set_type(&get, T_GET_WORD);
    Cell p = block_of({word::intern("a"), paren, get}, T_PATH);
    EXPECT_EQ(molded(p), "a/(c d)/:x");
    Cell from_index = words_of({"a", "b", "c"}, T_PATH);
    // Index 1 skips the head a, so the path molds from b onward.
    cell::set_series_index(&from_index, 1);
    EXPECT_EQ(molded(from_index), "b/c");
    // An empty path molds as empty text, with no mark at all.
    EXPECT_EQ(molded(words_of({}, T_PATH)), "");
    EXPECT_EQ(molded(words_of({"a", "b", "c"}, T_PATH), 3), "a/b");
}

TEST(PathTest, ParenMoldsInParenthesesAndFormsAsABlock) {
    Cell inner = words_of({"b"}, T_PAREN);
    Cell p = block_of({word::intern("a"), inner}, T_PAREN);
    EXPECT_EQ(molded(p), "(a (b))");
    EXPECT_EQ(formed(p), "a b");
}

TEST(PathTest, SelfContainingValuesMoldWithAMark) {
    Cell p = words_of({"a"}, T_PAREN);
    // Appending the paren to itself makes the mold meet it again; the repeat shows as (...) inside
    // a paren and as ... in a path.
    block::append_copy(&p, &p);
    EXPECT_EQ(molded(p), "(a (...))");
    Cell path = words_of({"a"}, T_PATH);
    block::append_copy(&path, &path);
    EXPECT_EQ(molded(path), "a/...");
}

TEST(PathTest, MakeAPath) {
    Cell type;
    datatype::write_cell(&type, T_PATH);
    Cell zero;
    cell::make_integer(&zero, 0);
    // path::make answers a pointer, and the cell it points to is copied out.
    Cell made = *path::make(&type, &zero, T_PATH);
    EXPECT_EQ(cell::type(&made), T_PATH);
    // An integer spec of 0 gives an empty path that still has room reserved.
    EXPECT_EQ(block::buffer_length(&made), 0u);
    EXPECT_GE(node::buffer(cell::series_node(&made))->size, 16u);

    Cell spec = words_of({"a", "b"});
    Cell from_block = *path::make(&type, &spec, T_SET_PATH);
    EXPECT_EQ(molded(from_block), "a/b:");

    Cell sized;
    cell::make_float(&sized, 4.7);
    EXPECT_GE(node::buffer(cell::series_node(path::make(&type, &sized, T_PATH)))->size, 4 * 16u);

    // A datatype given as the spec is not an accepted spec and raises bad-make-arg.
    EXPECT_TRUE(raises(Err::script_bad_make_arg, [&] { path::make(&type, &type, T_PATH); }));
}

TEST(PathTest, ToAPath) {
    Cell type;
    datatype::write_cell(&type, T_PATH);
    Cell spec = words_of({"f"});
    // The context is made from the words [f] and then given the object cell as its owner.
    Node ctx = context::make(&spec, false, true, context::KIND_OBJECT);
    Cell object{T_OBJECT, ctx, 1, 0};
    *context::owner_of(ctx) = object;
    // Converting an object gives a one-element path whose element is that same object.
    Cell from_object = *path::to(&type, &object, T_PATH);
    ASSERT_EQ(block::buffer_length(&from_object), 1u);
    EXPECT_EQ(cell::type(block::cell_at(&from_object, 0)), T_OBJECT);
    EXPECT_EQ(cell::word_context(block::cell_at(&from_object, 0)), ctx);

    Cell set;
    typeset::init_empty(&set);
    typeset::set_bit(&set, T_WORD);
    // A typeset becomes the single element, and the result takes the type asked for: lit-path.
    Cell from_typeset = *path::to(&type, &set, T_LIT_PATH);
    EXPECT_EQ(cell::type(&from_typeset), T_LIT_PATH);
    EXPECT_EQ(cell::type(block::cell_at(&from_typeset, 0)), T_TYPESET);

    // A block [f] converted to a get-path molds as :f.
    Cell from_block = *path::to(&type, &spec, T_GET_PATH);
    EXPECT_EQ(molded(from_block), ":f");
}

// The rows as registered: paths have no sort, random or trim; a paren has
// every block! action; the other path types take path!'s row.
TEST(PathTest, InheritedRows) {
    const ActionRow& block = types::row(T_BLOCK);
    const ActionRow& path = types::row(T_PATH);
    const ActionRow& paren = types::row(T_PAREN);
    EXPECT_EQ(path.sort, nullptr);
    EXPECT_EQ(path.random, nullptr);
    EXPECT_EQ(path.trim, nullptr);
    EXPECT_EQ(path.find, block::find);
    EXPECT_EQ(path.select, block::select);
    EXPECT_EQ(path.put, block::put);
    EXPECT_EQ(path.eval_path, block::eval_path);
    EXPECT_EQ(path.copy, block::copy);
    EXPECT_EQ(path.mold, path::mold);
    EXPECT_EQ(paren.sort, block::sort);
    EXPECT_EQ(paren.random, block.random);
    EXPECT_EQ(paren.trim, block.trim);
    EXPECT_EQ(paren.form, block.form);
    EXPECT_EQ(paren.mold, paren::mold);
    // The other path types share path!'s form, make and find, have no sort, and each keeps a mold
    // of its own.
    for (uint32_t t : {T_LIT_PATH, T_SET_PATH, T_GET_PATH}) {
        const ActionRow& row = types::row(t);
        EXPECT_EQ(row.form, path::form);
        EXPECT_EQ(row.make, path::make);
        EXPECT_EQ(row.find, block::find);
        EXPECT_EQ(row.sort, nullptr);
        EXPECT_NE(row.mold, path::mold);
    }
}

// A path and a lit-path with the same words match only under OP_WORD_MATCH.
TEST(PathTest, PathAndLitPathCompareOnlyUnderWordMatching) {
    Cell p = words_of({"a", "b"}, T_PATH), lit = words_of({"a", "b"}, T_LIT_PATH);
    EXPECT_TRUE(actions::compare(&p, &lit, actions::OP_WORD_MATCH));
    EXPECT_FALSE(actions::compare(&p, &lit, actions::OP_EQUAL));
}

TEST(PathTest, PushSetsTheType) {
    Cell c = words_of({"a"});
    // push retypes both the source cell and the pushed copy to paren; the pop takes the copy off
    // the stack again.
    Cell* pushed = paren::push(&c);
    EXPECT_EQ(cell::type(pushed), T_PAREN);
    EXPECT_EQ(cell::type(&c), T_PAREN);
    stack::pop(1);
    Cell empty;
    // write_cell with 3 gives a path with nothing in it: length 0.
    path::write_cell(&empty, 3);
    EXPECT_EQ(cell::type(&empty), T_PATH);
    EXPECT_EQ(block::buffer_length(&empty), 0u);
}

}  // namespace
