// Contexts: making, lookup and growth with spellings, reading and assigning
// words with their errors, object fields, values on the value stack, binding.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/block.h"
#include "core/context.h"
#include "core/hashtable.h"
#include "core/cycles.h"
#include "core/roots.h"
#include "core/runtime_words.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "core/type_groups.h"
#include "core/word.h"
#include "kernel/boot.h"
#include "kernel/memory.h"
#include "test_values.h"

using namespace zel;

namespace {

using test_values::at;
using test_values::block_of;
using test_values::integer;
using test_values::name_of;
using test_values::Raised;
using test_values::raised;
using test_values::word_of;

using ContextTest = ::testing::Test;

// ---- small builders -----------------------------------------------------------------

Cell nested(uint32_t type, const std::vector<Cell>& cells) {
    // Builds an ordinary block of the cells and then changes only its type, so parens, paths and
    // hashes get the same cells and series as a block would.
    Cell b = block_of(cells);
    cell::set_type(&b, type);
    return b;
}

// Reads word_count again on each pass and collects each word's spelling in position order, so the
// result lists the context's words as they are numbered.
std::vector<std::string> names(Node ctx) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < context::word_count(context::cell_of(ctx)); i++)
        out.push_back(name_of(cell::word_symbol(context::word_at(context::cell_of(ctx), int32_t(i)))));
    return out;
}

// A new object context of the spec's words, owned by an object whose
// change-handler word is handler.
Node object_context(const std::vector<Cell>& spec, uint32_t handler = 0) {
    // The second argument, false here, is the one the stack-frame tests pass as true; with false
    // the context gets its own values series, which the field tests below write into.
    Cell b = block_of(spec);
    // make leaves the owner unset (see MakeTakesTheWordsOfASpec), so the owner cell is filled in
    // next; its last field carries the handler that AssigningAFieldTellsAnOwnerWithAHandler relies
    // on.
    Node ctx = context::make(&b, false, true, context::KIND_OBJECT);
    *context::owner_of(ctx) = Cell{T_OBJECT, ctx, 1, handler};
    return ctx;
}

// ---- making -----------------------------------------------------------------------------

TEST_F(ContextTest, MakeTakesTheWordsOfASpec) {
    // The spec mixes word kinds: the set-word e and the integer 5 are not taken, while the
    // refinement, get-word and lit-word are, so six of the eight cells become words.
    Cell spec = block_of({word_of("a"), word_of("b"), word_of("c", T_REFINEMENT), word_of("e", T_SET_WORD),
                          word_of("d"), integer(5), word_of("f", T_GET_WORD), word_of("g", T_LIT_WORD)});
    Node ctx = context::make(&spec, false, false, context::KIND_FUNCTION);
    EXPECT_EQ(names(ctx), (std::vector<std::string>{"a", "b", "c", "d", "f", "g"}));
    const Cell* cc = context::cell_of(ctx);
    EXPECT_EQ(cell::type(cc), uint32_t(T_CONTEXT));
    EXPECT_EQ(context::kind_of(cc), uint32_t(context::KIND_FUNCTION));
    // There is one value slot per word here: six words give a values series of length 6.
    EXPECT_EQ(series::length(node::buffer(cell::context_values(cc))), 6u);
    // make does not fill the owner; object_context sets it afterwards.
    EXPECT_EQ(cell::type(context::owner_of(ctx)), uint32_t(T_UNSET));
    // Each word cell is bound back to the new context at its own position, and its slot starts
    // unset.
    for (int32_t i = 0; i < 6; i++) {
        const Cell* w = context::word_at(cc, i);
        EXPECT_EQ(cell::word_context(w), ctx);
        EXPECT_EQ(cell::word_index(w), i);
        EXPECT_EQ(cell::type(context::slot(ctx, i)), uint32_t(T_UNSET));
    }
}

