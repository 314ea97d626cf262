// The view backend's frame: a 200x60 window whose face text changes colour
// at every cell, rendered and painted whole (the first frame, or any after
// a print), and the size of a plain-text frame in bytes per cell.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "console/boot_image.h"
#include "console/boot_words.h"
#include "console/startup.h"
#include "core/runtime_words.h"
#include "core/stack.h"
#include "core/word.h"
#include "core/handle.h"
#include "core/block.h"
#include "interpreter/eval.h"
#include "io/lexer.h"
#include "kernel/boot.h"
#include "view/paint.h"
#include "view/render_face.h"

using namespace zel;

namespace {

constexpr int32_t WIDTH = 200, HEIGHT = 60;

Cell run(const std::string& text) {
    Cell* top = stack::reg.top;
    Cell code = lexer::load_text(text.data(), uint32_t(text.size()));
    interp::eval(words::word(words::W_tag_anon), &code, false);
    Cell result = *stack::top();
    stack::reg.top = top;
    return result;
}

view::Widget* link(const Cell& face, view::WidgetId parent, uint32_t type) {
    view::Widget* w = view::make_widget(parent, &face);
    w->type = type;
    view::set_far_corner(w, WIDTH, HEIGHT);
    Cell block, handle_cell;
    block::write_cell(&block, 1);
    handle::init_cell(&handle_cell, w->id, handle::WINDOW);
    block::append_copy(&block, &handle_cell);
    *view::facet_slot(&face, view::syms().state) = block;
    return w;
}

// A window holding one face of the given text; the screen painted to a sink
// that keeps the frame's size.
size_t frame_bytes;
void count_bytes(const char*, size_t count) { frame_bytes = count; }

void show(const std::string& text) {
    static bool booted = false;
    if (!booted) {
        booted = true;
        boot_image::install();
        startup::boot_modules();
        startup::load_image();
        runtime::booting = false;
        boot_words::make_values();
    }
    run("win: make object! [type: 'window pane: [] text: none state: none] "
        "f: make object! [type: 'text text: " + text + " state: none color: none font: none para: none] "
        "append win/pane f");
    Cell win_word = word::intern("win"), f_word = word::intern("f");
    Cell win = *word::get_value(&win_word), f = *word::get_value(&f_word);
    view::Widget* window = link(win, 0, view::syms().window);
    window->render = [](view::Widget*, int32_t, int32_t) {};
    link(f, window->id, view::syms().text);
    view::tree.windows.assign(1, view::WindowRecord{0, 0, WIDTH, HEIGHT, window->id, 0, 0});
    view::tree.current_window = window->id;
    view::screen = view::Screen{};
    view::screen.columns = WIDTH;
    view::screen.rows = HEIGHT;
    view::screen.full_screen = true;
    view::screen.active = true;
    view::screen.sink = count_bytes;
    view::screen.dump_fd = -1;
}

// Every cell its own palette colour, given by an SGR sequence in the text.
std::string coloured_text(int32_t shift = 0) {
    std::string s = "{";
    for (int32_t row = 0; row < HEIGHT; row++) {
        for (int32_t col = 0; col < WIDTH; col++) {
            s += "^[[38;5;" + std::to_string(16 + (row * WIDTH + col + shift) % 216) + "m";
            s += char('a' + col % 26);
        }
        s += "^/";
    }
    return s + "}";
}

std::string plain_text() {
    std::string s = "{";
    for (int32_t row = 0; row < HEIGHT; row++) s += std::string(WIDTH, char('a' + row % 26)) + "^/";
    return s + "}";
}

void frame(benchmark::State& state, const std::string& text) {
    show(text);
    for (auto _ : state) {
        view::screen.painted = false;  // a whole frame every time
        view::screen.redraw = true;
        view::refresh();
    }
    state.counters["bytes/cell"] = double(frame_bytes) / (WIDTH * HEIGHT);
}

void BM_ViewFrameColourPerCell(benchmark::State& state) { frame(state, coloured_text()); }
BENCHMARK(BM_ViewFrameColourPerCell)->Unit(benchmark::kMicrosecond);

void BM_ViewFramePlainText(benchmark::State& state) { frame(state, plain_text()); }
BENCHMARK(BM_ViewFramePlainText)->Unit(benchmark::kMicrosecond);

// Frames after the first, each changing the colour of every cell: the
// changed-cell path at its worst.
void BM_ViewFrameEveryCellChanged(benchmark::State& state) {
    show(coloured_text());
    Cell other = run(coloured_text(1));
    Cell f_word = word::intern("f");
    Cell* text = view::facet_slot(word::get_value(&f_word), view::syms().text);
    Cell texts[2] = {*text, other};
    view::screen.redraw = true;
    view::refresh();
    uint32_t n = 0;
    for (auto _ : state) {
        *text = texts[++n & 1];
        view::screen.redraw = true;
        view::refresh();
    }
    state.counters["bytes/cell"] = double(frame_bytes) / (WIDTH * HEIGHT);
}
BENCHMARK(BM_ViewFrameEveryCellChanged)->Unit(benchmark::kMicrosecond);

}  // namespace
