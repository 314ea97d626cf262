// Shared by the view backend's tests: faces made by evaluating Zel, widgets
// linked to them through their state block as the platform links them, the
// cell buffer read back as text, and the backend put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/block.h"
#include "core/handle.h"
#include "core/word.h"
#include "kernel/collector.h"
#include "natives_cases.h"
#include "view/cells.h"
#include "view/paint.h"
#include "view/render_face.h"
#include "view/widget_tree.h"

namespace zel {
namespace view_support {

inline Cell value_of(const char* name) {
    Cell w = word::intern(name);
    return *word::get_value(&w);
}

// Every widget a test made, freed after it.
inline std::vector<view::WidgetId> made;

// A widget for the face named by the word, its box at (x, y) with the size,
// under the parent, and the face's state block holding its handle.
inline view::Widget* link(const char* face_word, view::WidgetId parent, float x, float y, float w, float h) {
    Cell face = value_of(face_word);
    view::Widget* widget = view::make_widget(parent, &face);
    made.push_back(widget->id);
    const Cell* type = view::facet(&face, view::syms().type);
    widget->type = cell::type(type) == T_WORD ? cell::word_symbol(type) : 0;
    widget->x = x;
    widget->y = y;
    view::set_far_corner(widget, w, h);
    Cell* state = view::facet_slot(&face, view::syms().state);
    Cell block;
    block::write_cell(&block, 4);
    Cell handle_cell;
    handle::init_cell(&handle_cell, widget->id, handle::WINDOW);
    block::append_copy(&block, &handle_cell);
    *state = block;
    return widget;
}

// A window widget shown as the current window, drawing nothing itself.
inline view::Widget* link_window(const char* face_word, float w, float h) {
    view::Widget* window = link(face_word, 0, 0, 0, w, h);
    window->render = [](view::Widget*, int32_t, int32_t) {};
    view::tree.windows.push_back(view::WindowRecord{0, 0, w, h, window->id, 0, 0});
    view::tree.current_window = window->id;
    return window;
}

// Row y of the buffer as UTF-8: continuation cells left out, empty cells as
// spaces.
inline std::string row_text(int32_t y) {
    std::string out;
    const view::CharCell* line = view::buffer.row(y);
    for (int32_t x = 0; x < view::buffer.width; x++) {
        if (line[x].attrs & view::ATTR_CONTINUATION) continue;
        uint32_t cp = line[x].codepoint ? line[x].codepoint : ' ';
        uint8_t bytes[4];
        uint32_t n = utf8::encode_char(cp, bytes);
        out.append(reinterpret_cast<const char*>(bytes), n);
    }
    return out;
}

inline const view::CharCell& cell_at(int32_t x, int32_t y) { return view::buffer.row(y)[x]; }

// Faces are objects with the facets the backend reads; `face` is their
// prototype. Widgets, windows and the screen are reset after each test, and
// the buffer starts fresh, exactly sized, so a write past it is caught by
// the address sanitizer.
struct ViewTest : ::testing::Test {
    Cell* top;
    stack::Frame* call_top;
    void SetUp() override {
        stack::init();
        top = stack::reg.top;
        call_top = stack::reg.call_top;
        natives_cases::run(
            "face: make object! [type: 'base offset: 0x0 size: 0x0 text: none color: none font: none "
            "para: none options: none draw: none pane: none state: none]");
    }
    void TearDown() override {
        for (view::WidgetId id : made) view::free_widget(id);
        made.clear();
        view::tree = view::TreeState{};
        view::screen = view::Screen{};
        view::buffer = view::CellBuffer{};
        stack::reg.top = top;
        stack::reg.call_top = call_top;
    }
    static void fresh_buffer(int32_t w, int32_t h) {
        view::buffer = view::CellBuffer{};
        view::resize_buffer(w, h);
    }
};

}  // namespace view_support
}  // namespace zel
