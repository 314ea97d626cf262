// The routines of the library's text writers: json-write, the writing of
// to-json, and csv-line and csv-lines, the writing of to-csv. Each is bound
// to a hand-over word that the library's source takes into its object and
// then unsets.
#pragma once

namespace zel {
namespace text_writers {

// Registers the routines and binds them to their hand-over words. Needs the
// boot words and the typesets (the specs name them).
void bind_json();
void bind_csv();

}  // namespace text_writers
}  // namespace zel
