// The datatype registry: registration order and names, inheritance resolved at
// registration, name words, and the actions of datatype!.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/datatype.h"
#include "datatypes/registration.h"
#include "core/string.h"
#include "test_values.h"

using namespace zel;

namespace {

using test_values::supported;
using test_values::utf8_of;

// The fixture copies the registry when it is constructed, before the test body runs, and assigns
// the copy back in its destructor. Tests may therefore empty the registry or register ids 55 and
// 56 without affecting later tests.
struct DatatypeTest : ::testing::Test {
    // Every test leaves the registry as it found it.
    types::Registry saved = types::registry;
    ~DatatypeTest() override { types::registry = saved; }
};

// These return different constants, so they are different functions, and pointer comparisons can
// show which one a row holds after copying.
int32_t form_a(Cell*, Cell*, Cell*, int32_t) { return 1; }
int32_t form_b(Cell*, Cell*, Cell*, int32_t) { return 2; }
int32_t compare_a(Cell*, Cell*, int32_t) { return 3; }

TEST_F(DatatypeTest, EveryTypeHasItsIdNameAndLength) {
    types::register_event();
    // Registering event! raises the top id to 54, which is why the loop below walks ids 1 through
    // 54.
    EXPECT_EQ(types::top(), 54u);
    struct Case {
        uint32_t id;
        const char* name;
    };
    const Case cases[] = {{T_DATATYPE, "datatype!"}, {T_LOGIC, "logic!"},       {T_SERIES, "series!"},
                          {T_INTEGER, "integer!"},   {T_SET_WORD, "set-word!"}, {T_POINT2D, "point2D!"},
                          {T_IMAGE, "image!"},       {T_EVENT, "event!"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(types::name(c.id).name, c.name);
        // The length leaves out the trailing '!': "integer!" has strlen 8 and length 7.
        EXPECT_EQ(types::name(c.id).length, std::strlen(c.name) - 1) << c.name;
    }
    for (uint32_t t = 1; t <= 54; t++) {
        const types::NameRecord& n = types::name(t);
        ASSERT_NE(n.name, nullptr) << t;
        EXPECT_EQ(n.name[n.length], '!') << n.name;
        EXPECT_EQ(n.name[n.length + 1], '\0') << n.name;
    }
}

TEST_F(DatatypeTest, BootRegistersAllButEvent) {
    // An empty registry followed by register_all gives the state at boot. In that state top is 53
    // and event! has no name record.
    types::registry = types::Registry{};
    types::register_all();
    EXPECT_EQ(types::top(), 53u);
    EXPECT_EQ(types::name(T_EVENT).name, nullptr);
}

TEST_F(DatatypeTest, RowsOfTypesNotRegisteredSupportNothing) {
    types::registry = types::Registry{};  // as at boot, before event! registers
    types::register_all();
    EXPECT_TRUE(supported(types::row(T_EVENT)).empty());  // registered after the library is built
    // supported lists the slots of the datatype! row that hold a function, in this order.
    EXPECT_EQ(supported(types::row(T_DATATYPE)), (std::vector<uint32_t>{ACT_form, ACT_mold, ACT_compare}));
}

TEST_F(DatatypeTest, ChildCopiesParentRowAsItStoodAtRegistration) {
    // Slots not named stay null, and INHERIT marks a slot to be filled from the parent's row when
    // the child registers.
    datatype::register_({.id = 55, .name = "parent!", .form = form_a, .compare = compare_a});
    datatype::register_({.id = 56, .parent = 55, .name = "child!", .form = INHERIT, .mold = INHERIT,
                         .compare = INHERIT});
    // Registering id 55 again replaces its whole row. Its compare slot becomes null, while the
    // child keeps the copy it took earlier.
    datatype::register_({.id = 55, .name = "parent!", .form = form_b});
    EXPECT_EQ(types::row(55).form, &form_b);
    EXPECT_EQ(types::row(55).compare, nullptr);
    EXPECT_EQ(types::row(56).form, &form_a);
    EXPECT_EQ(types::row(56).compare, &compare_a);
    EXPECT_EQ(types::row(56).mold, nullptr);  // the parent did not support it
    // Registering an id that already exists does not raise the top.
    EXPECT_EQ(types::top(), 56u);
}

TEST_F(DatatypeTest, InheritWithoutParentIsNotSupported) {
    // With no parent, an INHERIT slot becomes null, while a function given directly is kept.
    datatype::register_({.id = 55, .name = "orphan!", .form = INHERIT, .compare = compare_a});
    EXPECT_EQ(types::row(55).form, nullptr);
    EXPECT_EQ(types::row(55).compare, &compare_a);
}

// A static counter gives each call the next symbol number, so symbols show the order in which
// words were made. The index field is the strlen of the name passed in.
Cell counting_maker(const char* name) {
    static uint32_t count = 0;
    Cell c{T_WORD, 0, ++count, uint32_t(std::strlen(name))};
    return c;
}

TEST_F(DatatypeTest, NameWordsAreMadeForEveryIdThenAtRegistration) {
    types::registry = types::Registry{};  // as at boot, before event! registers
    types::register_all();
    types::make_name_words(counting_maker);
    for (uint32_t t = 1; t <= types::top(); t++) {
        EXPECT_EQ(types::name(t).word.header, uint32_t(T_WORD)) << t;
        // The maker receives the name with its '!', so the index is length + 1: for "integer!"
        // that is 7 + 1 = 8.
        EXPECT_EQ(cell::word_index(&types::name(t).word), types::name(t).length + 1) << t;
    }
    // A header of 0 shows no word was made for the unregistered id.
    EXPECT_EQ(types::name(T_EVENT).word.header, 0u);
    types::register_event();
    EXPECT_EQ(types::name(T_EVENT).word.header, uint32_t(T_WORD));
    // event!'s word is made by the maker call right after image!'s. The counter lives on across
    // tests, so only the difference is checked.
    EXPECT_EQ(cell::word_symbol(&types::name(T_EVENT).word), cell::word_symbol(&types::name(T_IMAGE).word) + 1);
}

TEST_F(DatatypeTest, FormAndMoldWriteTheNameAndAnswerTheLimitLeft) {
    struct Case {
        bool mold, all;
        const char* text;
    };
    // Form writes the name without '!', mold writes it with '!', and mold with all set wraps it as
    // #(...).
    const Case cases[] = {{false, false, "integer"}, {true, false, "integer!"}, {true, true, "#(integer!)"}};
    for (const Case& c : cases) {
        Cell value, buffer;
        cell::make_datatype(&value, T_INTEGER);
        string::write_cell(&buffer, 16);
        const ActionRow& row = types::row(T_DATATYPE);
        int32_t left = c.mold ? row.mold(&value, &buffer, false, c.all, false, nullptr, 100, 0)
                              : row.form(&value, &buffer, nullptr, 100);
        EXPECT_EQ(utf8_of(&buffer), c.text);
        // The answer is the limit minus the characters written: "integer!" leaves 100 - 8 = 92.
        EXPECT_EQ(left, 100 - int32_t(std::strlen(c.text)));
    }
}

TEST_F(DatatypeTest, CompareAnswersEqualityOnlyAndNoOrder) {
    Cell integer, other, string_type, number;
    cell::make_datatype(&integer, T_INTEGER);
    cell::make_datatype(&other, T_INTEGER);
    cell::make_datatype(&string_type, T_STRING);
    cell::make_integer(&number, 7);
    struct Case {
        Cell* second;
        int32_t op, answer;
    };
    // Ops 0, 1, 2, 9 and 12 answer 0 for the same datatype and 1 for a different datatype or a
    // non-datatype value such as the integer 7. Ops 3, 5, 7 and 10 answer -2 because datatypes
    // have no order.
    const Case cases[] = {{&other, 0, 0},       {&other, 1, 0},        {&other, 2, 0},  {&other, 9, 0},
                          {&other, 12, 0},      {&string_type, 0, 1},  {&number, 0, 1}, {&string_type, 12, 1},
                          {&string_type, 3, -2}, {&other, 5, -2},      {&other, 7, -2}, {&other, 10, -2}};
    for (const Case& c : cases)
        EXPECT_EQ(types::row(T_DATATYPE).compare(&integer, c.second, c.op), c.answer) << c.op;
}

TEST_F(DatatypeTest, AppendNewAddsADatatypeToABlock) {
    Cell block;
    cell::make_series(&block, T_BLOCK, series::new_cells(2));
    for (uint32_t t : {T_STRING, T_LOGIC, T_MONEY}) datatype::append_new(&block, t);
    SeriesBuffer* b = node::buffer(cell::series_node(&block));
    ASSERT_EQ(series::length(b), 3u);
    // The third append is at index 2 and is a datatype! cell that carries the id that was
    // appended.
    EXPECT_EQ(series::cells(b)[2].header, uint32_t(T_DATATYPE));
    EXPECT_EQ(cell::datatype_id(&series::cells(b)[2]), uint32_t(T_MONEY));
}

}  // namespace
