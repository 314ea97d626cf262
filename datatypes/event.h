// event!: one user-interface event for the faces of the view engine.
//
// A cell: header type event! with HOLDS_FIELDS; w1 the event type id (1-35,
// 0 for none given); w2 the node of a five-cell block [face window offset
// picked key] (0 when none of them was given); w3 the flag bits.
//
// An event carries its fields whoever made it, a script (make event!) or the
// view backend (build): it never points at a record of the backend, so an
// event a script keeps stays readable after its dispatch. The key is a char
// of any code point, or a word for a special key (up, F1, ...).
#pragma once
#include <cstdint>

#include "kernel/cell.h"

namespace zel {
namespace event {

constexpr uint32_t HOLDS_FIELDS = 0x1000u;  // tells the collector that w2 is a block node (or 0)
constexpr int32_t FIELD_COUNT = 15;
constexpr uint32_t TYPE_COUNT = 35;

constexpr uint32_t type_id(const Cell* e) { return e->w1; }
constexpr uint32_t payload(const Cell* e) { return e->w2; }  // the fields' block node, or 0
constexpr uint32_t flags(const Cell* e) { return e->w3; }
constexpr void set_type_id(Cell* e, uint32_t id) { e->w1 = id; }
constexpr void set_payload(Cell* e, uint32_t p) { e->w2 = p; }
constexpr void set_flags(Cell* e, uint32_t f) { e->w3 = f; }

// Field numbers, for pick and paths.
enum Field : int32_t {
    F_TYPE = 1, F_FACE, F_WINDOW, F_OFFSET, F_KEY, F_PICKED, F_FLAGS, F_AWAY, F_DOWN, F_MID_DOWN,
    F_ALT_DOWN, F_AUX_DOWN, F_CTRL, F_SHIFT, F_ORIENTATION,
};

// The view backend's hand-over of send-event-os (queued or not), answering
// whether the event went. Null answers false: with no backend nothing is sent.
struct Backend {
    bool (*send)(Cell* event, bool queued);
};
void set_backend(const Backend& backend);

// An event of the backend, made whole: the type id, its face (an object or
// none), offset (pair), picked (integer or float), key (char, word or none)
// and flag bits; nulls read as the defaults.
Cell build(uint32_t type_id, const Cell* face, const Cell* offset, const Cell* picked, const Cell* key,
           uint32_t flags);

// Registers event! (id 54) and its routines event?, send-event-os and
// find-flag? (once, however often it is called).
void register_type();

// The field number of a field word (by canonical symbol), or -1; when -1 and
// value is an event!, raises cannot-use with the word and the event.
int32_t field_index(const Cell* word, const Cell* value);
// The field of that number (1 to FIELD_COUNT); the answer is copied at once.
const Cell* get_field(const Cell* event, int32_t field);
// The word of the event's type, none for id 0.
Cell type_word(const Cell* event);
// Sets the type by its word; a word naming no type raises not-event-type.
void set_type(Cell* event, const Cell* word);
// The bit of a flag word, 0 for any other word.
uint32_t flag_bit(const Cell* word);
// Pushes a copy of the value on the value stack (for the backend).
Cell* push_value(const Cell* value);
// True when flags is the word, or a block holding it as a word! or lit-word!.
bool has_flag(const Cell* flags, const Cell* word);

// ---- routines -------------------------------------------------------------------
// Registered with the type; the library binds them to their words with their
// specs. Each reads its arguments from the call frame and leaves its answer,
// a logic!, in the result slot.
// event? value
void is_event();
// find-flag? facet flag: has_flag on the two arguments.
void is_find_flag();
// send-event-os event queued?: the backend's answer; false without one.
void send_event_os();

// ---- actions ------------------------------------------------------------------
const Cell* make(Cell* proto, Cell* spec, uint32_t type);
int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t limit);
int32_t mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t limit,
             int32_t indent);
const Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* prev_value,
                      Cell* prev_element, int32_t index, bool case_, bool get, bool last, bool notify);
int32_t compare(Cell* value1, Cell* value2, int32_t op);
const Cell* pick(Cell* value, int32_t index, Cell* index_cell);

}  // namespace event
}  // namespace zel