// The refinement counts as a word, so a b /c d gives four words in spec order.
TEST_F(ContextTest, MakeOfTheSpecABRefinementCDGivesFourWords) {
    Cell spec = block_of({word_of("a"), word_of("b"), word_of("c", T_REFINEMENT), word_of("d")});
    Node ctx = context::make(&spec, false, false, context::KIND_FUNCTION);
    EXPECT_EQ(names(ctx), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// A word repeated under the same spelling is taken once, where first met;
// another spelling is a word of its own. Every word is found again under its
// spelling, however many words the spec has (a table grown while it was
// filled included).
TEST_F(ContextTest, MakeTakesEachSpellingOnceAndFindsEveryWord) {
    // spec lists the spellings fed to make, and words lists the words expected in their order.
    struct Case {
        std::vector<std::string> spec, words;
    };
    std::vector<Case> cases = {
        {{"a", "b", "a", "B", "b"}, {"a", "b", "B"}},
        {{"x", "x", "x"}, {"x"}},
    };
    // For each n the spec is w0 through w(n-1) followed by a repeat of w0, so the expected words
    // are every spelling but the last; with n = 12 that is 13 spellings and 12 words.
    for (uint32_t n : {12u, 13u, 32u, 33u, 80u}) {
        Case c;
        for (uint32_t i = 0; i < n; i++) c.spec.push_back("w" + std::to_string(i));
        c.spec.push_back("w0");
        c.words.assign(c.spec.begin(), c.spec.end() - 1);
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec.size());
        std::vector<Cell> cells;
        for (const std::string& name : c.spec) cells.push_back(word_of(name.c_str()));
        Cell spec = block_of(cells);
        // This context is made with the on-stack argument true; its word table still answers
        // lookups.
        Node ctx = context::make(&spec, true, false, context::KIND_FUNCTION);
        EXPECT_EQ(names(ctx), c.words);
        for (uint32_t i = 0; i < c.words.size(); i++) {
            Cell w = word_of(c.words[i].c_str());
            // An exact-case lookup (false) must answer each word's first position, i, even after
            // the table has grown.
            EXPECT_EQ(context::lookup_word(ctx, cell::word_symbol(&w), false), int32_t(i));
        }
    }
}

// Each case sets one header property alone, so a wrong bit is caught on its own.
TEST_F(ContextTest, CreateSetsTheHeaderFlags) {
    struct Case {
        bool on_stack, self;
        uint32_t kind;
    };
    for (const Case& k : {Case{false, false, 0}, Case{true, false, 1}, Case{false, true, 2}}) {
        // Creates a context with no words and no source context (the fourth argument 0) and checks
        // that the header reflects the flags passed in.
        Node ctx = context::create(0, k.on_stack, k.self, 0, k.kind);
        const Cell* cc = context::cell_of(ctx);
        EXPECT_EQ(context::kind_of(cc), k.kind);
        EXPECT_EQ(context::is_on_stack(cc), k.on_stack);
        EXPECT_EQ((cc->header & HDR_SELF) != 0, k.self);
        // A context on the stack has no values series of its own; any other context has one.
        EXPECT_EQ(context::has_values(cc), !k.on_stack);
        if (!k.on_stack) {
            EXPECT_EQ(series::length(node::buffer(cell::context_values(cc))), 1u);  // raised to one word
        }
    }
}

// Clones an object's context and checks that the copy is separate from the original in its
// bindings, its values and its later growth.
TEST_F(ContextTest, CloneRebindsTheWordsAndStartsUnset) {
    Node ctx = object_context({word_of("x"), word_of("y")});
    cell::make_integer(context::slot(ctx, 0), 7);
    Cell object = *context::owner_of(ctx);
    Node copy = context::clone(&object, context::KIND_OBJECT);
    EXPECT_NE(copy, ctx);
    EXPECT_EQ(cell::object_context(&object), copy);
    EXPECT_EQ(names(copy), names(ctx));
    EXPECT_EQ(cell::word_context(context::word_at(context::cell_of(copy), 1)), copy);
    EXPECT_EQ(cell::word_context(context::word_at(context::cell_of(ctx), 1)), ctx);
    // The copy's slots start unset even though the original's first slot holds 7, and the original
    // keeps its value.
    EXPECT_EQ(cell::type(context::slot(copy, 0)), uint32_t(T_UNSET));
    EXPECT_EQ(cell::get_int(context::slot(ctx, 0)), 7);
    // clone sets HDR_SELF on the copy.
    EXPECT_TRUE(context::cell_of(copy)->header & HDR_SELF);
    Cell z = word_of("z");
    // Adding z to the copy must leave the original at two words, which shows that the word lists
    // are not shared.
    context::find_or_add(copy, &z);
    EXPECT_EQ(names(ctx).size(), 2u);  // the copy's words are its own
}

// ---- lookup and growth --------------------------------------------------------------------

TEST_F(ContextTest, LookupByExactOrAnySpelling) {
    // The context holds only the lower-case spelling; the upper-case one is interned but not
    // added.
    Node ctx = object_context({word_of("look-h6")});
    uint32_t lower = symbol::intern("look-h6"), upper = symbol::intern("LOOK-H6");
    // With false the spelling must match exactly, so the upper-case symbol misses; with true any
    // case matches and finds position 0.
    EXPECT_EQ(context::lookup_word(ctx, lower, false), 0);
    EXPECT_EQ(context::lookup_word(ctx, upper, false), -1);
    EXPECT_EQ(context::lookup_word(ctx, upper, true), 0);
    // The -5 shows that lookup_word_in writes added even though it returns -1.
    int32_t added = -5;
    // On a miss, lookup_word_in still returns -1 but appends the word under the caller's spelling
    // and reports its new position, 1, through added.
    EXPECT_EQ(context::lookup_word_in(ctx, upper, false, &added), -1);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(cell::word_symbol(context::word_at(context::cell_of(ctx), 1)), upper);
    // The second call finds the spelling it just added at position 1.
    EXPECT_EQ(context::lookup_word_in(ctx, upper, false, &added), 1);
}

TEST_F(ContextTest, FindOrAddAppendsAValueUnlessOnTheStack) {
    Node ctx = object_context({word_of("p")});
    // This is the values length before anything is added; only a word that is really appended may
    // grow it.
    uint32_t values = series::length(node::buffer(cell::context_values(context::cell_of(ctx))));
    Cell q = word_of("q"), big_p = word_of("P");
    // find_or_add matches P to p under any case and answers 0 without adding.
    EXPECT_EQ(context::find_or_add(ctx, &big_p), 0);
    // q is new, so it is appended at 1 and the values series grows by exactly one.
    EXPECT_EQ(context::find_or_add(ctx, &q), 1);
    EXPECT_EQ(series::length(node::buffer(cell::context_values(context::cell_of(ctx)))), values + 1);

    // This is an on-stack function context with no values series; find_or_add puts q at 0 and
    // still allocates no values.
    Node fn = context::create(1, true, false, 0, context::KIND_FUNCTION);
    EXPECT_EQ(context::find_or_add(fn, &q), 0);
    EXPECT_EQ(cell::context_values(context::cell_of(fn)), 0u);
}

TEST_F(ContextTest, PutAndCollectSetWords) {
    Node ctx = object_context({word_of("m")});
    Cell m = word_of("m"), n = word_of("n"), one = integer(1), two = integer(2);
    // put adds n because it is absent, then stores into the slot of the new word.
    context::put(ctx, &n, &one);
    EXPECT_EQ(cell::get_int(context::slot(ctx, context::lookup_word(ctx, cell::word_symbol(&n), true))), 1);
    // A second put on n overwrites its slot, and a put on m writes m's existing slot 0.
    context::put(ctx, &n, &two);
    context::put(ctx, &m, &one);
    EXPECT_EQ(cell::get_int(context::slot(ctx, 1)), 2);
    EXPECT_EQ(cell::get_int(context::slot(ctx, 0)), 1);

    // The body holds set-words m, o and r, the plain word k, which is never collected, and an
    // integer.
    Cell body = block_of({word_of("m", T_SET_WORD), word_of("k"), word_of("o", T_SET_WORD), integer(3),
                          word_of("r", T_SET_WORD)});
    cell::set_series_index(&body, 1);  // from the second cell: m: is not collected (present anyway)
    // true reports that words were added: o and r are appended after the existing m and n.
    EXPECT_TRUE(context::collect_set_words(ctx, &body));
    EXPECT_EQ(names(ctx), (std::vector<std::string>{"m", "n", "o", "r"}));
    // Nothing new is left to collect, so the second call returns false.
    EXPECT_FALSE(context::collect_set_words(ctx, &body));
    cell::set_series_index(&body, 99);  // past the tail: clamped, nothing to do
    EXPECT_FALSE(context::collect_set_words(ctx, &body));
}

// A context made for few words gets its table's buckets only when the table
// is searched or past hashtable::LAZY_WORDS: at every size, and in a copy
// made before or after, each word is found by its table and by lookup_word
// under each spelling, a second spelling by its exact symbol too.
TEST_F(ContextTest, ASmallContextsTableFindsEveryWordAsItGrows) {
    // Grows a one-word object context one word at a time past twice hashtable::LAZY_WORDS,
    // checking lookups after every add.
    Node ctx = object_context({word_of("grow-w0")});
    // symbols[k] is the symbol expected at position k; the second spelling is added to it at the
    // point where it enters the context.
    std::vector<uint32_t> symbols{symbol::intern("grow-w0")};
    uint32_t second = symbol::intern("GROW-W0");
    // check compares context::lookup_word with a direct hashtable::find_word on the context's
    // table, for every known symbol and for one absent name.
    auto check = [&](Node c) {
        Node table = context::table_of(context::cell_of(c));
        for (uint32_t k = 0; k < symbols.size(); k++) {
            EXPECT_EQ(context::lookup_word(c, symbols[k], false), int32_t(k)) << k;
            EXPECT_EQ(hashtable::find_word(table, symbols[k], false), int32_t(k)) << k;
            // grow-w0 has two spellings: any-case finds either.
            const int32_t any = context::lookup_word(c, symbols[k], true);
            // Any symbol other than the two grow-w0 spellings has one spelling here, so an
            // any-case lookup must answer its own position.
            if (k > 0 && symbols[k] != second) {
                EXPECT_EQ(any, int32_t(k)) << k;
            } else {
                // other is GROW-W0's position, or 0 before it is added, so for either grow-w0
                // spelling the any-case answer may be 0 or that position.
                const auto at = std::find(symbols.begin(), symbols.end(), second);
                const int32_t other = at == symbols.end() ? 0 : int32_t(at - symbols.begin());
                EXPECT_TRUE(any == 0 || any == other) << k << " " << any;
            }
        }
        // A name never added must miss both through the context and through the table.
        EXPECT_EQ(context::lookup_word(c, symbol::intern("grow-none"), true), -1);
        EXPECT_EQ(hashtable::find_word(table, symbol::intern("grow-none"), true), -1);
    };
    // early is a copy made partway through growth; it is checked at the end to show that later
    // adds to ctx do not reach it.
    Node early = 0;
    for (uint32_t k = 1; k <= 2 * hashtable::LAZY_WORDS; k++) {
        uint32_t sym = symbol::intern(("grow-w" + std::to_string(k)).c_str());
        // add_absent appends a name that is not yet present and returns its position, which equals
        // the count before the add.
        EXPECT_EQ(context::add_absent(ctx, sym), int32_t(symbols.size()));
        symbols.push_back(sym);
        // At k = 3 the context holds grow-w0 through grow-w3; the missed exact lookup appends
        // GROW-W0 at position 4, and early then copies those five words.
        if (k == 3) {
            int32_t added = -1;
            EXPECT_EQ(context::lookup_word_in(ctx, second, false, &added), -1);
            symbols.push_back(second);
            EXPECT_EQ(context::lookup_word(ctx, second, false), added);
            // create is given a word count and ctx as its source, producing a self-flagged object
            // context with ctx's words.
            early = context::create(uint32_t(symbols.size()), false, true, ctx, context::KIND_OBJECT);
        }
        check(ctx);
    }
    // late is copied after all the adds, so it must find every symbol.
    Node late = context::create(uint32_t(symbols.size()), false, true, ctx, context::KIND_OBJECT);
    check(late);
    // Trimming symbols to the five words early was made with checks early against exactly those
    // words.
    symbols.resize(5);
    check(early);
}

// A later spelling of a global name gets its own word cell sharing the first
// spelling's slot; intern answers the first word under the caller's spelling.
TEST_F(ContextTest, GlobalSpellingsShareTheFirstSlot) {
    // Three spellings of one name are added to the global context.
    uint32_t lower = symbol::intern("share-h6");
    uint32_t upper = symbol::intern("SHARE-H6");
    uint32_t mixed = symbol::intern("Share-H6");
    Cell first = context::add_global(lower);
    // The second spelling keeps its own symbol in the returned cell but carries the first
    // spelling's index.
    Cell second = context::add_global(upper);
    EXPECT_EQ(cell::word_symbol(&second), upper);
    EXPECT_EQ(cell::word_index(&second), cell::word_index(&first));
    // Even an exact lookup of the upper-case spelling answers the shared slot.
    EXPECT_EQ(context::lookup_word(context::global_node, upper, false), cell::word_index(&first));
    Cell third = context::add_global(mixed);
    EXPECT_EQ(cell::word_index(&third), cell::word_index(&first));

    Cell seven = integer(7);
    // A store through any spelling reaches the one shared slot, so every spelling reads 7.
    word::set_value(&second, &seven);
    EXPECT_EQ(cell::get_int(word::get_value(&first)), 7);
    EXPECT_EQ(cell::get_int(word::get_value(&third)), 7);

    // These baselines show that word::intern with a new spelling adds no global word but keeps one
    // cell in the roots block.
    uint32_t words_before = context::word_count(context::cell_of(context::global_node));
    uint32_t roots_before = series::length(node::buffer(roots::block_node));
    // The caller's spelling stays in the returned cell while the index is the shared one.
    Cell spelled = word::intern("sHARE-h6");
    EXPECT_EQ(name_of(cell::word_symbol(&spelled)), "sHARE-h6");
    EXPECT_EQ(cell::word_index(&spelled), cell::word_index(&first));
    EXPECT_EQ(context::word_count(context::cell_of(context::global_node)), words_before);
    // The cell appended last to the roots block carries that spelling.
    EXPECT_EQ(series::length(node::buffer(roots::block_node)), roots_before + 1);
    EXPECT_EQ(cell::word_symbol(roots::at(roots_before)), cell::word_symbol(&spelled));
    EXPECT_EQ(cell::get_int(word::get_value(&spelled)), 7);
}

// Whichever spelling reaches the global context first, the others share its
// slot: one name never has two values.
TEST_F(ContextTest, AFirstSpellingAddedLaterSharesTheSlotToo) {
    uint32_t lower = symbol::intern("order-h6");
    uint32_t upper = symbol::intern("ORDER-H6");
    // The test relies on the upper-case symbol resolving to the lower-case one, so that the
    // lower-case word is the first spelling even though it is added second.
    ASSERT_EQ(symbol::resolve(upper), lower);
    // The later spelling reaches the global context first; the first spelling added afterwards
    // must share its slot.
    Cell later = context::add_global(upper);
    Cell first = context::add_global(lower);
    EXPECT_EQ(cell::word_symbol(&first), lower);
    EXPECT_EQ(cell::word_index(&first), cell::word_index(&later));
    Cell eight = integer(8);
    word::set_value(&first, &eight);
    EXPECT_EQ(cell::get_int(word::get_value(&later)), 8);
}

// Global lookups without regard to case answer what the word table answers,
// for every spelling, as words arrive, under a fresh global context and back
// in the old one, words added to it meanwhile included.
TEST_F(ContextTest, GlobalLookupsAgreeWithTheWordTable) {
    // Maps the table's any-case position to that word's index; because spellings share a slot, the
    // slot index is what a lookup must agree with, not the word's position.
    auto table_slot = [](Node ctx, uint32_t sym) {
        int32_t pos = hashtable::find_word(context::table_of(context::cell_of(ctx)), sym, true);
        return pos < 0 ? -1 : int32_t(cell::word_index(context::word_at(context::cell_of(ctx), pos)));
    };
    auto agree = [&](Node ctx, const std::vector<uint32_t>& syms) {
        for (uint32_t s : syms) EXPECT_EQ(context::lookup_word(ctx, s, true), table_slot(ctx, s)) << name_of(s);
    };
    Node old_global = context::global_node;
    std::vector<uint32_t> syms;
    // 300 names: even ones are added globally and odd ones are only interned, while every third
    // also interns an upper-case spelling; for example i = 3 gives two spellings that are both
    // absent.
    for (int i = 0; i < 300; i++) {
        std::string n = std::to_string(i);
        uint32_t lower = symbol::intern(("index-h6-" + n).c_str());
        syms.push_back(lower);
        if (i % 3 == 0) syms.push_back(symbol::intern(("INDEX-H6-" + n).c_str()));
        if (i % 2 == 0) context::add_global(lower);
    }
    agree(old_global, syms);
    // INDEX-H6-0 was never added itself but must be found through index-h6-0, which was added at i
    // = 0.
    uint32_t other_spelling = symbol::intern("INDEX-H6-0");
    EXPECT_EQ(context::lookup_word(old_global, other_spelling, true), table_slot(old_global, other_spelling));
    EXPECT_GE(context::lookup_word(old_global, other_spelling, true), 0);
    // index-h6-1 is odd, so it was never added.
    EXPECT_EQ(context::lookup_word(old_global, symbol::intern("index-h6-1"), true), -1);

    // A fresh global context becomes current while a word is added to the old one, so the old
    // context's lookups must not depend on which context is global.
    Node fresh = context::create(8, false, false, 0, context::KIND_GLOBAL);
    context::global_node = fresh;
    // This word cell has no context and index 0; find_or_add takes only its symbol.
    Cell absent{T_WORD, 0, symbol::intern("index-h6-1"), 0};
    int32_t added = context::find_or_add(old_global, &absent);
    context::global_node = old_global;
    // Once the old global context is current again, it finds the word added meanwhile at the
    // position find_or_add answered.
    EXPECT_EQ(context::lookup_word(old_global, cell::word_symbol(&absent), true), added);

    // In the fresh global context index-h6-0 is absent until find_or_add puts it at 0, after which
    // the other spelling finds it there too.
    context::global_node = fresh;
    Cell moved{T_WORD, 0, symbol::intern("index-h6-0"), 0};
    EXPECT_EQ(context::lookup_word(fresh, cell::word_symbol(&moved), true), -1);
    EXPECT_EQ(context::find_or_add(fresh, &moved), 0);
    EXPECT_EQ(context::lookup_word(fresh, other_spelling, true), 0);
    agree(fresh, syms);
    context::global_node = old_global;
    // Back in the old context, every earlier answer must still hold.
    agree(old_global, syms);
}

TEST_F(ContextTest, AddGlobalKeepsTheWordWhileBooting) {
    uint32_t before = series::length(node::buffer(roots::block_node));
    // runtime::booting is a shared flag; it is reset right after the add so that the later add and
    // other tests run as not booting.
    runtime::booting = true;
    Cell w = context::add_global(symbol::intern("booted-h6"));
    runtime::booting = false;
    // While booting, add_global appends the new word to the roots block; afterwards it appends
    // nothing.
    ASSERT_EQ(series::length(node::buffer(roots::block_node)), before + 1);
    EXPECT_EQ(cell::word_symbol(roots::at(before)), cell::word_symbol(&w));
    context::add_global(symbol::intern("later-h6"));
    EXPECT_EQ(series::length(node::buffer(roots::block_node)), before + 1);
}

TEST_F(ContextTest, GetWordCellUsesTheGlobalContextForStackValues) {
    Node ctx = object_context({word_of("cell-h6")});
    cell::make_integer(context::slot(ctx, 0), 3);
    // get_word_cell matches any case, so CELL-H6 finds cell-h6's slot in the object context; an
    // absent name gives null.
    EXPECT_EQ(cell::get_int(context::get_word_cell(symbol::intern("CELL-H6"), ctx)), 3);
    EXPECT_EQ(context::get_word_cell(symbol::intern("absent-h6"), ctx), nullptr);
    // fn is on the stack and has no values; the lookup through it must answer the global value
    // that g, a word_of word, was given.
    Node fn = context::create(1, true, false, 0, context::KIND_FUNCTION);
    Cell g = word_of("cell-h6");
    Cell four = integer(4);
    word::set_value(&g, &four);
    EXPECT_EQ(cell::get_int(context::get_word_cell(cell::word_symbol(&g), fn)), 4);
}

// ---- reading and assigning ---------------------------------------------------------------

TEST_F(ContextTest, ReadingAndAssigningRaiseByTheContextsState) {
    Cell spec = block_of({word_of("arg")});
    // The function context is made on the stack but never given a frame, so it is not running.
    Node fn = context::make(&spec, true, false, context::KIND_FUNCTION);
    Cell bound = *context::word_at(context::cell_of(fn), 0);
    Cell loose = word_of("loose-h6");
    // The loose word keeps word_of's binding but has index -1, which reading reports as no-value.
    cell::set_word_index(&loose, uint32_t(-1));
    Cell one = integer(1);
    struct Case {
        const char* what;
        std::function<void()> run;
        const char* id;
    };
    // Each case pairs an operation with the error id expected from the context's state; a bound
    // word reads as not-in-context but assigns as not-defined.
    const Case cases[] = {
        {"read, index -1", [&] { word::get_value(&loose); }, "no-value"},
        {"read, not running", [&] { word::get_value(&bound); }, "not-in-context"},
        {"set, not running", [&] { word::set_value(&bound, &one); }, "not-defined"},
    };
    for (const Case& c : cases) {
        Raised r = raised(c.run);
        EXPECT_EQ(r.id, c.id) << c.what;
        // The error's argument 1 is the word: loose-h6 for no-value, arg otherwise.
        EXPECT_EQ(name_of(cell::word_symbol(r.arg(1))), c.id == std::string("no-value") ? "loose-h6" : "arg") << c.what;
    }
}

TEST_F(ContextTest, UnboundWordsAreNotDefined) {
    // The refinement word from words::refinement is not bound, so both reading and assigning raise
    // not-defined.
    Cell r = *words::refinement(words::R_part);
    Cell one = integer(1);
    EXPECT_EQ(raised([&] { word::get_value(&r); }).id, "not-defined");
    EXPECT_EQ(raised([&] { word::set_value(&r, &one); }).id, "not-defined");
}

TEST_F(ContextTest, AssigningAnIndexlessWordLooksItUpOrAddsIt) {
    Node ctx = object_context({word_of("have")});
    // Both words name ctx but carry index -1, so set_word_value has to find the slot by symbol.
    Cell have{T_WORD, ctx, symbol::intern("have"), uint32_t(-1)};
    Cell fresh{T_WORD, ctx, symbol::intern("fresh-h6"), uint32_t(-1)};
    Cell two = integer(2);
    // The existing word is found at 0 and its index is written back into the cell.
    context::set_word_value(&have, &two, ctx, false);
    EXPECT_EQ(cell::word_index(&have), 0u);
    // The absent word is appended at 1, its index is written back, and the value goes to the new
    // slot.
    context::set_word_value(&fresh, &two, ctx, false);
    EXPECT_EQ(cell::word_index(&fresh), 1u);
    EXPECT_EQ(cell::get_int(context::slot(ctx, 1)), 2);
}

TEST_F(ContextTest, SelfReadsAsTheOwner) {
    Node ctx = object_context({word_of("v")});
    // A self word with index -1 reads as the context's owner rather than as a slot.
    Cell self{T_WORD, ctx, words::symbol(words::S_self), uint32_t(-1)};
    const Cell* owner = word::get_value(&self);
    EXPECT_EQ(cell::type(owner), uint32_t(T_OBJECT));
    EXPECT_EQ(cell::object_context(owner), ctx);
}

TEST_F(ContextTest, StoresIntoObjectFieldsSetTheAssignedBit) {
    // Stores into an object's field mark that field's word in the context, not the caller's copy,
    // with HDR_ASSIGNED.
    Node ctx = object_context({word_of("f1"), word_of("f2")});
    Cell f2 = *context::word_at(context::cell_of(ctx), 1);
    Cell five = integer(5);
    word::set_value(&f2, &five);
    // Only the stored field is marked; f1 stays unmarked.
    EXPECT_FALSE(context::word_at(context::cell_of(ctx), 0)->header & HDR_ASSIGNED);
    EXPECT_TRUE(context::word_at(context::cell_of(ctx), 1)->header & HDR_ASSIGNED);
    EXPECT_EQ(cell::get_int(context::slot(ctx, 1)), 5);

    Cell spec = block_of({word_of("g1")});
    // A function context made with its own values takes the store but sets no HDR_ASSIGNED.
    Node fn = context::make(&spec, false, false, context::KIND_FUNCTION);
    Cell g1 = *context::word_at(context::cell_of(fn), 0);
    word::set_value(&g1, &five);
    EXPECT_FALSE(context::word_at(context::cell_of(fn), 0)->header & HDR_ASSIGNED);
}

// Holds one notification as record_change saw it: the word, the old and new integers, the slot's
// value at call time and the stack depth.
struct Change {
    uint32_t word_symbol;
    int32_t old_value, new_value, slot_then;
    ptrdiff_t stack_depth;
};
// These are shared between the test and the callback; watched must be set before any store can
// notify.
std::vector<Change> changes;
Node watched = 0;

// The change notifier: it checks that the owner is the watched object and records the slot's value
// and the stack depth during the call.
void record_change(Cell* owner, Cell* word, Cell* old_value, Cell* new_value) {
    EXPECT_EQ(cell::object_context(owner), watched);
    changes.push_back({cell::word_symbol(word), cell::get_int(old_value), cell::get_int(new_value),
                       cell::get_int(context::slot(watched, 0)), stack::reg.top - stack::reg.bottom});
}

TEST_F(ContextTest, AssigningAFieldTellsAnOwnerWithAHandler) {
    // The notifier is process-wide; it is cleared at the end so that other tests store without
    // callbacks.
    context::set_change_notifier(record_change);
    changes.clear();
    // The handler field 1 makes this owner one that is told; quiet below has 0 and is never told.
    watched = object_context({word_of("watched-h6")}, 1);
    Cell w = *context::word_at(context::cell_of(watched), 0);
    Cell one = integer(1), two = integer(2);
    // Each of these two stores notifies; the third store passes false and notifies nothing,
    // leaving exactly two records.
    word::set_value(&w, &one);
    word::set_value(&w, &two);
    context::set_word_value(&w, &one, watched, false);  // the caller asks for no notification
    // The depth is measured after the stores, so depth + 1 shows one extra cell pushed during the
    // callback.
    ptrdiff_t depth = stack::reg.top - stack::reg.bottom;
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].word_symbol, cell::word_symbol(&w));
    EXPECT_EQ(changes[1].old_value, 1);
    EXPECT_EQ(changes[1].new_value, 2);
    EXPECT_EQ(changes[1].slot_then, 2);              // the slot holds the new value already
    EXPECT_EQ(changes[1].stack_depth, depth + 1);    // the old value is on the stack meanwhile
    // The unnotified third store still took effect.
    EXPECT_EQ(cell::get_int(context::slot(watched, 0)), 1);

    Node quiet = object_context({word_of("quiet-h6")}, 0);
    Cell q = *context::word_at(context::cell_of(quiet), 0);
    word::set_value(&q, &one);
    EXPECT_EQ(changes.size(), 2u);
    context::set_change_notifier(nullptr);
}

