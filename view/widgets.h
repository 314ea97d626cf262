// The widget factory and its appliers: a face becomes a widget of its kind
// (window, field, button, ...), facet changes are pushed into the widget, and
// a face tree's widgets are freed with the `state` of each face reset to none,
// so a closed window can be shown again and no stale handle is followed.
#pragma once
#include <cstdint>

#include "kernel/cell.h"
#include "view/widget_tree.h"

namespace zel {
namespace view {

// The widget of a face, under the parent widget (0: none); the face's
// facets give its flags, box and kind. Answers the new widget's id.
view::WidgetId OS_make_view(const Cell* face, view::WidgetId parent);
// Pushes the face's changed facets (the bits in state/2) into its widget,
// marks it for repaint and clears the bits. A face with no live widget is
// left alone.
void OS_update_view(const Cell* face);
// A change inside a facet's series (Zel's on-change-facet): a text-list
// whose data shrank keeps its first line and selection inside it; then the
// face is updated.
void OS_update_facet(const Cell* owner, const Cell* word, const Cell* action, const Cell* index, const Cell* part);
// Frees the widgets of the face and of every face below it, and sets each
// one's `state` to none. Only a window destroyed with ends_loop set ends
// its event loop's level.
void OS_destroy_view(const Cell* face, bool ends_loop);

// The terminal's colour depth, asked of TUI-helpers/check-color-support
// once: 4 is true colour, else the palette.
int32_t colour_depth();

// The face's live widget, or the widget being made for it; null when none.
view::Widget* widget_of(const Cell* face);

// Calls the function of TUI-helpers named name with count arguments and
// answers its result (none when TUI-helpers has no such function).
Cell call_tui_helper(const char* name, const Cell* args, uint32_t count);

// A field's editing, for the event loop: a click at column x of the field
// puts the caret there; a key edits the text at the caret (false for Tab
// and Enter, left to the default handling). A character is refused unless
// the whole text still fits the field's width.
void field_click(view::Widget* w, int32_t x);
bool field_key(view::Widget* w, int32_t key);
// The text-list line (1-based) under row y of the widget, at most the
// count of its data.
int32_t text_list_line(view::Widget* w, int32_t y);


// End of the outermost loop: the terminal's frame state is cleared. The
// windows still open keep their widgets: they live until their window closes.
void reset_state();

}  // namespace view
}  // namespace zel
