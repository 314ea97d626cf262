// block!: form, mold (new-line marks and indentation) and comparison. A block
// that holds itself is walked once: the cycle stack turns the inner visit
// into a short mark, and comparison stops there.
#include <algorithm>

#include "core/block.h"
#include "core/cycles.h"
#include "core/compare_common.h"
#include "core/datatype.h"
#include "core/dispatch.h"
#include "core/string.h"
#include "core/support.h"
#include "core/type_groups.h"

namespace zel {
namespace block {

namespace {

// True when the text so far ends with a tab, line feed or carriage return.
bool ends_with_break(const Cell* buffer) {
    // The whole buffer is checked, not the part from an index; an empty buffer has no last
    // character, so it counts as no break.
    uint32_t len = string::get_abs_length(buffer);
    if (len == 0) return false;
    uint32_t c = string::char_at(buffer, len - 1);
    return c == '\t' || c == '\n' || c == '\r';
}

// For these ops only equal or not matters, so compare_each can answer a length mismatch without
// reading cells; the ops between them need an order.
bool is_equality(int32_t op) { return op <= actions::OP_STRICT_EQUAL || op >= actions::OP_WORD_MATCH; }

}  // namespace

int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t limit) {
    // When the block is already on the cycle stack, a short mark is written in its place, and the
    // updated limit is the answer.
    if (cycles::mold_marker(value, buffer, &limit, false)) return limit;
    cycles::Scope scope;
    // The node is pushed so that a copy of this block nested inside itself is caught by
    // mold_marker.
    cycles::push(cell::series_node(value));
    // A negative index starts at the head; an index past the tail runs the loop zero times.
    uint32_t first = uint32_t(std::max(cell::series_index(value), 0));
    for (uint32_t i = first; i < buffer_length(value); i++) {
        // With part, output stops once the limit is used up.
        if (part && limit < 1) break;
        // Values are separated by one space unless the text already ends at a tab or line break.
        if (i > first && !ends_with_break(buffer)) limit = datatype::append_cstr(buffer, " ", limit);
        // A local copy is handed on, because form_dispatch takes a writable cell.
        Cell c = *cell_at(value, i);
        limit = actions::form_dispatch(&c, buffer, part, limit);
    }
    return limit;
}

int32_t mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t limit,
             int32_t indent) {
    if (cycles::mold_marker(value, buffer, &limit, true)) return limit;
    if (!only) limit = datatype::append_cstr(buffer, "[", limit);
    limit = mold_values(value, buffer, only, all, flat, part, limit, indent);
    if (!only) limit = datatype::append_cstr(buffer, "]", limit);
    return limit;
}

int32_t mold_values(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t limit,
                    int32_t indent) {
    cycles::Scope scope;
    cycles::push(cell::series_node(value));
    uint32_t first = uint32_t(std::max(cell::series_index(value), 0));
    int32_t level = indent;
    bool closes_on_own_line = false;
    for (uint32_t i = first; i < buffer_length(value); i++) {
        if (part && limit < 1) break;
        Cell c = *cell_at(value, i);
        // flat ignores every new-line marker.
        if ((c.header & HDR_NEW_LINE) && !flat) {
            // A marker on the first cell of a bracketed block indents the contents one level
            // deeper and closes on its own line. For example, [\n a b] at indent 0 molds a at
            // level 1, and ] at level 0.
            if (i == first && !only) {
                level++;
                closes_on_own_line = true;
            }
            // With only, the first cell gets no line feed, so the text never opens with an empty
            // line, but it is still indented.
            if (!(only && i == first)) limit = datatype::append_cstr(buffer, "\n", limit);
            limit = mold::indent(buffer, level, limit);
        } else if (i > first) {
            limit = datatype::append_cstr(buffer, " ", limit);
        }
        limit = actions::mold_dispatch(&c, buffer, false, all, flat, part, limit, level);
    }
    if (closes_on_own_line) {
        limit = datatype::append_cstr(buffer, "\n", limit);
        limit = mold::indent(buffer, indent, limit);
    }
    return limit;
}

int32_t compare(Cell* value1, Cell* value2, int32_t op) {
    uint32_t t1 = cell::type(value1), t2 = cell::type(value2);
    if (t1 != t2) {
        // path! and lit-path! compare with each other only under the two word-match ops.
        bool paths = (t1 == T_PATH && t2 == T_LIT_PATH) || (t1 == T_LIT_PATH && t2 == T_PATH);
        if (!paths || (op != actions::OP_WORD_MATCH && op != actions::OP_WORD_MATCH_ALT))
            return actions::NOT_COMPARABLE;
    }
    return compare_each(value1, value2, op);
}

int32_t compare_each(Cell* value1, Cell* value2, int32_t op) {
    Node n1 = cell::series_node(value1), n2 = cell::series_node(value2);
    bool same = n1 == n2 && cell::series_index(value1) == cell::series_index(value2);
    if (same) return 0;
    // OP_SAME asks for the same node and index, which the check above has already ruled out.
    if (op == actions::OP_SAME) return -1;
    // A block already being compared further out is a cycle. It counts as equal only when the
    // other block is also on the stack.
    if (cycles::find(n1)) return cycles::find(n2) ? 0 : -1;
    int64_t len1 = std::max(get_length(value1), 0), len2 = std::max(get_length(value2), 0);
    // Under an equality op, lengths that differ answer 1 at once.
    if (is_equality(op) && len1 != len2) return 1;
    cycles::Scope scope;
    cycles::push(n1);
    cycles::push(n2);
    // The cells read in place: a comparison moves no buffer.
    const Cell* cells1 = cell_at(value1, uint32_t(cell::series_index(value1)));
    const Cell* cells2 = cell_at(value2, uint32_t(cell::series_index(value2)));
    for (int64_t k = 0; k < std::min(len1, len2); k++) {
        uint32_t ta = cell::type(cells1 + k), tb = cell::type(cells2 + k);
        if (ta == T_INTEGER && tb == T_INTEGER) {  // the integer compare action's answer, under every op
            int32_t r = compare_common::three_way(cell::get_int(cells1 + k), cell::get_int(cells2 + k));
            if (r != 0) return r;
        } else if (ta == tb || (types::is_symbolic(ta) && types::is_symbolic(tb)) ||
                   (types::is_number(ta) && types::is_number(tb))) {
            Cell a = cells1[k], b = cells2[k];
            int32_t r = actions::compare_values(&a, &b, op);
            if (r != 0) return r;
        } else {
            // Cells of types that cannot be compared are ordered by type id.
            return ta < tb ? -1 : 1;
        }
    }
    // When the shared cells are equal, the shorter block comes first. For example, [1 2] against
    // [1 2 3] gives -1.
    return len1 < len2 ? -1 : len1 > len2 ? 1 : 0;
}

}  // namespace block
}  // namespace zel