// A running function's values live on the value stack; a word added to its
// context afterwards has no cell there and is never written.
TEST_F(ContextTest, ValuesOnTheStackStayInsideTheFrame) {
    Cell spec = block_of({word_of("s1"), word_of("s2")});
    // true makes the context's values live on the stack: two words give a stack count of 2.
    Node fn = context::make(&spec, true, false, context::KIND_FUNCTION);
    EXPECT_EQ(cell::context_stack_count(context::cell_of(fn)), 2u);
    Cell none;
    cell::make_none(&none);
    // Pushes two cells as the frame and a guard after them, so a write past the frame would show
    // in the guard.
    Cell* first = stack::push(&none);
    stack::push(&none);
    Cell guard = integer(99);
    Cell* after = stack::push(&guard);
    // Pointing the values at the first pushed cell makes the function running.
    cell::set_context_values(context::cell_of(fn), stack::index_of(first));

    Cell s2 = *context::word_at(context::cell_of(fn), 1);
    Cell six = integer(6);
    // s2 has index 1, so the value lands in the second frame cell.
    word::set_value(&s2, &six);
    EXPECT_EQ(cell::get_int(first + 1), 6);
    EXPECT_EQ(cell::get_int(word::get_value(&s2)), 6);

    Cell late = word_of("late-h6");
    // The context can still gain a word, at 2, but the frame has only two cells.
    int32_t index = context::find_or_add(fn, &late);
    EXPECT_EQ(index, 2);
    Cell bound{T_WORD, fn, cell::word_symbol(&late), uint32_t(index)};
    // Index 2 is past the stack count, so assigning raises not-defined and reading not-in-context,
    // and the guard keeps 99.
    EXPECT_EQ(raised([&] { word::set_value(&bound, &six); }).id, "not-defined");
    EXPECT_EQ(raised([&] { word::get_value(&bound); }).id, "not-in-context");
    EXPECT_EQ(cell::get_int(after), 99);
    // Detaching the values leaves the function not running again.
    cell::set_context_values(context::cell_of(fn), 0);
}

