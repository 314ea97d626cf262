// The list of every datatype in its fixed registration order. It lives here,
// above core/ and datatypes/, because it names the types of both: start-up
// calls it, and each type's module registers itself downward through
// datatype::register_ (core/datatype.h).
#pragma once

namespace zel {
namespace types {

// Registers every type but event! in the fixed order (ids never change: a type
// whose module is not there yet gets a row that supports nothing).
void register_all();
// Registers event! (id 54), after the root block exists.
void register_event();

}  // namespace types
}  // namespace zel
