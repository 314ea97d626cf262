// The registration list: every datatype in its fixed order, each through its
// own module's registration.
#include "datatypes/registration.h"

#include "core/bitset.h"
#include "core/block.h"
#include "core/char.h"
#include "core/context.h"
#include "core/datatype.h"
#include "core/error.h"
#include "core/file.h"
#include "core/float.h"
#include "core/function.h"
#include "core/handle.h"
#include "core/integer.h"
#include "core/logic.h"
#include "core/native.h"
#include "core/object.h"
#include "core/path.h"
#include "core/routine.h"
#include "core/series.h"
#include "core/string.h"
#include "core/string_actions.h"
#include "core/symbol.h"
#include "core/time.h"
#include "core/triple.h"
#include "core/typeset.h"
#include "core/url.h"
#include "core/word.h"
#include "datatypes/binary.h"
#include "datatypes/date.h"
#include "datatypes/event.h"
#include "datatypes/hash.h"
#include "datatypes/image.h"
#include "datatypes/map.h"
#include "datatypes/money.h"
#include "datatypes/pair.h"
#include "datatypes/percent.h"
#include "datatypes/point.h"
#include "datatypes/port.h"
#include "datatypes/ref.h"
#include "datatypes/tag.h"
#include "datatypes/tuple.h"
#include "datatypes/vector.h"

namespace zel {
namespace types {

namespace {

// The types in registration order, every parent before its children. A type
// whose module registers itself names its init; the others get a row that
// supports nothing, so that ids and order never change as modules arrive.
struct Entry {
    // The type id; the table position fixes the registration order.
    uint32_t id;
    // The parent type id; 0 means no parent.
    uint32_t parent;
    const char* name;
    // When set, init does the whole registration itself, and register_entry does not use the row's
    // id, parent or name. When null, register_entry registers a bare row from those three fields.
    void (*init)();
};

// Each parent appears above its children: file! comes after url!, url! after string!, and string!
// after series!. Moving a child above its parent breaks this rule.
const Entry ORDER[] = {
    {T_DATATYPE, 0, "datatype!", datatype::init},
    {T_UNSET, 0, "unset!", unset::init},
    {T_NONE, 0, "none!", none::init},
    {T_LOGIC, 0, "logic!", logic::init},
    {T_SERIES, 0, "series!", series::init},
    {T_BLOCK, T_SERIES, "block!", block::init},
    {T_STRING, T_SERIES, "string!", string::init},
    {T_BINARY, T_STRING, "binary!", binary::register_type},
    {T_INTEGER, 0, "integer!", integer::init},
    {T_SYMBOL, 0, "symbol!", symbol::init},
    {T_CONTEXT, 0, "context!", context::init},
    {T_WORD, T_SYMBOL, "word!", word::init},
    {T_LIT_WORD, T_WORD, "lit-word!", lit_word::init},
    {T_SET_WORD, T_WORD, "set-word!", set_word::init},
    {T_GET_WORD, T_WORD, "get-word!", get_word::init},
    {T_REFINEMENT, T_WORD, "refinement!", refinement::init},
    {T_CHAR, T_INTEGER, "char!", char_::init},
    {T_NATIVE, 0, "native!", native::init},
    {T_ACTION, T_NATIVE, "action!", action::init},
    {T_OP, T_NATIVE, "op!", op::init},
    {T_PATH, T_BLOCK, "path!", path::init},
    {T_LIT_PATH, T_PATH, "lit-path!", lit_path::init},
    {T_SET_PATH, T_PATH, "set-path!", set_path::init},
    {T_GET_PATH, T_PATH, "get-path!", get_path::init},
    {T_FUNCTION, T_CONTEXT, "function!", function::init},
    {T_ROUTINE, T_FUNCTION, "routine!", routine::init},
    {T_PAREN, T_BLOCK, "paren!", paren::init},
    {T_ISSUE, T_WORD, "issue!", issue::init},
    {T_URL, T_STRING, "url!", url::init},
    {T_FILE, T_URL, "file!", file::init},
    {T_OBJECT, 0, "object!", object::init},
    {T_BITSET, 0, "bitset!", bitset::init},
    {T_TRIPLE, 0, "triple!", triple::init},
    {T_FLOAT, 0, "float!", float_::init},
    {T_TYPESET, 0, "typeset!", typeset::register_type},
    {T_ERROR, T_OBJECT, "error!", error::register_type},
    {T_VECTOR, T_STRING, "vector!", vector::register_type},
    {T_MAP, 0, "map!", map::register_type},
    {T_HASH, T_BLOCK, "hash!", hash::register_type},
    {T_PAIR, 0, "pair!", pair::register_type},
    {T_PERCENT, T_FLOAT, "percent!", percent::register_type},
    {T_TUPLE, 0, "tuple!", tuple::register_type},
    {T_TIME, T_FLOAT, "time!", time::init},
    {T_TAG, T_STRING, "tag!", tag::register_type},
    {T_EMAIL, T_STRING, "email!", email::register_type},
    {T_HANDLE, T_INTEGER, "handle!", handle::register_type},
    {T_DATE, 0, "date!", date::register_type},
    {T_PORT, T_OBJECT, "port!", port::register_type},
    {T_MONEY, 0, "money!", money::register_type},
    {T_REF, T_STRING, "ref!", ref::register_type},
    {T_POINT2D, 0, "point2D!", point2D::register_type},
    {T_POINT3D, 0, "point3D!", point3D::register_type},
    {T_IMAGE, T_SERIES, "image!", image::register_type},
};
// Ties the table's length to TYPE_COUNT minus two at compile time, so adding a type id without a
// row, or a row without an id, stops the build. event! is left out here and registered through
// register_event.
static_assert(sizeof ORDER / sizeof ORDER[0] == TYPE_COUNT - 2, "every type but event! registers at boot");

void register_entry(const Entry& e) {
    // The module's init registers the type with its own actions; otherwise a row that supports no
    // actions is registered.
    if (e.init)
        e.init();
    else
        datatype::register_({.id = e.id, .parent = e.parent, .name = e.name});
}

}  // namespace

void register_all() {
    // The types are registered strictly in table order, so each parent is registered before its
    // children.
    for (const Entry& e : ORDER) register_entry(e);
}

// event! is registered on its own call, through the same path as the table rows, with no parent.
void register_event() { register_entry({T_EVENT, 0, "event!", event::register_type}); }

}  // namespace types
}  // namespace zel