// The inline slot finder answers the slot that context::slot answers, or
// null where reading goes to get_word_value; its plain form also refuses an
// object's field, whose assignment is more than a copy.
TEST_F(ContextTest, BoundSlotAnswersAsTheSlotLookup) {
    Cell global = word_of("bound-h23");
    Node object = object_context({word_of("f")});
    Cell spec = block_of({word_of("s1")});
    Node fn = context::make(&spec, true, false, context::KIND_FUNCTION);
    Cell none;
    cell::make_none(&none);
    // Gives fn a one-cell frame, so its word 0 is readable and a word added afterwards lies past
    // the frame.
    Cell* first = stack::push(&none);
    cell::set_context_values(context::cell_of(fn), stack::index_of(first));
    Cell late = word_of("late-h23");
    // past is 1, the index of the word added after the frame was set.
    int32_t past = context::find_or_add(fn, &late);
    struct Case {
        const char* what;
        Cell word;
        bool found, plain_found;
    };
    // found is what bound_slot must answer and plain_found what bound_slot<true> must answer; only
    // the object field differs between them.
    const Case cases[] = {
        {"global", global, true, true},
        {"object field", *context::word_at(context::cell_of(object), 0), true, false},
        {"running function", *context::word_at(context::cell_of(fn), 0), true, true},
        {"past the values on the stack", Cell{T_WORD, fn, cell::word_symbol(&late), uint32_t(past)}, false, false},
        {"index -1", Cell{T_WORD, object, cell::word_symbol(&global), uint32_t(-1)}, false, false},
        {"unbound", Cell{T_WORD, 0, cell::word_symbol(&global), 0}, false, false},
    };
    for (const Case& c : cases) {
        // The reference answer is context::slot for the word's context and index, or null for an
        // unbound word.
        Cell* expected = cell::word_context(&c.word) ? context::slot(cell::word_context(&c.word), cell::word_index(&c.word)) : nullptr;
        EXPECT_EQ(context::bound_slot(&c.word), c.found ? expected : nullptr) << c.what;
        EXPECT_EQ(context::bound_slot<true>(&c.word), c.plain_found ? expected : nullptr) << c.what;
    }
    // Once the values are detached the function is not running, and its word has no slot.
    cell::set_context_values(context::cell_of(fn), 0);
    Cell not_running = *context::word_at(context::cell_of(fn), 0);
    EXPECT_EQ(context::bound_slot(&not_running), nullptr);
    // Pops the one frame cell pushed above.
    stack::pop(1);
}

