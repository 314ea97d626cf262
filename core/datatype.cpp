// The datatype registry (name records and action rows, filled once at start-up
// in the fixed registration order) and the actions of datatype!.
#include "core/datatype.h"

#include "core/symbol.h"

#include <cstring>

#include "core/block.h"
#include "core/stack.h"
#include "core/string.h"
#include "kernel/memory.h"

namespace zel {
namespace types {

Registry registry{};

void make_name_words(WordMaker maker) {
    registry.word_maker = maker;
    for (uint32_t t = 1; t <= registry.top; t++) registry.names[t].word = maker(registry.names[t].name);
}

}  // namespace types

namespace datatype {

void register_(const TypeTable& t) {
    using types::registry;
    if (t.id > registry.top) registry.top = t.id;
    types::NameRecord& name = registry.names[t.id];
    name.name = t.name;
    name.length = uint32_t(std::strlen(t.name)) - 1;
    if (registry.word_maker) name.word = registry.word_maker(t.name);
    // Inherited slots copy the parent's entry as it stands now; without a
    // parent there is nothing to inherit and the action is not supported.
    ActionRow& row = registry.rows[t.id];
    const ActionRow& parent = registry.rows[t.parent];
#define ZEL_RESOLVE(member, id, shape) \
    row.member = t.member.inherit ? (t.parent ? parent.member : nullptr) : t.member.fn;
    ZEL_ACTIONS(ZEL_RESOLVE)
#undef ZEL_RESOLVE
}

Cell* append_new(const Cell* block, uint32_t type) {
    Cell* c = block::append_slot(block);
    write_cell(c, type);
    return c;
}

Cell* push(uint32_t type) {
    Cell* c = stack::push_slot();
    write_cell(c, type);
    return c;
}

int32_t append_text(const Cell* buffer, const char* text, uint32_t length, int32_t limit) {
    string::append_bytes(buffer, reinterpret_cast<const uint8_t*>(text), length);
    return limit - int32_t(length);
}

int32_t append_cstr(const Cell* buffer, const char* text, int32_t limit) {
    return append_text(buffer, text, uint32_t(std::strlen(text)), limit);
}

int32_t append_mold(const Cell* buffer, const char* text, uint32_t length, bool all, int32_t limit) {
    if (!all) return append_text(buffer, text, length, limit);
    limit = append_text(buffer, "#(", 2, limit);
    limit = append_text(buffer, text, length, limit);
    return append_text(buffer, ")", 1, limit);
}

int32_t form(Cell* value, Cell* buffer, Cell*, int32_t limit) {
    const types::NameRecord& n = types::name(cell::datatype_id(value));
    return append_text(buffer, n.name, n.length, limit);
}

int32_t mold(Cell* value, Cell* buffer, bool, bool all, bool, Cell*, int32_t limit, int32_t) {
    const types::NameRecord& n = types::name(cell::datatype_id(value));
    return append_mold(buffer, n.name, n.length + 1, all, limit);
}

// Datatypes are equal or not; they have no order.
int32_t compare(Cell* value1, Cell* value2, int32_t op) {
    switch (op) {
    case 0: case 1: case 2: case 9: case 12:
        return cell::type(value2) == T_DATATYPE && cell::datatype_id(value2) == cell::datatype_id(value1) ? 0 : 1;
    }
    return -2;
}

void init() {
    register_({.id = T_DATATYPE, .parent = 0, .name = "datatype!", .form = form, .mold = mold,
               .compare = compare});
}

}  // namespace datatype
}  // namespace zel
