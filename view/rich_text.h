// The backend's side of rich text: a rich-text face's style list applied
// onto its widget's cell run, one cell per character, and the text-box
// queries (caret to offset and back, line height, extent, line count) over
// the face's text wrapped at its width.
#pragma once
#include <cstdint>
#include <vector>

#include "kernel/cell.h"
#include "view/cells.h"
#include "view/widget_tree.h"

namespace zel {
namespace view {

// Applies a style list (pairs of 1-based start and length, each followed by
// its styles) onto the run. A range is cut to the run, so no write leaves
// it; an empty range styles nothing. A value that is no style raises
// draw-invalid at its position, with the run cleared.
void apply_rich_styles(std::vector<CharCell>& run, const Cell* styles);


// The rich-text kind's update: the run made again from the face's text, its
// colour and its style list; no run (plain text) without a non-empty text
// and a style block.
int32_t update_rich_text(view::Widget* w);

// A text-box query (0 caret to offset, 1 offset to caret, 2 line height,
// 3 extent, 4 line count, 5 offset to character, 6 caret to lower offset)
// of a rich-text face whose text is a string, answered into out. An unknown
// query answers none.
void OS_text_box_metrics(const Cell* face, const Cell* argument, int32_t query, Cell* out);

}  // namespace view
}  // namespace zel