// ---- binding -----------------------------------------------------------------------------

TEST_F(ContextTest, BindReachesNestedBlocksAndSkipsOtherWords) {
    // Binds a body with nested blocks, a paren and a path to ctx and checks which words are bound
    // and which are left alone.
    Node ctx = object_context({word_of("ba"), word_of("bb"), word_of("bc")});
    Cell inner_paren = nested(T_PAREN, {word_of("bc", T_GET_WORD)});
    Cell path = nested(T_PATH, {word_of("bb"), word_of("ba", T_REFINEMENT)});
    Cell inner = block_of({word_of("BB", T_SET_WORD), inner_paren, path});
    Cell body = block_of({word_of("ba", T_LIT_WORD), inner, word_of("other-h6"), integer(1),
                          word_of("ba", T_ISSUE), word_of("self")});
    cell::set_series_index(&body, 1);  // binding starts at the head, not at the position
    // false asks for no self binding, so self is treated as a plain word.
    context::bind(&body, ctx, false);
    EXPECT_EQ(cell::word_context(at(body, 0)), ctx);
    EXPECT_EQ(cell::word_index(at(body, 0)), 0u);
    EXPECT_EQ(cell::word_context(at(inner, 0)), ctx);
    EXPECT_EQ(cell::word_index(at(inner, 0)), 1u);
    // BB matches bb under any case, but the cell keeps its own spelling.
    EXPECT_EQ(cell::word_symbol(at(inner, 0)), symbol::intern("BB"));  // the spelling stays
    EXPECT_EQ(cell::word_index(at(inner_paren, 0)), 2u);
    EXPECT_EQ(cell::word_context(at(path, 1)), ctx);
    EXPECT_EQ(cell::word_context(at(body, 2)), context::global_node);
    EXPECT_EQ(cell::word_context(at(body, 4)), context::global_node);  // issues are not bound
    EXPECT_EQ(cell::word_context(at(body, 5)), context::global_node);  // self without the flag: a plain word
    // The cycle stack used to walk nested blocks must be empty again afterwards.
    EXPECT_EQ(cycles::depth(), 0u);
}

