// event! below the language: the cell layout of a built event, the field,
// type and flag tables, pick, the routines' flag test, the registration and
// the backend seam for events the view engine makes.
#include <gtest/gtest.h>

#include "core/datatype.h"
#include "core/routine.h"
#include "datatypes/event.h"
#include "datatypes/pair.h"
#include "datatypes/registration.h"
#include "natives_cases.h"
#include "test_support.h"
#include "test_values.h"

namespace zel {
namespace {

using namespace test_values;

// A new fixture is built for each test, so the registry copy taken here and restored by the
// destructor undoes any registration a test makes (register_type, register_event) before the next
// test runs; interpreter_ready runs once for the whole suite.
struct EventTest : ::testing::Test {
    static void SetUpTestSuite() { test_support::interpreter_ready(); }
    // Every test leaves the registry as it found it.
    types::Registry saved = types::registry;
    ~EventTest() override { types::registry = saved; }
};

// Loads the spec text and passes it to event::make with a null first argument and the event type,
// returning a copy of the cell it answers.
Cell made(const char* spec) {
    Cell s = load(spec);
    return *event::make(nullptr, &s, T_EVENT);
}

// Fields are compared as molded text, so a missing field shows as "none".
std::string field(const Cell& e, int32_t n) { return molded(*event::get_field(&e, n)); }

TEST_F(EventTest, RegistersItsOwnActionsAndRoutines) {
    // The second call must leave the supported list at exactly these six actions.
    event::register_type();
    event::register_type();  // a second registration changes nothing
    EXPECT_EQ(supported(types::row(T_EVENT)),
              (std::vector<uint32_t>{ACT_make, ACT_form, ACT_mold, ACT_eval_path, ACT_compare, ACT_pick}));
    EXPECT_STREQ(types::name(T_EVENT).name, "event!");
    for (const char* name : {"event?", "send-event-os", "find-flag?"}) EXPECT_NE(routine::find(name), 0u) << name;
}

TEST_F(EventTest, KeyEventHoldsItsFields) {
    // Giving a key makes the cell hold fields; type id 13 is the id build uses below for 'key, and
    // 0x20000000 is shift's bit from the flag table.
    Cell e = made("type: 'key key: #\"a\" flags: [shift]");
    EXPECT_EQ(e.header, uint32_t(T_EVENT) | event::HOLDS_FIELDS);
    EXPECT_EQ(event::type_id(&e), 13u);
    EXPECT_EQ(event::flags(&e), 0x20000000u);
    struct Case {
        int32_t field;
        const char* text;
    };
    // The unset fields read as defaults: offset 0x0, picked 0, face and window none; shift? and
    // ctrl? are read from the flag bits.
    const Case cases[] = {{event::F_TYPE, "key"},    {event::F_FACE, "none"},   {event::F_WINDOW, "none"},
                          {event::F_OFFSET, "0x0"},  {event::F_KEY, "#\"a\""},  {event::F_PICKED, "0"},
                          {event::F_FLAGS, "[shift]"}, {event::F_SHIFT, "true"}, {event::F_CTRL, "false"},
                          {event::F_ORIENTATION, "none"}};
    for (const Case& c : cases) EXPECT_EQ(field(e, c.field), c.text) << c.field;
}

TEST_F(EventTest, HeldFieldsLiveInAFiveCellBlock) {
    // With only type and flags the payload stays 0, yet both fields still read back, so no held
    // block is needed for them.
    Cell plain = made("type: 'up flags: [down]");
    EXPECT_EQ(event::payload(&plain), 0u);  // nothing to hold
    // Offset and picked need the held block; a field the spec does not name reads none, even the
    // type.
    Cell e = made("offset: 10x20 picked: 3");
    ASSERT_NE(event::payload(&e), 0u);
    EXPECT_EQ(series::length(node::buffer(event::payload(&e))), 5u);
    EXPECT_EQ(field(e, event::F_OFFSET), "10x20");
    EXPECT_EQ(field(e, event::F_PICKED), "3");
    EXPECT_EQ(field(e, event::F_FACE), "none");
    EXPECT_EQ(field(e, event::F_TYPE), "none");  // no type given
    EXPECT_EQ(field(e, event::F_KEY), "none");
}

// The backend's events carry their fields as a script's do, so one kept past
// its dispatch reads the same.
TEST_F(EventTest, BuiltEventsCarryTheirFields) {
    // build takes the type id, face, offset, picked, key and flag bits; 0x20000000 | 0x02000000
    // are shift and down, which read back as [down shift].
    Cell offset, key, special = word_of("page-up"), picked = integer(7);
    pair::init_cell(&offset, 3, 4);
    // 0x1F600 lies above 16 bits; the molded key is its four-byte UTF-8 form, so the code point is
    // kept whole.
    cell::make_char(&key, 0x1F600);
    Cell e = event::build(13, nullptr, &offset, &picked, &key, 0x20000000u | 0x02000000u);
    EXPECT_EQ(e.header, uint32_t(T_EVENT) | event::HOLDS_FIELDS);
    EXPECT_EQ(field(e, event::F_TYPE), "key");
    EXPECT_EQ(field(e, event::F_OFFSET), "3x4");
    EXPECT_EQ(field(e, event::F_PICKED), "7");
    EXPECT_EQ(field(e, event::F_KEY), "#\"\xF0\x9F\x98\x80\"");  // the full code point
    EXPECT_EQ(field(e, event::F_FACE), "none");
    EXPECT_EQ(field(e, event::F_FLAGS), "[down shift]");
    // A word key is kept as that word; null offset and picked fall back to 0x0 and 0.
    Cell s = event::build(14, nullptr, nullptr, nullptr, &special, 0);
    EXPECT_EQ(field(s, event::F_KEY), "page-up");
    EXPECT_EQ(field(s, event::F_OFFSET), "0x0");
}

TEST_F(EventTest, FlagWordsAndTheirBits) {
    struct Case {
        const char* word;
        uint32_t bit;
    };
    // "SHIFT" maps like "shift", so the lookup ignores case; ctrl and up map to 0, since they have
    // no bit.
    const Case cases[] = {{"control", 0x10000000u}, {"SHIFT", 0x20000000u},    {"alt", 0x40000000u},
                          {"command", 0x80000000u}, {"away", 0x04000000u},     {"down", 0x02000000u},
                          {"mid-down", 0x01000000u}, {"alt-down", 0x00800000u}, {"aux-down", 0x00400000u},
                          {"ctrl", 0u},             {"up", 0u}};
    for (const Case& c : cases) {
        Cell w = word_of(c.word);
        EXPECT_EQ(event::flag_bit(&w), c.bit) << c.word;
    }
    Cell e = made("flags: [command alt aux-down away]");
    // The flags come back in a fixed order, not the order they were written in.
    EXPECT_EQ(field(e, event::F_FLAGS), "[away aux-down alt command]");
    EXPECT_EQ(field(e, event::F_AWAY), "true");
    EXPECT_EQ(field(e, event::F_AUX_DOWN), "true");
    EXPECT_EQ(field(e, event::F_DOWN), "false");
}

// has_flag searches a block from its index for the word or its lit-word form, or compares a lone
// word; a string never matches.
TEST_F(EventTest, FindFlag) {
    Cell shift = word_of("shift"), alt = word_of("alt");
    Cell listed = load("down 'shift");
    Cell plain = load("down shift");
    Cell as_text = load("\"shift\"");
    EXPECT_TRUE(event::has_flag(&plain, &shift));
    EXPECT_TRUE(event::has_flag(&listed, &shift));
    EXPECT_FALSE(event::has_flag(&alt, &shift));
    EXPECT_TRUE(event::has_flag(&shift, &shift));
    EXPECT_FALSE(event::has_flag(&as_text, &shift));
    Cell past = plain;
    // Index 2 is the tail of "down shift", so nothing is left to search.
    cell::set_series_index(&past, 2);  // from the block's position on
    EXPECT_FALSE(event::has_flag(&past, &shift));
}

// The routines as a call runs them: arguments in the frame, the answer left
// in the result slot.
Cell call_routine(const char* name, const std::vector<Cell>& args) {
    // Registering first makes routine::find answer a nonzero id; the result is copied from the
    // base slot before leave drops the frame.
    event::register_type();
    enter_call(name, args);
    routine::entry(routine::find(name))->fn();
    Cell result = *stack::reg.base;
    stack::leave();
    return result;
}

TEST_F(EventTest, RoutinesLeaveTheirAnswerInTheResultSlot) {
    Cell e = made("type: 'up"), shift = word_of("shift"), flags = load("down shift");
    EXPECT_EQ(molded(call_routine("event?", {e})), "true");
    EXPECT_EQ(molded(call_routine("event?", {integer(1)})), "false");
    EXPECT_EQ(molded(call_routine("find-flag?", {flags, shift})), "true");
    EXPECT_EQ(molded(call_routine("find-flag?", {word_of("alt"), shift})), "false");
    // With no backend installed, sending answers false.
    EXPECT_EQ(molded(call_routine("send-event-os", {e, test_values::logic(true)})), "false");  // no backend
}

TEST_F(EventTest, FieldIndexAndTypeWords) {
    // type_word gives back the word set at make; field_index matches "Face" regardless of case.
    Cell e = made("type: 'drawing");
    EXPECT_EQ(molded(event::type_word(&e)), "drawing");
    Cell face = word_of("Face"), nothing = word_of("nothing");
    EXPECT_EQ(event::field_index(&face, &e), event::F_FACE);
    // An unknown word answers -1 when no event is given, but raises script_cannot_use with an
    // event.
    EXPECT_EQ(event::field_index(&nothing, nullptr), -1);
    EXPECT_TRUE(test_support::raises(Err::script_cannot_use, [&] { event::field_index(&nothing, &e); }));
    Cell up = word_of("up"), bogus = word_of("bogus");
    event::set_type(&e, &up);
    EXPECT_EQ(event::type_id(&e), 2u);
    // A failed set_type leaves the old type id 2 in place.
    EXPECT_TRUE(test_support::raises(Err::script_not_event_type, [&] { event::set_type(&e, &bogus); }));
    EXPECT_EQ(event::type_id(&e), 2u);
}

TEST_F(EventTest, PickByNumberAndWord) {
    Cell e = made("type: 'time key: #\"z\"");
    Cell one = integer(1), key = word_of("key"), nothing = word_of("nothing");
    // An integer picks by position, with 1 as the type; a word picks by name when the number is 0.
    // The numbers 0, 16 and -1 are out of range, which bounds the valid positions to 1 through 15.
    EXPECT_EQ(molded(*event::pick(&e, 1, &one)), "time");
    EXPECT_EQ(molded(*event::pick(&e, 0, &key)), "#\"z\"");
    for (int32_t n : {0, 16, -1}) {
        Cell i = integer(n);
        EXPECT_TRUE(test_support::raises(Err::script_out_of_range, [&] { event::pick(&e, n, &i); })) << n;
    }
    EXPECT_TRUE(test_support::raises(Err::script_cannot_use, [&] { event::pick(&e, 0, &nothing); }));
}

TEST_F(EventTest, ComparesEqualToAnyEventOnly) {
    Cell a = made("type: 'up"), b = made("type: 'down"), i = integer(1);
    // Any two events compare 0 under these ops, whatever their fields; ops 3 to 6, and any
    // comparison with a non-event, answer -2.
    for (int32_t op : {0, 1, 2, 7, 8, 9, 12}) EXPECT_EQ(event::compare(&a, &b, op), 0) << op;
    for (int32_t op : {3, 4, 5, 6}) EXPECT_EQ(event::compare(&a, &b, op), -2) << op;
    EXPECT_EQ(event::compare(&a, &i, 0), -2);
}

// Scripts see event! once the start-up body has registered it and bound its
// word; done here as the start-up body does it.
void bind_event_word() {
    // Registration alone leaves the event! word unbound; setting its value to the datatype cell is
    // what lets scripts resolve it.
    types::register_event();
    Cell w = types::name(T_EVENT).word, datatype;
    cell::make_datatype(&datatype, T_EVENT);
    word::set_value(&w, &datatype);
}

TEST_F(EventTest, ScriptsMakeEventsAndReachTheirFieldsByPath) {
    // The script cases need the standard words bound before event! is added.
    natives_cases::words_ready();
    bind_event_word();
    const natives_cases::Case cases[] = {
        {"e: make event! [type: 'key key: #\"a\" flags: [shift]] reduce [e/type e/key e/shift? e/ctrl?]",
         "[key #\"a\" true false]"},
        {"e: make event! [offset: 10x20] reduce [e/offset e/face e/picked]", "[10x20 none 0]"},
        {"f: [down shift] e: make event! [flags: f] e/flags", "[down shift]"},
        {"e: make event! [type: 'down] e/type: 'up e/type", "up"},
        {"e: make event! [] reduce [e/type e/orientation]", "[none none]"},
        {"form make event! [type: 'up]", "\"event\""},
        {"(make event! [type: 'up]) = make event! [type: 'down]", "true"},
    };
    natives_cases::check_values(cases);
    // Paths that name a field that doesn't exist, or that set key or a type given as a string,
    // raise errors rather than changing the event.
    const natives_cases::ErrorCase errors[] = {
        {"make event! [type: 'bogus]", Err::script_not_event_type},
        {"e: make event! [] e/nothing", Err::script_invalid_path},
        {"e: make event! [] e/key: #\"b\"", Err::script_bad_path_set},
        {"e: make event! [] e/type: \"up\"", Err::script_bad_path_set},
    };
    natives_cases::check_errors(errors);
}

}  // namespace
}  // namespace zel
