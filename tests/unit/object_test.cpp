// object!: making, class ids, copies, paths, select and put, reflect, mold and
// form, compare, set, and the change handlers on-change* and on-deep-change*.
// Cases are text evaluated with a few actions bound for the purpose.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/block.h"
#include "core/context.h"
#include "core/datatype.h"
#include "core/dispatch.h"
#include "core/exits.h"
#include "core/native.h"
#include "core/object.h"
#include "kernel/raise.h"
#include "core/runtime_words.h"
#include "core/stack.h"
#include "core/string.h"
#include "core/word.h"
#include "core/typeset.h"
#include "interpreter/eval.h"
#include "io/lexer.h"
#include "kernel/collector.h"
#include "natives_cases.h"
#include "test_support.h"

namespace zel {
namespace {

// Answers the interned word for name; value_of and set_global reach that word's value through it.
Cell global(const char* name) { return word::intern(name); }

// Answers a copy of the cell the named word holds at the time of the call.
Cell value_of(const char* name) {
    Cell w = global(name);
    return *word::get_value(&w);
}

// Stores value in the named word, so a cell built in C++ can be reached by later evaluated text.
void set_global(const char* name, const Cell& value) {
    Cell w = global(name);
    word::set_value(&w, &value);
}

// The standard words are bound at boot; the runtime's hooks are put back
// after each test.
void setup_environment() {}

using natives_cases::Case;
using natives_cases::eval_molded;
using natives_cases::formed;
using natives_cases::molded;
using natives_cases::run;

// Saves the data-stack top, the call-frame top and the collector flag before each test and puts
// them back after, so a test that raises or leaves values on the stacks does not move where the
// next test starts.
struct ObjectTest : ::testing::Test {
    Cell* top;
    stack::Frame* call_top;
    bool collector_was;
    void SetUp() override {
        stack::init();  // whatever other suites left on the stacks
        setup_environment();
        // Taken after stack::init, so TearDown brings the stacks back to their freshly initialised
        // tops.
        top = stack::reg.top;
        call_top = stack::reg.call_top;
        collector_was = collector::state.enabled;
        // The cases run with collection switched on; the earlier setting comes back in TearDown.
        collector::state.enabled = true;
    }
    void TearDown() override {
        // On a failure, prints the error code the test support last took, to help read which error
        // the failing case met.
        if (HasFailure()) std::printf("last error code %d\n", test_support::take_error_code());
        collector::state.enabled = collector_was;
        // Every test must end with no exit still pending; this check comes before the stack tops
        // are reset.
        EXPECT_EQ(exits::pending(), EXIT_NONE);
        stack::reg.top = top;
        stack::reg.call_top = call_top;
    }
};

struct ErrCase {
    const char* code;
    Err id;
};

// Runs each case's text and expects that exact error id. The call-frame top is put back to
// call_top after each case, so frames left behind by one raised error do not pile up under the
// next case.
void check_errors(const ErrCase* cases, size_t n, stack::Frame* call_top) {
    for (size_t i = 0; i < n; i++) {
        // Names the failing source text in the failure message.
        SCOPED_TRACE(cases[i].code);
        EXPECT_TRUE(test_support::raises(cases[i].id, [&] { run(cases[i].code); }));
        stack::reg.call_top = call_top;
    }
}

// Reads the object class id held by the named word's value; ClassIds compares these ids between
// objects made from one another.
int32_t class_of(const char* name) {
    Cell v = value_of(name);
    return int32_t(cell::object_class(&v));
}

// ---- making ---------------------------------------------------------------------------

TEST_F(ObjectTest, MakeEvaluatesTheSpecInTheObject) {
    // me: self stores the object in one of its own fields, so molding o meets o again; the
    // expected text shows that inner occurrence as make object! [...].
    run("o: make object! [a: 1 b: a + 1 s: [x y] me: self]");
    const Case cases[] = {
        {"o/b", "2"},
        {"o/a + o/b", "3"},
        {"o/s", "[x y]"},
        {"same-self: o/me", "make object! [a: 1 b: 2 s: [x y] me: make object! [...]]"},
        {"make object! []", "make object! []"},
        {"reflect o 'words", "[a b s me]"},
    };
    natives_cases::check_values(cases);
}

TEST_F(ObjectTest, ClassIds) {
    // c2 adds field c, so it gets a new class; c3 only redefines a, so it keeps c1's class; c4 has
    // the same word as c1 but no prototype, so its class is new.
    run("c1: make object! [a: 1] c2: make c1 [c: 3] c3: make c1 [a: 5] c4: make object! [a: 1]");
    EXPECT_GT(class_of("c1"), int32_t(object::FIRST_CLASS));
    EXPECT_NE(class_of("c2"), class_of("c1"));  // fields added: a new class
    EXPECT_EQ(class_of("c3"), class_of("c1"));  // same fields: the prototype's
    EXPECT_NE(class_of("c4"), class_of("c1"));  // no prototype: always new
    EXPECT_EQ(eval_molded("reflect c3 'class"), std::to_string(class_of("c1")));
    // Ids come out in steps of one: a second call answers the first plus one.
    uint32_t next = object::new_class_id();
    EXPECT_EQ(object::new_class_id(), next + 1);
}

TEST_F(ObjectTest, CopiesOwnTheirSeries) {
    // p2 is made from p1 and p3 is a deep copy of it; appending to their s blocks must leave p1/s
    // as [1 2], and f in each object reads that object's own s.
    run("p1: make object! [s: [1 2] t: \"ab\" f: make function! [[] [s]]]"
        " p2: make p1 [] append p2/s 3 p3: copy/deep p1 append p3/s 4 p4: copy p1");
    const Case cases[] = {
        {"p1/s", "[1 2]"},
        {"p2/s", "[1 2 3]"},
        {"p2/f", "[1 2 3]"},  // the copied function sees the copy's field
        {"p1/f", "[1 2]"},
        {"p3/s", "[1 2 4]"},
    };
    natives_cases::check_values(cases);
    // make p1 [] adds no fields, so p2 keeps p1's class.
    EXPECT_EQ(class_of("p2"), class_of("p1"));
}

TEST_F(ObjectTest, MakeErrors) {
    run("m: make object! [a: 1]");
    const ErrCase cases[] = {
        {"make object! 1", Err::syntax_malconstruct},
        {"copy/part m 1", Err::script_invalid_refine_arg},
        {"make object! [on-change*: 1]", Err::script_bad_field_set},
        {"m/missing", Err::script_invalid_path},
        {"m/missing/x", Err::script_unset_path},
        {"put m 'missing 1", Err::script_invalid_path},
        {"put m \"a\" 1", Err::script_invalid_key_type},
        {"select m 1", Err::script_invalid_type},
        {"modify m 'changed 1", Err::script_invalid_arg},
    };
    // The count is the byte size of the array divided by the size of one element.
    check_errors(cases, sizeof cases / sizeof cases[0], call_top);
}

// ---- access ------------------------------------------------------------------------------

TEST_F(ObjectTest, SelectPutAndPaths) {
    run("q: make object! [a: 1 b: none]");
    const Case cases[] = {
        {"select q 'missing", "none"},
        {"select q 'a", "1"},
        {"put q 'a 7 q/a", "7"},
        {"q/b: 5 q/b", "5"},
        {":q/a", "7"},
    };
    natives_cases::check_values(cases);
}

TEST_F(ObjectTest, ChangedMarks) {
    // Assigning through a path marks the field as changed; modify r 'changed none clears every
    // mark; an object without an on-change* handler answers events? false.
    run("r: make object! [a: 1 b: 2]");
    EXPECT_EQ(eval_molded("reflect r 'changed"), "[]");
    EXPECT_EQ(eval_molded("r/b: 3 reflect r 'changed"), "[b]");
    EXPECT_EQ(eval_molded("modify r 'changed none reflect r 'changed"), "[]");
    EXPECT_EQ(eval_molded("reflect r 'events?"), "false");
    EXPECT_EQ(eval_molded("reflect r 'body"), "[a: 1 b: 3]");
    EXPECT_EQ(eval_molded("reflect r 'values"), "[1 3]");
}

TEST_F(ObjectTest, FormAndMold) {
    run("fm: make object! [a: 1 w: 'word]");
    Cell fm = value_of("fm");
    // form writes each field as "word: value" on its own line, with no make object! around it.
    EXPECT_EQ(formed(fm), "a: 1\nw: 'word");
    EXPECT_EQ(molded(fm, false), "make object! [\n    a: 1\n    w: 'word\n]");
    // With true as the second argument, molded gives the whole object on one line.
    EXPECT_EQ(molded(fm, true), "make object! [a: 1 w: 'word]");
    EXPECT_EQ(molded(run("make object! []"), false), "make object! []");
    // The mold of an object rebuilds it.
    std::string text = "rebuilt: " + molded(fm, false);
    // Evaluating the molded text sets rebuilt to a new object, whose mold must then match fm's.
    run(text.c_str());
    EXPECT_EQ(molded(value_of("rebuilt")), molded(fm));
}

TEST_F(ObjectTest, Compare) {
    run("ca: make object! [x: 1 y: 2] cb: make object! [x: 1 y: 2] cc: make object! [x: 1 y: 3]"
        " cd: make object! [x: 1]");
    Cell a = value_of("ca"), b = value_of("cb"), c = value_of("cc"), d = value_of("cd");
    // ca and cb hold equal fields but are two objects: equal under OP_EQUAL and not under OP_SAME.
    EXPECT_TRUE(actions::compare(&a, &b, actions::OP_EQUAL));
    EXPECT_FALSE(actions::compare(&a, &b, actions::OP_SAME));
    EXPECT_TRUE(actions::compare(&a, &a, actions::OP_SAME));
    EXPECT_FALSE(actions::compare(&a, &c, actions::OP_EQUAL));
    // cd has one word against ca's two, so it orders first and the comparison gives -1.
    EXPECT_EQ(actions::compare_values(&d, &a, actions::OP_EQUAL), -1);  // fewer words
    Cell one;
    cell::make_integer(&one, 1);
    // An object against an integer answers NOT_COMPARABLE instead of an order.
    EXPECT_EQ(actions::compare_values(&a, &one, actions::OP_EQUAL), actions::NOT_COMPARABLE);
}

TEST_F(ObjectTest, SetValues) {
    // o and sv hold the same object, so set_values called on the C++ cell is seen when the
    // evaluator reads sv.
    Cell o = run("make object! [a: 1 b: 2 c: 3]");
    set_global("sv", o);
    Cell short_block = run("[7 8]");
    // A block shorter than the field list fills fields in order and sets the rest to none: [7 8]
    // over a, b, c gives [7 8 none].
    object::set_values(&o, &short_block, false, false, false);
    EXPECT_EQ(eval_molded("reflect sv 'values"), "[7 8 none]");
    // A block holding an unset raises need-value, and the check after it shows that no field was
    // written.
    EXPECT_TRUE(test_support::raises(Err::script_need_value, [&] {
        Cell block = run("[1 2]");
        *block::writable_cell_at(&block, 1) = statics::unset_cell;
        object::set_values(&o, &block, false, false, false);
    }));
    // The raise leaves the call-frame top where the error left it, so it is put back before
    // evaluating again.
    stack::reg.call_top = call_top;
    EXPECT_EQ(eval_molded("reflect sv 'values"), "[7 8 none]");  // nothing changed
    Cell with_none = run("[_ 5 _]");
    *block::writable_cell_at(&with_none, 0) = *block::writable_cell_at(&with_none, 2) = statics::none_cell;
    // The last flag skips none entries: [none 5 none] changes only b, from 8 to 5.
    object::set_values(&o, &with_none, false, false, true);
    EXPECT_EQ(eval_molded("reflect sv 'values"), "[7 5 none]");  // some skips none
    Cell nine;
    cell::make_integer(&nine, 9);
    // A single non-block value is written into every field.
    object::set_values(&o, &nine, false, false, false);
    EXPECT_EQ(eval_molded("reflect sv 'values"), "[9 9 9]");
}

// ---- change handlers ------------------------------------------------------------------

TEST_F(ObjectTest, OnChangeReceivesWordOldAndNew) {
    // The handler appends the word, the old value and the new value to log, in that order.
    run("log: copy []"
        " h: make object! [a: 1 on-change*: make function! [[w o n] [append log :w append log :o append log :n]]"
        " bump: make function! [[] [a: 3]]]");
    EXPECT_EQ(eval_molded("reflect h 'events? "), "true");
    EXPECT_EQ(eval_molded("log"), "[]");  // make itself reports nothing
    run("h/a: 2");
    // Assigning h/a: 2 over a value of 1 gives the word a, then 1, then 2.
    EXPECT_EQ(eval_molded("log"), "[a 1 2]");
    run("clear log h/bump");  // assignment through a word bound to the object: its set-word
    EXPECT_EQ(eval_molded("log"), "[a: 2 3]");
    Cell h = value_of("h");
    run("clear log");
    Cell values = run("make object! [a: 10 zz: 20]");
    object::set_values(&h, &values, false, false, false);  // handler fields are not reported
    // Only a is reported, going from 3 to 10; zz is not one of h's fields and adds nothing to log.
    EXPECT_EQ(eval_molded("log"), "[a 3 10]");
}

TEST_F(ObjectTest, HandlerLocalsAndReplacement) {
    // The handler logs its /local refinement and its locals x and y, which the call leaves as
    // false, none and none.
    run("log: copy []"
        " k: make object! [a: 1 on-change*: make function! [[w o n /local x y] [append log local"
        " append log x append log y]]] k/a: 2");
    EXPECT_EQ(eval_molded("log"), "[false none none]");
    // The new handler is told of its own assignment, then of the next one.
    run("clear log k/on-change*: make function! [[w o n /local p q r] [append log r append log :w]] k/a: 5");
    EXPECT_EQ(eval_molded("log"), "[none on-change* none a]");
}

TEST_F(ObjectTest, OnDeepChangeReceivesEachActionAndItsPastWord) {
    // The handler takes seven arguments and logs only w, a, i and p.
    run("log: copy []"
        " d: make object! [b: [1 2 3] on-deep-change*: make function! [[o w t a n i p]"
        " [append log w append log a append log i append log p]]]");
    // An object with on-deep-change* owns its series fields, which is how changes to d/b reach the
    // handler.
    EXPECT_EQ(eval_molded("reflect d 'owner"), "true");
    const Case cases[] = {
        {"append d/b 4", "[b append 3 1 b appended 3 1]"},
        {"insert d/b 0", "[b insert 0 1 b inserted 0 1]"},
        {"poke d/b 1 9", "[b poke 0 1 b poked 0 1]"},
        {"remove d/b", "[b remove 0 1 b removed 0 1]"},
        {"reverse d/b", "[b reverse 0 4 b reversed 0 4]"},
        {"take d/b", "[b take 0 1 b taken 0 1]"},
        {"clear d/b", "[b clear 0 3 b cleared 0 3]"},
    };
    // log is cleared before each case, so each expected block holds that action's two calls only:
    // one before the change with the action's word and one after with its past word. For example,
    // append d/b 4 on [1 2 3] reports index 3 and count 1 both times.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        run("clear log");
        run(c.code);
        EXPECT_EQ(eval_molded("log"), c.expected);
    }
    // A handler field set to a non-function later is silently not called.
    run("d/on-deep-change*: none clear log append d/b 1");
    // With the handler field set to none, the append leaves log empty.
    EXPECT_EQ(eval_molded("log"), "[]");
}

}  // namespace
}  // namespace zel