TEST_F(ContextTest, BindWithSelfMakesSelfReadAsTheOwner) {
    Node ctx = object_context({word_of("bs")});
    Cell body = block_of({word_of("self"), word_of("self", T_GET_WORD), word_of("bs")});
    // true binds a plain self word to ctx with index -1, which reading turns into the owner.
    context::bind(&body, ctx, true);
    EXPECT_EQ(cell::word_context(at(body, 0)), ctx);
    EXPECT_EQ(cell::word_index(at(body, 0)), -1);
    EXPECT_EQ(cell::object_context(word::get_value(at(body, 0))), ctx);
    // Only a plain self word is bound this way; the get-word self is left global.
    EXPECT_EQ(cell::word_context(at(body, 1)), context::global_node);  // only a plain word! self
}

TEST_F(ContextTest, BindingABlockThatContainsItselfEnds) {
    Node ctx = object_context({word_of("loop-h6")});
    // The block is appended into itself, so walking it without cycle tracking would not end.
    Cell body = block_of({word_of("loop-h6")});
    *block::append_slot(&body) = body;
    Cell outer = block_of({body, word_of("loop-h6")});
    // Binding must terminate, bind the word inside the loop and the word after it, and leave the
    // cycle stack empty.
    context::bind(&outer, ctx, false);
    EXPECT_EQ(cell::word_context(at(body, 0)), ctx);
    EXPECT_EQ(cell::word_context(at(outer, 1)), ctx);
    EXPECT_EQ(cycles::depth(), 0u);
}

