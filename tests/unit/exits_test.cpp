// Non-local exits: which frames each exit pops, where it leaves the registers
// and its value, the errors of exits that find no target, and the way codes
// travel (pending, or as the exception).
#include <gtest/gtest.h>

#include <string>

#include "core/context.h"
#include "core/exits.h"
#include "core/hashtable.h"
#include "kernel/raise.h"
#include "core/stack.h"
#include "core/support.h"
#include "core/symbol.h"
#include "core/error.h"
#include "test_values.h"

namespace zel {

namespace {

using test_values::enter_call;
using test_values::integer;
using test_values::word_of;

using stack::Frame;
using stack::reg;

using ExitsTest = ::testing::Test;

// Interning gives each spelling one id, so the tests compare an error's id and category symbols
// with plain equality.
uint32_t symbol_of(const char* name) { return symbol::intern(name); }

// The registers an exit must leave untouched when it fails, seen when the
// error is raised.
struct Registers {
    // The three fields are filled only from reg.base, reg.top and reg.call_top, in that order, so
    // a snapshot compares field by field with the live registers.
    Cell* base;
    Cell* top;
    Frame* call_top;
};
// Written by record_registers each time an error is raised while it is the raise tracer. The test
// can then see the registers at the moment of the raise, before catch_in_try's try frame unwinds
// them.
Registers at_raise;
// The raised cell is ignored. Only the register values matter, because they are compared against a
// snapshot taken just before the exit was thrown.
void record_registers(const Cell*) { at_raise = {reg.base, reg.top, reg.call_top}; }

// Runs f with the error caught by the try frame the caller pushed; answers
// the error (none when nothing was raised).
template <class F>
Cell catch_in_try(F f) {
    // A none cell is the answer when the body returns without raising. Callers then find type
    // T_ERROR missing and their ASSERT_EQ fails.
    Cell err;
    cell::make_none(&err);
    // catch_error answers true only when an error was caught. Quit and the non-local exits are
    // tested below to pass through it as Throw.
    if (exits::catch_error(f)) {
        // The caught error is read from reg.base only after stack::adjust_result. Every caller
        // expects the error value at the base of the frame it lands in.
        stack::adjust_result();
        err = *reg.base;
    }
    return err;
}

// Each case builds loop, if and break frames on a fresh stack and throws a break or continue. The
// exit must land on the loop frame, with base and top both at the loop's base. Only a break with a
// value leaves its value at base; a continue drops the value even when one is given, as the fourth
// case shows.
TEST_F(ExitsTest, BreakAndContinueReachTheLoopFrame) {
    struct Case {
        bool with_value, is_continue;
        uint32_t code;
        bool value_kept;
    };
    const Case cases[] = {
        {true, false, EXIT_BREAK, true},
        {false, false, EXIT_BREAK, false},
        {false, true, EXIT_CONTINUE, false},
        {true, true, EXIT_CONTINUE, false},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh stack, so the frame pointers and bases compared below
        // come only from this case.
        stack::init();
        enter_call("loop", {integer(3)});
        Cell loop_word = word_of("loop");
        Frame* loop = stack::enter_loop(&loop_word);
        Cell* loop_base = reg.base;
        enter_call("if", {integer(1), integer(2)});
        enter_call("break", {integer(5)});
        // throw_break returns normally; the exit then travels as a pending code rather than as a
        // C++ exception.
        stack::throw_break(c.with_value, c.is_continue);
        EXPECT_EQ(exits::pending(), c.code);
        EXPECT_EQ(stack::top_frame(), loop);
        EXPECT_EQ(reg.base, loop_base);
        // Top ends at the loop base whether or not the value is kept. A kept value is therefore
        // seen at reg.base, not counted above it.
        EXPECT_EQ(reg.top, loop_base);
        if (c.value_kept) {
            EXPECT_EQ(cell::get_int(reg.base), 5);
        } else {
            EXPECT_EQ(cell::type(reg.base), uint32_t(T_UNSET));
        }
        // The pending code is cleared before the next case, which would otherwise start with a
        // break already pending.
        exits::clear();
    }
}

// A function frame sits between the loop and the break. Popping it on the way must reset its
// context's values index to 0, the value it had before the function was entered.
TEST_F(ExitsTest, BreakLeavesFunctionsOnTheWayAndRestoresTheirContexts) {
    Node ctx = context::create(1, true, false, 0, context::KIND_FUNCTION);
    enter_call("loop");
    Cell loop_word = word_of("loop"), f = word_of("f");
    Frame* loop = stack::enter_loop(&loop_word);
    stack::enter_func(&f, ctx);
    cell::set_context_values(context::cell_of(ctx), stack::index_of(reg.base));
    enter_call("break");
    stack::throw_break(false, false);
    EXPECT_EQ(stack::top_frame(), loop);
    EXPECT_EQ(cell::context_values(context::cell_of(ctx)), 0u);
}

// Exits that find no target, or a barrier first, raise their throw errors
// with the stacks as they were.
TEST_F(ExitsTest, ExitsWithoutTargetRaiseTheirErrors) {
    struct Case {
        const char* name;
        const char* target;  // the frame pushed below the exit, if any
        bool barrier;        // a barrier between it and the exit
        void (*exit)();
        const char* id;
    };
    // The "exit" case goes through throw_return without a value yet expects the "return" id. In
    // the barrier cases the target is pushed below an eval frame, so the exit reaches the barrier
    // first and fails just as when no target exists.
    const Case cases[] = {
        {"break", nullptr, false, [] { stack::throw_break(false, false); }, "break"},
        {"continue", nullptr, false, [] { stack::throw_break(false, true); }, "continue"},
        {"break", "loop", true, [] { stack::throw_break(true, false); }, "break"},
        {"continue", "loop", true, [] { stack::throw_break(false, true); }, "continue"},
        {"return", nullptr, false, [] { stack::throw_return(true, false); }, "return"},
        {"exit", "function", true, [] { stack::throw_return(false, false); }, "return"},
        {"throw", nullptr, false, [] { stack::throw_value(EXIT_THROW); }, "throw"},
        {"throw", "catch", true, [] { stack::throw_value(EXIT_THROW); }, "throw"},
    };
    // The tracer is installed for the whole loop and removed after it, so other tests never write
    // at_raise.
    error::set_raise_tracer(record_registers);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stack::init();
        Cell try_word = word_of("try"), target = word_of("target");
        // The try frame at the bottom is what catch_in_try catches in. Every exit here must fail
        // and raise an error rather than find a target.
        stack::enter_try(&try_word);
        if (c.target && std::string(c.target) == "loop") stack::enter_loop(&target);
        if (c.target && std::string(c.target) == "catch") stack::enter_catch(&target);
        if (c.target && std::string(c.target) == "function") {
            // A native frame marked with set_catch_return is the target of return and exit, as
            // ReturnAndExitReachTheCatchReturnFrame shows.
            stack::enter_native(&target);
            stack::set_catch_return(true);
        }
        if (c.barrier) {
            Cell eval = word_of("eval");
            stack::enter_eval(&eval);
        }
        enter_call("caller-fn", {integer(8)});
        // Every exit gets its own call frame holding 9 and none, above a caller frame. The error
        // is raised with these frames still in place.
        enter_call(c.name, {integer(9), statics::none_cell});
        // Taken just before the exit. Matching at_raise proves the failing exit raised its error
        // before popping any frame.
        Registers before = {reg.base, reg.top, reg.call_top};
        Cell err = catch_in_try(c.exit);
        ASSERT_EQ(cell::type(&err), uint32_t(T_ERROR));
        EXPECT_EQ(error::id_symbol(&err), symbol_of(c.id));
        EXPECT_EQ(error::category_symbol(&err), symbol_of("throw"));
        EXPECT_EQ(at_raise.base, before.base);
        EXPECT_EQ(at_raise.top, before.top);
        EXPECT_EQ(at_raise.call_top, before.call_top);
        // A failed exit leaves nothing pending, so the error alone carries the failure.
        EXPECT_EQ(exits::pending(), 0u);
    }
    error::set_raise_tracer(nullptr);
}

// With no catch frame the throw raises an error. Its arg1 is the thrown value 1 and its where
// field is thrower-fn, the frame below throw's own. reg.pending_error stays null.
TEST_F(ExitsTest, ThrowWithoutCatchNamesTheCallerOfThrow) {
    Cell try_word = word_of("try");
    stack::enter_try(&try_word);
    enter_call("thrower-fn");
    enter_call("throw", {integer(1), statics::none_cell});
    Cell err = catch_in_try([] { stack::throw_value(EXIT_THROW); });
    ASSERT_EQ(cell::type(&err), uint32_t(T_ERROR));
    EXPECT_EQ(cell::get_int(error::field(&err, error::FIELD_ARG1)), 1);
    EXPECT_EQ(cell::word_symbol(error::field(&err, error::FIELD_WHERE)), symbol_of("thrower-fn"));
    EXPECT_EQ(reg.pending_error, nullptr);
}

TEST_F(ExitsTest, ReturnAndExitReachTheCatchReturnFrame) {
    struct Case {
        bool with_value;
        uint32_t code;
    };
    // The value is the pair case: return carries its value 6 and yields EXIT_RETURN, while exit
    // carries none and yields EXIT_EXIT. Both land on the native frame marked by set_catch_return.
    for (const Case c : {Case{true, EXIT_RETURN}, Case{false, EXIT_EXIT}}) {
        stack::init();
        enter_call("caller");
        Cell f = word_of("f");
        Frame* fn = stack::enter_native(&f);
        stack::set_catch_return(true);
        Cell* fn_base = reg.base;
        enter_call("either", {integer(1)});
        enter_call("return", {integer(6)});
        // The second argument false means the exit has its own call frame ("return") to take its
        // arguments from.
        stack::throw_return(c.with_value, false);
        EXPECT_EQ(exits::pending(), c.code);
        EXPECT_EQ(stack::top_frame(), fn);
        EXPECT_EQ(reg.base, fn_base);
        EXPECT_EQ(reg.top, fn_base);
        if (c.with_value) {
            EXPECT_EQ(cell::get_int(reg.base), 6);
        } else {
            EXPECT_EQ(cell::type(reg.base), uint32_t(T_UNSET));
        }
        exits::clear();
    }
}

// With true as the second argument, throw_return has no call frame of its own. The value 4 pushed
// on the function's frame is what it returns, and that frame is also its target, so nothing is
// popped.
TEST_F(ExitsTest, ReturnWithoutOwnFrameExaminesTheTopFrame) {
    Cell f = word_of("f");
    Frame* fn = stack::enter_native(&f);
    stack::set_catch_return(true);
    Cell* base = reg.base;
    Cell v = integer(4);
    stack::push(&v);
    stack::throw_return(true, true);
    EXPECT_EQ(exits::pending(), uint32_t(EXIT_RETURN));
    EXPECT_EQ(stack::top_frame(), fn);
    EXPECT_EQ(reg.base, base);
    EXPECT_EQ(cell::get_int(reg.base), 4);
}

TEST_F(ExitsTest, ThrowReachesTheCatchFrame) {
    enter_call("catch-native");
    Cell catch_word = word_of("catch");
    Frame* target = stack::enter_catch(&catch_word);
    Cell* catch_base = reg.base;
    enter_call("do");
    Cell name = word_of("my-throw");
    enter_call("throw", {integer(11), name});
    // Any frame pointer serves here. The test only checks that throw_value leaves
    // reg.pending_error as it found it.
    Frame* pending = reg.call_bottom + 1;
    reg.pending_error = pending;
    stack::throw_value(EXIT_THROW);
    EXPECT_EQ(exits::pending(), uint32_t(EXIT_THROW));
    EXPECT_EQ(stack::top_frame(), target);
    EXPECT_EQ(reg.base, catch_base);
    // The catch frame receives both throw arguments, the value 11 and the name word, so top is two
    // cells above its base.
    EXPECT_EQ(reg.top, catch_base + 2);
    EXPECT_EQ(cell::get_int(reg.base), 11);
    EXPECT_EQ(cell::word_symbol(&reg.base[1]), cell::word_symbol(&name));
    EXPECT_EQ(reg.pending_error, pending);
    // Reset so that tests run after this one start with no pending error frame.
    reg.pending_error = nullptr;
}

// Throwing once reaches the inner catch. Throwing again from there, with the arguments now in the
// inner catch frame, must pop it and reach the outer catch with the same value 12 and name.
TEST_F(ExitsTest, ACatchPassesAThrowOnToTheNextCatch) {
    Cell catch_word = word_of("catch");
    enter_call("catch");
    Frame* outer = stack::enter_catch(&catch_word);
    Cell* outer_base = reg.base;
    enter_call("catch");
    stack::enter_catch(&catch_word);
    Cell name = word_of("wanted");
    enter_call("throw", {integer(12), name});
    stack::throw_value(EXIT_THROW);
    // The first exit's pending code is cleared before the inner catch throws on, as a catch does
    // after deciding not to keep the throw.
    exits::clear();
    // The inner catch does not want the name: its frame holds the throw's
    // arguments, and it throws them on from there.
    stack::throw_value(EXIT_THROW);
    EXPECT_EQ(exits::pending(), uint32_t(EXIT_THROW));
    EXPECT_EQ(stack::top_frame(), outer);
    EXPECT_EQ(reg.base, outer_base);
    EXPECT_EQ(cell::get_int(reg.base), 12);
    EXPECT_EQ(cell::word_symbol(&reg.base[1]), cell::word_symbol(&name));
}

TEST_F(ExitsTest, ErrorInsideTryInsideLoopLeavesTheLoopFrame) {
    enter_call("loop", {integer(2)});
    Cell loop_word = word_of("loop");
    Frame* loop = stack::enter_loop(&loop_word);
    // enter_call returns the frame it pushed; that frame is the try native, directly above the
    // loop frame.
    Frame* try_native = enter_call("try", {integer(0)});
    Cell* try_base = reg.base;
    Cell try_word = word_of("try");
    stack::enter_try(&try_word);
    enter_call("inner", {integer(1), integer(2)});
    Cell arg = integer(3);
    // The error unwinds only the frames above the try frame. The try's native frame becomes top,
    // with the error as its one cell at base, and the loop frame stays below it untouched.
    Cell err = catch_in_try([&] { error::raise(Err::script_no_value, &arg); });
    ASSERT_EQ(cell::type(&err), uint32_t(T_ERROR));
    EXPECT_EQ(error::id_symbol(&err), symbol_of("no-value"));
    EXPECT_EQ(stack::top_frame(), try_native);
    EXPECT_EQ(try_native - 1, loop);
    EXPECT_EQ(reg.base, try_base);
    EXPECT_EQ(reg.top, try_base + 1);
    EXPECT_EQ(cell::word_symbol(error::field(&err, error::FIELD_WHERE)), symbol_of("inner"));
}

// Four frames sit above a fresh stack, with two values pushed in each, and unroll is asked for a
// kind. A try target leaves two frames. Without keep, base drops to frame 0's own base; with keep
// it stays at the try's base. In both cases top ends one past the innermost frame's base. A kind
// with no frame (catch) leaves depth 1 and both registers at reg.bottom.
TEST_F(ExitsTest, UnrollPlacesTheRegisters) {
    struct Case {
        const char* name;
        uint32_t kind;
        bool keep;
        uint32_t depth;  // frames left
        int base;        // expected base: index of the frame whose own base it is, -1 bottom
        int top;         // expected top: innermost base + 1, or -1 bottom
    };
    // Frames from the bottom: 0 native, 1 try, 2 native, 3 native.
    const Case cases[] = {
        {"try, not kept", stack::KIND_TRY, false, 2, 0, 1},
        {"try, kept", stack::KIND_TRY, true, 2, 1, 1},
        {"none: the bottom", stack::KIND_CATCH, false, 1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stack::init();
        Cell w = word_of("u"), v = integer(1);
        Cell* own_base[4];
        stack::push(&v);
        for (int i = 0; i < 4; i++) {
            // Frame 1 is the only try frame, matching the table: 0 native, 1 try, 2 native, 3
            // native.
            stack::enter_frame(&w, i == 1 ? stack::KIND_TRY : stack::KIND_NATIVE);
            own_base[i] = reg.base;
            stack::push(&v);
            stack::push(&v);
        }
        Cell* innermost = reg.base;
        // innermost is captured before unroll moves reg.base, because the expected top is computed
        // from it.
        stack::unroll(c.kind, c.keep);
        EXPECT_EQ(stack::depth(), c.depth);
        EXPECT_EQ(reg.base, c.base < 0 ? reg.bottom : own_base[c.base]);
        EXPECT_EQ(reg.top, c.top < 0 ? reg.bottom : innermost + 1);
    }
}

// Unrolling toward a try stops at the eval barrier and answers that frame, leaving the native and
// eval frames (depth 2). The function frame popped on the way still has its context's values index
// reset to 0.
TEST_F(ExitsTest, UnrollStopsAtABarrierAndRestoresFunctionContexts) {
    Node ctx = context::create(1, true, false, 0, context::KIND_FUNCTION);
    Cell w = word_of("u");
    stack::enter_native(&w);
    stack::enter_eval(&w);
    stack::enter_func(&w, ctx);
    cell::set_context_values(context::cell_of(ctx), stack::index_of(reg.base));
    stack::enter_native(&w);
    Frame* found = stack::unroll(stack::KIND_TRY, false);
    EXPECT_EQ(stack::kind_of(found), uint32_t(stack::KIND_BARRIER));
    EXPECT_EQ(stack::depth(), 2u);
    EXPECT_EQ(cell::context_values(context::cell_of(ctx)), 0u);
}

TEST_F(ExitsTest, NothingLeftWhenTheTargetIsOnTop) {
    Cell w = word_of("u"), v = integer(1);
    stack::enter_loop(&w);
    Cell* base = reg.base;
    stack::push(&v);
    stack::push(&v);
    // The loop is already on top, so no frame is popped. The two pushed values collapse to one
    // cell: top ends one past the loop's base.
    stack::rewind_loop(true);
    EXPECT_EQ(stack::depth(), 1u);
    EXPECT_EQ(reg.base, base);
    EXPECT_EQ(reg.top, base + 1);
}

TEST_F(ExitsTest, PendingCodesCrossCodeThatCannotTest) {
    // A callback deep in C++ finds a pending break and raises it; the native
    // that started the C++ code gets it back as the pending code.
    auto callback = [] {
        // The pending code is set straight on the runtime record, as code below a callback would
        // find it.
        runtime::record.pending_code = EXIT_BREAK;
        exits::raise_pending();
        // Reached only if raise_pending returns while a break is pending.
        ADD_FAILURE() << "raise_pending returned";
    };
    // catch_pending stops the raised code and answers it, but the code stays pending for the
    // native that started the C++ code.
    EXPECT_EQ(exits::catch_pending(callback), uint32_t(EXIT_BREAK));
    EXPECT_EQ(exits::pending(), uint32_t(EXIT_BREAK));
    exits::clear();
    exits::raise_pending();  // nothing pending: nothing raised
    // A body that raises nothing gives 0 from catch_pending.
    EXPECT_EQ(exits::catch_pending([] {}), 0u);
    // Errors pass catch_pending; quit passes catch_error.
    EXPECT_THROW(exits::catch_pending([] { throw Throw{EXIT_ERROR}; }), Throw);
    EXPECT_THROW(exits::catch_error([] { throw Throw{EXIT_QUIT}; }), Throw);
    EXPECT_THROW(exits::catch_error([] { throw Throw{EXIT_RETURN}; }), Throw);
    // Every code that travels pending is raised as PendingThrow, whichever
    // routine raises it, and no other code is; the handlers that catch
    // PendingThrow alone let errors and quit pass without stopping.
    for (uint32_t code : {EXIT_BREAK, EXIT_CONTINUE, EXIT_RETURN, EXIT_EXIT, EXIT_THROW}) {
        runtime::record.pending_code = code;
        EXPECT_THROW(exits::raise_pending(), PendingThrow) << code;
        EXPECT_THROW(runtime::throw_pending(), PendingThrow) << code;
        EXPECT_THROW(runtime::throw_code(code), PendingThrow) << code;
        // Whichever routine raised the pending code, catch_pending answers that same code, here
        // with it still set in the record.
        EXPECT_EQ(exits::catch_pending([] { exits::raise_pending(); }), code);
    }
    // Error, quit, the two overflow and allocation codes, and an arbitrary code outside the known
    // ones must all be raised as a plain Throw carrying the exact code, never as PendingThrow.
    for (uint32_t code : {uint32_t(EXIT_ERROR), uint32_t(EXIT_QUIT), uint32_t(EXIT_POWER_OVERFLOW), uint32_t(EXIT_PAGE_ALLOC), 0x12345u}) {
        bool pending_type = false, plain = false;
        try {
            runtime::throw_code(code);
        } catch (const PendingThrow&) {
            pending_type = true;
        } catch (const Throw& t) {
            // plain is true only when the plain Throw carries the very code thrown.
            plain = t.code == code;
        }
        EXPECT_TRUE(plain && !pending_type) << code;
        EXPECT_THROW(exits::catch_pending([code] { runtime::throw_code(code); }), Throw) << code;
    }
    // The last loop pass left EXIT_THROW in the record; it is cleared here.
    exits::clear();
}

// EXPECT_EXIT runs each block in a child process. With uncaught_handler null, an error with no try
// frame ends the process with code 254, whether the stack is empty or holds call frames.
TEST_F(ExitsTest, UncaughtErrorEndsTheProcess) {
    EXPECT_EXIT(
        {
            exits::uncaught_handler = nullptr;  // the tests' own handler throws instead
            stack::init();
            error::raise(Err::script_no_value, &statics::none_cell);
        },
        ::testing::ExitedWithCode(254), "");
    EXPECT_EXIT(
        {
            exits::uncaught_handler = nullptr;
            stack::init();
            enter_call("outer");
            enter_call("inner");
            error::raise(Err::script_no_value, &statics::none_cell);
        },
        ::testing::ExitedWithCode(254), "");
}

}  // namespace
}  // namespace zel
