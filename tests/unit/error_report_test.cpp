// The error report: the text form gives an error, byte for byte, for each
// kind of message template, the Where, Near, Stack and Files lines, the cuts
// to 40 and 80 characters, and the fallback for an unknown type or id.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/context.h"
#include "core/stack.h"
#include "core/string.h"
#include "core/symbol.h"
#include "core/word.h"
#include "core/error.h"
#include "core/error_report.h"
#include "test_values.h"

using namespace zel;

namespace {

using test_values::as;
using test_values::name_of;
using test_values::text;
using test_values::utf8_of;

using error::field;

using ErrorReportTest = ::testing::Test;

// The report, and the limit it answered for an unlimited start.
struct Report {
    // The formed report, decoded from the buffer cell as UTF-8.
    std::string text;
    // How much of the INT32_MAX limit form used, worked out by report below; the tests expect it
    // to equal the byte length of text.
    int32_t used;
};
// Forms err into a fresh string cell and turns what form leaves of the limit into a count used: a
// 60-byte report leaves INT32_MAX - 60, so used is 60.
Report report(Cell err) {
    Cell buffer;
    // 64 is only the starting size; the cut test below expects a report longer than that to come
    // back whole.
    string::write_cell(&buffer, 64);
    int32_t left = error::form(&err, &buffer, nullptr, INT32_MAX);
    return {utf8_of(&buffer), INT32_MAX - left};
}

// Answers the live cell of a setting in the error state object, so a write through it changes the
// setting for every later report in the process.
Cell* state_field(const char* name) {
    return context::get_word_cell(symbol::intern(name), cell::object_context(error::state()));
}

const std::string NO_PLACE = "\n*** Where: ???\n*** Near : none";

TEST_F(ErrorReportTest, EachTemplateForm) {
    Cell foo = word::intern("foo"), get_foo = as(foo, T_GET_WORD), lit_bar = as(word::intern("bar"), T_LIT_WORD);
    Cell baz = word::intern("baz"), boom = text("boom"), say = word::intern("say");
    // Arguments a case leaves out are zeroed by the brace initializer, and the loop below treats a
    // zero type as no argument.
    struct Case {
        const char* name;
        Err id;
        Cell args[3];
        const char* message;
    };
    // The last two cases need a note: a template with more slots than arguments prints none in the
    // empty slot, and template text that ends in a space keeps it, so two spaces come before foo.
    const Case cases[] = {
        {"string template", Err::math_zero_divide, {}, "*** Math Error: attempt to divide by zero"},
        {"block with a get-word first", Err::script_no_value, {foo}, "*** Script Error: foo has no value"},
        {"block ending in a get-word: no trailing space", Err::script_invalid_arg, {foo},
         "*** Script Error: invalid argument: foo"},
        {"arguments molded", Err::script_expect_arg, {get_foo, lit_bar, baz},
         "*** Script Error: :foo does not allow 'bar for its baz argument"},
        {"syntax arguments formed", Err::syntax_invalid, {get_foo, lit_bar, baz}, "*** Syntax Error: foo invalid bar at baz"},
        {"plain words of the template", Err::internal_deprecated, {foo, say},
         "*** Internal Error: foo is DEPRECATED, please use say instead"},
        {"missing argument is none", Err::script_not_related, {foo}, "*** Script Error: incompatible argument for foo of none"},
        {"user message is the argument itself", Err::user_message, {boom}, "*** User Error: boom"},
        {"text with its own trailing space", Err::note_no_load, {foo}, "*** note: cannot load:  foo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Cell* a = c.args;
        // Passes null for each argument whose type reads as zero, so build gives only the listed
        // arguments.
        Cell err = *error::build(c.id, cell::type(&a[0]) ? &a[0] : nullptr, cell::type(&a[1]) ? &a[1] : nullptr,
                                 cell::type(&a[2]) ? &a[2] : nullptr);
        Report r = report(err);
        // None of these errors has a place, so every report ends in the same NO_PLACE tail.
        EXPECT_EQ(r.text, c.message + NO_PLACE);
        // No case here is cut, so the whole text counts against the limit.
        EXPECT_EQ(size_t(r.used), r.text.size());
    }
}

TEST_F(ErrorReportTest, WhereIsAWordATextOrUnknown) {
    Cell err = *error::build(Err::math_overflow);
    Cell where = word::intern("divide");
    *field(&err, error::FIELD_WHERE) = where;
    EXPECT_EQ(report(err).text, "*** Math Error: math or number overflow\n*** Where: divide\n*** Near : none");
    *field(&err, error::FIELD_WHERE) = text("by hand");
    EXPECT_EQ(report(err).text, "*** Math Error: math or number overflow\n*** Where: by hand\n*** Near : none");
}

// A 100-character word is both the argument and the near value, so both cuts show in one report:
// 80 x's after the 36-character message head, and 40 on the Near line.
TEST_F(ErrorReportTest, ArgumentsCutTo80AndNearTo40) {
    std::string long_name(100, 'x');
    Cell w = word::intern(long_name.c_str());
    Cell err = *error::build(Err::script_invalid_arg, &w);
    *field(&err, error::FIELD_NEAR) = w;
    Report r = report(err);
    EXPECT_EQ(r.text, "*** Script Error: invalid argument: " + long_name.substr(0, 80) +
                          "\n*** Where: ???\n*** Near : " + long_name.substr(0, 40));
    // The count still equals the bytes written, so the cut-off part is not counted against the
    // limit.
    EXPECT_EQ(size_t(r.used), r.text.size());
}

// Forming an error whose type or id names nothing in the catalog rewrites the error itself. The
// fields are shared with the copy handed to report, so the checks after the call see the new type,
// id and arg1.
TEST_F(ErrorReportTest, UnknownTypeOrIdBecomesInvalidError) {
    Cell nonsense = word::intern("nonsense");
    Cell err = *error::build(Err::math_overflow);
    *field(&err, error::FIELD_TYPE) = nonsense;
    EXPECT_EQ(report(err).text, "*** Internal Error: invalid error object field value: nonsense" + NO_PLACE);
    EXPECT_EQ(name_of(field(&err, error::FIELD_TYPE)), "internal");
    EXPECT_EQ(name_of(field(&err, error::FIELD_ID)), "invalid-error");
    EXPECT_EQ(name_of(field(&err, error::FIELD_ARG1)), "nonsense");

    Cell err2 = *error::build(Err::math_overflow);
    *field(&err2, error::FIELD_ID) = nonsense;
    EXPECT_EQ(report(err2).text, "*** Internal Error: invalid error object field value: nonsense" + NO_PLACE);
    EXPECT_EQ(name_of(field(&err2, error::FIELD_TYPE)), "internal");

    // A message that is neither text nor a block: empty, and the type moves
    // to arg1.
    Cell err3 = *error::build(Err::user_message, &nonsense);
    // The message is written as empty, but the fixed head and the place lines still appear.
    EXPECT_EQ(report(err3).text, "*** User Error: " + NO_PLACE);
    EXPECT_EQ(name_of(field(&err3, error::FIELD_ARG1)), "user");
    EXPECT_EQ(name_of(field(&err3, error::FIELD_ID)), "invalid-error");
}

// At trace level 2 the Stack line follows Near; at level 0 it is left out.
TEST_F(ErrorReportTest, StackLineOnlyWhileTracing) {
    Cell* level = state_field("stack-trace");
    Cell a = word::intern("alpha"), b = word::intern("beta");
    stack::enter_native(&a);
    stack::enter_native(&b);
    Cell err = *error::build(Err::math_overflow);
    // Sets the stack field to the call depth as an integer, after the two native frames above were
    // entered; forming the report turns it into the names alpha beta.
    cell::make_integer(field(&err, error::FIELD_STACK), int32_t(stack::depth()));
    cell::make_integer(level, 2);
    std::string traced = report(err).text;
    // find returning 0 means the report starts with this text; anything after the Stack line is
    // not checked.
    EXPECT_EQ(traced.find("*** Math Error: math or number overflow" + NO_PLACE + "\n*** Stack: alpha beta"), 0u)
        << traced;
    cell::make_integer(level, 0);
    EXPECT_EQ(report(err).text, "*** Math Error: math or number overflow" + NO_PLACE);
    // Names already collected are left out too while tracing is off.
    error::fill_stack(&err);
    // fill_stack has already replaced the integer with the block of names.
    EXPECT_EQ(cell::type(field(&err, error::FIELD_STACK)), T_BLOCK);
    EXPECT_EQ(report(err).text, "*** Math Error: math or number overflow" + NO_PLACE);
    // The level setting and the call stack outlive this test, so the level goes back to 1 and both
    // frames pushed above are popped.
    cell::make_integer(level, 1);
    stack::leave();
    stack::leave();
}

// A Files line appears only once the files field holds a block. Even an empty block of one cell's
// capacity is enough.
TEST_F(ErrorReportTest, FilesLineWhenRecorded) {
    Cell err = *error::build(Err::math_overflow);
    EXPECT_EQ(report(err).text.find("\n*** Files: "), std::string::npos);
    Cell files;
    cell::make_series(&files, T_BLOCK, series::new_cells(1));
    *field(&err, error::FIELD_FILES) = files;
    std::string r = report(err).text;
    EXPECT_EQ(r.find("*** Math Error: math or number overflow" + NO_PLACE + "\n*** Files: "), 0u) << r;
}

}  // namespace