// Two copies hold the same words bound alike; a hash! is the same series in
// both (a clone keeps it shared).
void expect_bound_alike(const Cell& a, const Cell& b) {
    // Compares two blocks cell by cell and recurses into nested blocks; the ASSERTs return from
    // this helper early when the shapes differ.
    uint32_t n = block::buffer_length(&a);
    ASSERT_EQ(n, block::buffer_length(&b));
    for (uint32_t i = 0; i < n; i++) {
        const Cell* x = at(a, i);
        const Cell* y = at(b, i);
        ASSERT_EQ(cell::type(x), cell::type(y)) << i;
        // Words must agree in symbol, context and index; the hash check comes before the any-block
        // check so that a shared hash is not required to be a separate series.
        if (types::is_any_word(cell::type(x))) {
            EXPECT_EQ(cell::word_symbol(x), cell::word_symbol(y)) << i;
            EXPECT_EQ(cell::word_context(x), cell::word_context(y)) << i;
            EXPECT_EQ(cell::word_index(x), cell::word_index(y)) << i;
        } else if (cell::type(x) == T_HASH) {
            EXPECT_EQ(cell::series_node(x), cell::series_node(y)) << i;
        } else if (types::is_any_block(cell::type(x))) {
            // Any other nested block must be a separate series, since it was copied.
            EXPECT_NE(cell::series_node(x), cell::series_node(y)) << i;
            expect_bound_alike(*x, *y);
        }
    }
}

// Some block the value reaches carries one of the series flags.
bool any_flagged(const Cell& b, uint32_t flags) {
    // Checks the series' own flags first, then recurses into each block cell.
    if (node::buffer(cell::series_node(&b))->flags & flags) return true;
    for (uint32_t i = 0; i < block::buffer_length(&b); i++)
        if (types::is_any_block(cell::type(at(b, i))) && any_flagged(*at(b, i), flags)) return true;
    return false;
}

// Every block the value reaches carries the series flags.
bool all_flagged(const Cell& b, uint32_t flags) {
    // Every requested bit must be set on every reached block; one missing bit anywhere fails.
    if ((node::buffer(cell::series_node(&b))->flags & flags) != flags) return false;
    for (uint32_t i = 0; i < block::buffer_length(&b); i++)
        if (types::is_any_block(cell::type(at(b, i))) && !all_flagged(*at(b, i), flags)) return false;
    return true;
}

