// The type predicates. A datatype predicate compares the argument's type id
// with its own; a type-set predicate tests the id's bit in the typeset its
// word holds at the time of the call, so a script that gives `series!`
// another typeset changes what `series?` answers. Both answer in the
// argument's slot, which is also the result slot: no allocation, one test.
#include "library/type_predicates.h"

#include <cstdint>

#include "core/context.h"
#include "core/datatype.h"
#include "kernel/raise.h"
#include "core/word.h"
#include "core/typeset.h"
#include "core/stack.h"
#include "library/routines.h"

namespace zel {
namespace type_predicates {

namespace {

#define ZEL_TYPE_SPEC "\"Returns true if the value is this type\" value [any-type!] return: [logic!]"
#define ZEL_SET_SPEC(set) "\"Returns true if the value is any type of " set "\" value [any-type!] return: [logic!]"

template <uint32_t T>
void is_type() {
    Cell* v = stack::arg(0);
    cell::make_logic(v, cell::type(v) == T);
}

// Each datatype predicate: its name and the type it tests.
#define ZEL_TYPE_PREDICATES(X) \
    X("bitset?", T_BITSET) X("binary?", T_BINARY) X("block?", T_BLOCK) \
    X("char?", T_CHAR) X("email?", T_EMAIL) X("file?", T_FILE) \
    X("float?", T_FLOAT) X("get-path?", T_GET_PATH) X("get-word?", T_GET_WORD) \
    X("hash?", T_HASH) X("integer?", T_INTEGER) X("issue?", T_ISSUE) \
    X("lit-path?", T_LIT_PATH) X("lit-word?", T_LIT_WORD) X("logic?", T_LOGIC) \
    X("map?", T_MAP) X("none?", T_NONE) X("pair?", T_PAIR) \
    X("paren?", T_PAREN) X("path?", T_PATH) X("percent?", T_PERCENT) \
    X("refinement?", T_REFINEMENT) X("set-path?", T_SET_PATH) X("set-word?", T_SET_WORD) \
    X("string?", T_STRING) X("tag?", T_TAG) X("time?", T_TIME) \
    X("typeset?", T_TYPESET) X("tuple?", T_TUPLE) X("unset?", T_UNSET) \
    X("url?", T_URL) X("word?", T_WORD) X("image?", T_IMAGE) \
    X("date?", T_DATE) X("money?", T_MONEY) X("ref?", T_REF) \
    X("point2D?", T_POINT2D) X("point3D?", T_POINT3D) X("handle?", T_HANDLE) \
    X("error?", T_ERROR) X("action?", T_ACTION) X("native?", T_NATIVE) \
    X("datatype?", T_DATATYPE) X("function?", T_FUNCTION) X("object?", T_OBJECT) \
    X("op?", T_OP) X("routine?", T_ROUTINE) X("vector?", T_VECTOR)

#define ZEL_TYPE_DEF(name, t) {name, ZEL_TYPE_SPEC, is_type<t>},
const routines::Def TYPE_PREDICATES[] = {ZEL_TYPE_PREDICATES(ZEL_TYPE_DEF)};
#undef ZEL_TYPE_DEF

// The type sets, in the order of their predicates: predicate K reads the
// global word of set K through its slot index.
#define ZEL_TYPE_SETS(X)                                                                                   \
    X(0, "any-list") X(1, "any-block") X(2, "any-function") X(3, "any-object") X(4, "any-path")          \
    X(5, "any-string") X(6, "any-word") X(7, "series") X(8, "number") X(9, "immediate") X(10, "scalar") \
    X(11, "all-word") X(12, "any-point") X(13, "planar")

#define ZEL_SET_WORD(k, set) set "!",
constexpr const char* SETS[] = {ZEL_TYPE_SETS(ZEL_SET_WORD)};
constexpr uint32_t SET_COUNT = sizeof(SETS) / sizeof(SETS[0]);
int32_t set_slots[SET_COUNT];

// Only the error path looks the word up by name.
[[noreturn]] void not_a_typeset(uint32_t k, const Cell* value) {
    Cell w = word::intern(SETS[k]);
    if (cell::type(value) == T_UNSET) error::raise(Err::script_no_value, &w);
    Cell expected, got;
    datatype::write_cell(&expected, T_TYPESET);
    datatype::write_cell(&got, cell::type(value));
    error::raise(Err::script_expect_val, &expected, &got);
}

template <uint32_t K>
void in_set() {
    const Cell* set = series::cells(node::buffer(context::global_values.values)) + set_slots[K];
    if (cell::type(set) != T_TYPESET) not_a_typeset(K, set);
    Cell* v = stack::arg(0);
    cell::make_logic(v, typeset::has(set, cell::type(v)));
}

#define ZEL_SET_PREDICATE(k, set) {set "?", ZEL_SET_SPEC(set), in_set<k>},
const routines::Def SET_PREDICATES[] = {ZEL_TYPE_SETS(ZEL_SET_PREDICATE)};

#undef ZEL_SET_PREDICATE
#undef ZEL_SET_WORD
#undef ZEL_TYPE_SPEC
#undef ZEL_SET_SPEC

}  // namespace

static int32_t predicate_type(routine::Fn fn) {
#define ZEL_TESTED(name, t) \
    if (fn == is_type<t>) return int32_t(t);
    ZEL_TYPE_PREDICATES(ZEL_TESTED)
#undef ZEL_TESTED
    return -1;
}

#undef ZEL_TYPE_PREDICATES

static int32_t predicate_set(routine::Fn fn) {
#define ZEL_TESTED_SET(k, set) \
    if (fn == in_set<k>) return set_slots[k];
    ZEL_TYPE_SETS(ZEL_TESTED_SET)
#undef ZEL_TESTED_SET
    return -1;
}

#undef ZEL_TYPE_SETS

void bind() {
    routine::tested_type = predicate_type;
    routine::tested_set = predicate_set;
    for (uint32_t k = 0; k < SET_COUNT; k++) {
        Cell w = word::intern(SETS[k]);
        set_slots[k] = cell::word_index(&w);
    }
    routines::bind_all(TYPE_PREDICATES);
    routines::bind_all(SET_PREDICATES, SET_COUNT);
}

}  // namespace type_predicates
}  // namespace zel