// A copy bound as it is made binds what a bind of the finished copy binds,
// a hash! kept shared included, and flags every block the copy reaches.
TEST_F(ContextTest, CloneBoundBindsTheCopyAsBindBindsIt) {
    // Runs once without and once with a hash, since the hash is shared and not copied.
    for (bool with_hash : {false, true}) {
        Cell spec = block_of({word_of("cb-a"), word_of("cb-b")});
        Node ctx = context::make(&spec, true, false, context::KIND_FUNCTION);
        Cell inner = block_of({word_of("cb-a"), word_of("other-h6")});
        Cell paren = nested(T_PAREN, {word_of("cb-b", T_SET_WORD), word_of("CB-A", T_GET_WORD)});
        Cell path = nested(T_PATH, {word_of("cb-a"), word_of("cb-b", T_REFINEMENT)});
        std::vector<Cell> cells{word_of("cb-a", T_LIT_WORD), word_of("self"), inner, paren, path, integer(1)};
        // The hash holds a word and a nested block; being shared, its words end up bound in the
        // source as well.
        Cell hashed = nested(T_HASH, {word_of("cb-b"), block_of({word_of("cb-a")})});
        if (with_hash) cells.push_back(hashed);
        Cell body = block_of(cells, 1);
        Cell made;
        // clone_bound copies body into made, binding it to ctx and setting SER_LIBRARY as it goes.
        context::clone_bound(&body, &made, ctx, SER_LIBRARY);
        // The source's own nested block is untouched, since that block was copied.
        EXPECT_EQ(cell::word_context(at(inner, 0)), context::global_node) << with_hash;  // the source stays
        EXPECT_EQ(cell::word_context(at(hashed, 0)) == ctx, with_hash);  // the shared hash is bound
        EXPECT_TRUE(all_flagged(made, SER_LIBRARY)) << with_hash;
        Cell expected;
        // The reference is a full copy bound afterwards; the copy bound while it is made must
        // match it.
        block::clone(&body, &expected, true, true);
        context::bind(&expected, ctx, false);
        expect_bound_alike(expected, made);
        EXPECT_EQ(cycles::depth(), 0u);
    }
}

// A block fresh from the boot image is bound where it is, as clone_bound
// binds a copy of it, and gives up the mark on every block it reaches: a
// second function made from it, or from a block in it, takes a copy. A block
// without the mark, not at its head, or copied from a marked one is left
// alone.
TEST_F(ContextTest, TakeBoundBindsAFreshBlockInPlaceOnce) {
    Cell spec = block_of({word_of("tb-a"), word_of("tb-b")});
    Node ctx = context::make(&spec, true, false, context::KIND_FUNCTION);
    // Sets SER_BOOT_FRESH on the block's series, standing for a block fresh from the boot image.
    auto fresh = [](const Cell& b) { node::buffer(cell::series_node(&b))->flags |= SER_BOOT_FRESH; };
    Cell inner = block_of({word_of("tb-a"), word_of("other-h7")});
    Cell paren = nested(T_PAREN, {word_of("tb-b", T_SET_WORD)});
    Cell body = block_of({word_of("tb-a", T_LIT_WORD), inner, paren, integer(1)});
    // body and inner are marked, while paren is not; take_bound still binds paren and flags it, as
    // the checks below show.
    fresh(body);
    fresh(inner);
    Cell expected;
    // The reference is taken before take_bound, which changes body in place.
    block::clone(&body, &expected, true, true);
    context::bind(&expected, ctx, false);
    // true reports that the block was bound in place, so inner keeps its series rather than being
    // copied.
    EXPECT_TRUE(context::take_bound(&body, ctx, SER_LIBRARY));
    Cell taken_inner = *at(body, 1);
    EXPECT_EQ(cell::series_node(&taken_inner), cell::series_node(&inner));
    expect_bound_alike(expected, body);
    EXPECT_TRUE(all_flagged(body, SER_LIBRARY));
    // No reached block keeps the fresh mark, so a second take_bound of body or inner answers
    // false.
    EXPECT_FALSE(any_flagged(body, SER_BOOT_FRESH));
    EXPECT_FALSE(context::take_bound(&body, ctx, SER_LIBRARY));
    EXPECT_FALSE(context::take_bound(&inner, ctx, SER_LIBRARY));
    Cell plain = block_of({word_of("tb-a")});
    EXPECT_FALSE(context::take_bound(&plain, ctx, SER_LIBRARY));
    // This block is marked but positioned at index 1, not at its head, so it is refused and its
    // words stay global.
    Cell later = block_of({integer(1), word_of("tb-a")});
    fresh(later);
    cell::set_series_index(&later, 1);
    EXPECT_FALSE(context::take_bound(&later, ctx, SER_LIBRARY));
    EXPECT_EQ(cell::word_context(at(later, 1)), context::global_node);
    Cell source = block_of({word_of("tb-a")});  // a copy may be held elsewhere
    fresh(source);
    Cell copied;
    cell::make_series(&copied, T_BLOCK, series::copy_buffer(node::buffer(cell::series_node(&source))));
    // take_bound refuses the block that copy_buffer made from a marked source.
    EXPECT_FALSE(context::take_bound(&copied, ctx, SER_LIBRARY));
    EXPECT_EQ(cycles::depth(), 0u);
}

// The cycle stack holds 1000 entries: 999 nested blocks bind, 1000 raise
// too-deep and leave the stack empty.
TEST_F(ContextTest, BindNestingIsLimitedByTheCycleStack) {
    // Wraps the innermost block in depth-1 outer blocks, so depth counts the innermost: 999 binds
    // while 1000 raises too-deep.
    Node ctx = object_context({word_of("deep-h6")});
    for (uint32_t depth : {999u, 1000u}) {
        Cell innermost = block_of({word_of("deep-h6")});
        Cell b = innermost;
        for (uint32_t i = 1; i < depth; i++) b = block_of({b});
        // The raised helper yields an empty id when nothing was raised.
        Raised r = raised([&] { context::bind(&b, ctx, false); });
        EXPECT_EQ(r.id, depth == 999 ? "" : "too-deep") << depth;
        // On too-deep the innermost word stays unbound, and either way the cycle stack ends empty.
        EXPECT_EQ(cell::word_context(at(innermost, 0)) == ctx, depth == 999) << depth;
        EXPECT_EQ(cycles::depth(), 0u);
    }
}

}  // namespace
